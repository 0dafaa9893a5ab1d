/*
 * Keeps bundle identifiers in a settings list and passes application activations on to one
 * callback. The static commands for the frontmost application first turn it into an identifier,
 * then run the same code as the commands that are given one. An empty identifier stands for no
 * application all the way through, and each command answers it with false. The list is read from
 * the given settings on every call, so no copy is held here that could go stale.
 */
#include "capture/IgnoredAppManager.h"

#include "foundation/Defaults.h"
#include "foundation/Trace.h"
#include "platform/FrontmostAppTracker.h"

#include <cstdio>

namespace qv {

namespace {
QString frontmostIdentifier(const FrontmostAppTracker &tracker)
{
    const std::optional<RunningApplication> app = tracker.frontmostApplication();
    return app ? app->bundleIdentifier : QString();
}

} // namespace

IgnoredAppManager::IgnoredAppManager(FrontmostAppTracker &tracker, QObject *parent) : QObject(parent), tracker_(tracker) {}

void IgnoredAppManager::startObserving(Callback onActiveAppChanged)
{
    // Replaced before the guard, so that a later call swaps the callback without connecting again;
    // a second connection would run it twice for each activation.
    onActiveAppChanged_ = std::move(onActiveAppChanged);
    if (observing_)
        return;
    observing_ = true;
    connect(&tracker_, &FrontmostAppTracker::applicationActivated, this, &IgnoredAppManager::activeAppDidChange);
}

void IgnoredAppManager::activeAppDidChange(const RunningApplication &app)
{
    printTrace(QStringLiteral("Active app changed: ") + app.bundleIdentifier);
    // Calling an empty std::function would throw, and this public method can run before a callback
    // is installed.
    if (onActiveAppChanged_)
        onActiveAppChanged_(app);
}

bool IgnoredAppManager::addCurrentAppToIgnored(const FrontmostAppTracker &tracker, UserDefaults &defaults)
{
    return addToIgnored(frontmostIdentifier(tracker), defaults);
}

bool IgnoredAppManager::removeCurrentAppFromIgnored(const FrontmostAppTracker &tracker, UserDefaults &defaults)
{
    return removeFromIgnored(frontmostIdentifier(tracker), defaults);
}

bool IgnoredAppManager::isFrontmostAppIgnored(const FrontmostAppTracker &tracker, const UserDefaults &defaults)
{
    return isIgnored(frontmostIdentifier(tracker), defaults);
}

bool IgnoredAppManager::addToIgnored(const QString &id, UserDefaults &defaults)
{
    if (id.isEmpty())
        return false;
    QStringList ignored = Defaults::ignoredApps.value(defaults);
    if (ignored.contains(id))
        return false;
    printTrace(QStringLiteral("adding currentApp ") + id);
    ignored.append(id);
    Defaults::ignoredApps.set(defaults, ignored);
    return true;
}

bool IgnoredAppManager::removeFromIgnored(const QString &id, UserDefaults &defaults)
{
    if (id.isEmpty())
        return false;
    printTrace(QStringLiteral("removing currentApp ") + id);
    QStringList ignored = Defaults::ignoredApps.value(defaults);
    // Takes out repeated entries too: a, b, a without a leaves b.
    ignored.removeAll(id);
    Defaults::ignoredApps.set(defaults, ignored);
    return true;
}

bool IgnoredAppManager::isIgnored(const QString &id, const UserDefaults &defaults)
{
    // The empty test keeps a blank entry in the stored list from matching an application without
    // an identifier.
    return !id.isEmpty() && Defaults::ignoredApps.value(defaults).contains(id);
}

} // namespace qv
