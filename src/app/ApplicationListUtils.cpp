/*
 * Keeps a list of application identifiers and their names in memory, and writes the identifiers
 * back when it grows. Reading and adding both load the stored list first. Names are looked up per
 * entry and are not saved.
 */
#include "app/ApplicationListUtils.h"

#include "foundation/UserDefaultsProperties.h"
#include "platform/AppUtils.h"
#include "store/HistoryItem.h"

namespace qv {

ApplicationListUtils::ApplicationListUtils(UserDefaults &defaults, NameLookup lookup)
    : defaults_(defaults), lookup_(std::move(lookup))
{
    if (!lookup_)
        lookup_ = [](const QString &id) { return AppUtils::applicationName(id); };
}

QString ApplicationListUtils::nameOf(const QString &bundleId) const
{
    return lookup_(bundleId).value_or(QString());
}

void ApplicationListUtils::rebuildIfEmpty()
{
    // An empty list also means "not loaded", so the defaults are read again on each call until
    // there is an entry.
    if (!apps_.isEmpty())
        return;
    for (const QString &id : UserDefaultsProperties(defaults_).allApplications())
        apps_.append(AppInfo{id, nameOf(id)});
}

const QList<AppInfo> &ApplicationListUtils::apps()
{
    rebuildIfEmpty();
    return apps_;
}

bool ApplicationListUtils::append(const QString &bundleId)
{
    if (bundleId.isEmpty())
        return false;
    // Without this, save() after a first append would replace the stored identifiers with the new
    // one alone.
    rebuildIfEmpty();
    for (const AppInfo &a : apps_)
        if (a.bundleId == bundleId)
            return false;
    apps_.append(AppInfo{bundleId, nameOf(bundleId)});
    return true;
}

void ApplicationListUtils::save()
{
    QStringList ids;
    ids.reserve(apps_.size());
    for (const AppInfo &a : apps_)
        ids << a.bundleId;
    UserDefaultsProperties(defaults_).setAllApplications(ids);
}

void ApplicationListUtils::addApplication(const HistoryItem &item)
{
    if (append(item.application()))
        save();
}

void ApplicationListUtils::addApplicationIds(const QStringList &bundleIds)
{
    bool added = false;
    // append() stands left of || so that it runs for every identifier; the other way round, the
    // first new one would short-circuit the rest.
    for (const QString &id : bundleIds)
        added = append(id) || added;
    if (added)
        save();
}

void ApplicationListUtils::addApplications(const QList<HistoryItem *> &items)
{
    for (const HistoryItem *item : items)
        if (item)
            addApplication(*item);
}

} // namespace qv
