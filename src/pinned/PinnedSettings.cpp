/*
 * Reads settings from UserDefaults tolerantly: a missing, malformed or out-of-range flag or
 * spacing gives its default instead of an error. Flags and spacing are looked up anew on each
 * call, so nothing here needs refreshing.
 */
#include "pinned/PinnedSettings.h"

#include "foundation/UserDefaults.h"
#include "foundation/UserDefaultsProperties.h"
#include "history/ListsColors.h"

#include <QVariant>

#include <cstring>

namespace qv::PinnedSettings {

namespace {
bool fallback(const char *name)
{
    return std::strcmp(name, kFullMode) == 0 || std::strcmp(name, kAllAsDefaultFilter) == 0;
}
} // namespace

bool flag(const UserDefaults &defaults, const char *name)
{
    const QVariant v = defaults.object(QString::fromLatin1(name));
    if (!v.isValid())
        return fallback(name);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    // Flags stored as text or numbers count too: " TRUE " and 1 are true, while "yes" matches
    // nothing and gets the name's default.
    const QString text = v.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    return fallback(name);
}

void setFlag(UserDefaults &defaults, const char *name, bool value)
{
    defaults.set(QString::fromLatin1(name), value);
}

double spacing(const UserDefaults &defaults)
{
    bool ok = false;
    const double v = defaults.object(QString::fromLatin1(kSpacing)).toDouble(&ok);
    // 0 and 40 are still accepted; -1, 41, not-a-number or unreadable text gives 4.0.
    return ok && v >= 0 && v <= 40 ? v : 4.0;
}

std::optional<QColor> accentColor(UserDefaults &defaults)
{
    const UserDefaultsProperties settings(defaults);
    if (settings.useSystemAccentColor())
        return std::nullopt;
    return listsColor(settings.customAccentColor());
}

bool isAccentSetting(const QString &name)
{
    return name == QLatin1String(kUseSystemAccentColor) || name == QLatin1String(kCustomAccentColor);
}

} // namespace qv::PinnedSettings
