/*
 * Edits the stored list of applications offered for ignoring and names the rows of pasteboard
 * types. Application changes read the list from the defaults, alter a copy and write it back. Type
 * rows are changed in place in the caller's list, and nothing about them is stored here.
 */
#include "foundation/IgnoreDataHelper.h"

#include "foundation/Defaults.h"
#include "foundation/Localization.h"
#include "platform/AppUtils.h"

#include <QHash>

#include <algorithm>

namespace qv {

const QList<std::pair<QString, QString>> &presetPasteTypes()
{
    static const QList<std::pair<QString, QString>> table{
        {QStringLiteral("public.utf8-plain-text"), QStringLiteral("preset_pastetype_text")},
        {QStringLiteral("public.png"), QStringLiteral("preset_pastetype_image")},
        {QStringLiteral("com.agilebits.onepassword"), QStringLiteral("preset_pastetype_1password")},
    };
    return table;
}

void IgnoreDataHelper::setDisplayName(const QString &type, const QString &key, QList<PasteType> &rows,
                                      const QLocale &locale)
{
    const QString name = Localization::localized(key, locale);
    for (PasteType &row : rows) {
        // A row spelled "Public.PNG" takes the name meant for "public.png" but keeps its own id,
        // count and other spellings.
        if (row.id.compare(type, Qt::CaseInsensitive) == 0) {
            row.name = name;
            return;
        }
    }
    rows.prepend(PasteType{type, name, 0, {}});
}

void IgnoreDataHelper::applyPresets(QList<PasteType> &rows, const QLocale &locale)
{
    // Each missing preset goes to the front, so on an empty list the rows end up in reverse table
    // order: 1Password, image, text.
    for (const auto &[type, key] : presetPasteTypes())
        setDisplayName(type, key, rows, locale);
}

void IgnoreDataHelper::recordApplications(const QStringList &bundleIds, UserDefaults &defaults)
{
    for (const QString &id : bundleIds)
        if (!id.isEmpty())
            addListedApplication(id, defaults);
}

bool IgnoreDataHelper::addListedApplication(const QString &bundleId, UserDefaults &defaults)
{
    // The comparison is exact, so identifiers that differ in case are separate entries.
    QStringList listed = Defaults::ignoreListedApps.value(defaults);
    if (listed.contains(bundleId))
        return false;
    listed.append(bundleId);
    Defaults::ignoreListedApps.set(defaults, listed);
    return true;
}

QList<ListedApp> IgnoreDataHelper::listedApplications(UserDefaults &defaults, NameLookup lookup)
{
    if (!lookup)
        lookup = [](const QString &id) { return AppUtils::applicationName(id); };
    QList<ListedApp> out;
    for (const QString &id : Defaults::ignoreListedApps.value(defaults))
        out.append(ListedApp{id, lookup(id).value_or(QString())});
    return out;
}

void IgnoreDataHelper::removeListedApplications(const QStringList &bundleIds, UserDefaults &defaults)
{
    Defaults::ignoreListedApps.set(defaults, withEntries(Defaults::ignoreListedApps.value(defaults), bundleIds, false));
}

// Works on its own copy of the list. From [a, b], switching on [b, c] gives [a, b, c]; switching
// off [b, c] gives [a].
QStringList IgnoreDataHelper::withEntries(QStringList stored, const QStringList &texts, bool on)
{
    for (const QString &t : texts) {
        if (on) {
            if (!stored.contains(t))
                stored.append(t);
        } else {
            stored.removeAll(t);
        }
    }
    return stored;
}

} // namespace qv
