/*
 * Answers name and icon questions from two maps, asking AppUtils only for an identifier not yet in
 * the map concerned.
 */
#include "pinned/ApplicationInfoCache.h"

#include "platform/AppUtils.h"

namespace qv {

ApplicationInfoCache &ApplicationInfoCache::shared()
{
    static ApplicationInfoCache cache;
    return cache;
}

std::optional<QString> ApplicationInfoCache::name(const QString &bundleId)
{
    if (bundleId.isEmpty())
        return std::nullopt;
    auto it = names_.find(bundleId);
    // A stored nullopt still counts as found, so an unknown application is not looked up on each
    // call, until forget() empties both maps.
    if (it == names_.end())
        it = names_.insert(bundleId, AppUtils::applicationName(bundleId));
    return it.value();
}

std::optional<QIcon> ApplicationInfoCache::icon(const QString &bundleId)
{
    if (bundleId.isEmpty())
        return std::nullopt;
    auto it = icons_.find(bundleId);
    if (it == icons_.end())
        it = icons_.insert(bundleId, AppUtils::applicationIcon(bundleId));
    return it.value();
}

void ApplicationInfoCache::forget()
{
    names_.clear();
    icons_.clear();
}

} // namespace qv
