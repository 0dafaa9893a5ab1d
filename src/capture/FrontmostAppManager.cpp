/*
 * Remembers the last application in front that was not this program and signals it. start() reads
 * the current state, then subscribes to the tracker. An activation only triggers a fresh read
 * through checkActiveApp(); the application it reports is just logged.
 */
#include "capture/FrontmostAppManager.h"

#include "foundation/AULog.h"
#include "platform/AppIdentity.h"
#include "platform/FrontmostAppTracker.h"

namespace qv {

FrontmostAppManager::FrontmostAppManager(FrontmostAppTracker &tracker, QString ownBundleIdentifier, QObject *parent)
    : QObject(parent)
    , tracker_(tracker)
    , own_(ownBundleIdentifier.isEmpty() ? QString::fromLatin1(kBundleIdentifier) : std::move(ownBundleIdentifier))
    , activeApp_(QStringLiteral(""))
{
}

void FrontmostAppManager::start()
{
    if (started_)
        return;
    // A second start() must not connect again, or each activation would be handled twice.
    started_ = true;
    checkActiveApp();
    connect(&tracker_, &FrontmostAppTracker::applicationActivated, this, &FrontmostAppManager::activeAppDidChange);
}

void FrontmostAppManager::checkActiveApp()
{
    const std::optional<RunningApplication> app = tracker_.frontmostApplication();
    if (!app || app->bundleIdentifier.isEmpty() || app->bundleIdentifier == own_)
        return;
    // Stored before the signal, so a directly connected slot calling activeApp() gets the new
    // value.
    activeApp_ = app->bundleIdentifier;
    emit activeAppChanged(activeApp_);
    AULog::log(__FILE__, "checkActiveApp()", LogLevel::info, "new active App ", activeApp_);
}

void FrontmostAppManager::activeAppDidChange(const RunningApplication &app)
{
    AULog::log(__FILE__, "activeAppChanged(notification:)", LogLevel::info, "Active app finish changed: ", app.bundleIdentifier);
    checkActiveApp();
}

} // namespace qv
