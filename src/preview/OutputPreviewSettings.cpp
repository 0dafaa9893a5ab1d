/*
 * Reads the preview switch and the formatter switches from the user defaults and emits changed()
 * when one of them changes. The getters are static and the class keeps no copy of the values, so a
 * receiver of changed() calls them again.
 */
#include "preview/OutputPreviewSettings.h"

#include "foundation/SettingsKey.h"
#include "foundation/UserDefaults.h"

namespace qv {

namespace {

const SettingsKey<bool> kOutputPreview{"outputPreview", false};

} // namespace

OutputPreviewSettings::OutputPreviewSettings(QObject *parent) : QObject(parent)
{
    kOutputPreview.touch();
    // Changes of unrelated settings are dropped here. A name added to formatterNames() is picked
    // up by this filter and by enabledFormatters() alike.
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString &name) {
        if (name == kOutputPreview.name() || formatterNames().contains(name))
            emit changed();
    });
}

bool OutputPreviewSettings::outputPreview()
{
    return kOutputPreview.value();
}

const QStringList &OutputPreviewSettings::formatterNames()
{
    // These strings are also the settings' keys, so renaming one makes it read a different
    // setting.
    static const QStringList kNames{QStringLiteral("lowerCase"),       QStringLiteral("upperCase"),
                                    QStringLiteral("capitalizeWords"), QStringLiteral("titleCase"),
                                    QStringLiteral("sentenceCase"),    QStringLiteral("stripAllWhiteSpaces"),
                                    QStringLiteral("removeExtraSpaces")};
    return kNames;
}

QStringList OutputPreviewSettings::enabledFormatters()
{
    QStringList on;
    const UserDefaults &defaults = UserDefaults::standard();
    for (const QString &name : formatterNames())
        if (defaults.boolValue(name))
            on.append(name);
    return on;
}

} // namespace qv
