#pragma once

#include "platform/RunningApplication.h"

#include <QObject>

#include <functional>

namespace qv {

class FrontmostAppTracker;
class UserDefaults;

// Reports every application activation to one callback (the shell rebuilds its menu
// so that its ignore entries match the new application), and holds the commands that
// add the frontmost application to "ignoredApps" or take it out again.
class IgnoredAppManager : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(const RunningApplication &)>;

    explicit IgnoredAppManager(FrontmostAppTracker &tracker, QObject *parent = nullptr);

    // Installs the callback (replacing an earlier one) and starts observing once.
    void startObserving(Callback onActiveAppChanged);
    void activeAppDidChange(const qv::RunningApplication &app);

    // The frontmost application joins "ignoredApps" unless it is there already or has
    // no bundle identifier. False when nothing was added.
    static bool addCurrentAppToIgnored(const FrontmostAppTracker &tracker, UserDefaults &defaults);
    // Every occurrence of the frontmost application leaves "ignoredApps" (the list is
    // stored again also when nothing was removed). False without a frontmost application.
    static bool removeCurrentAppFromIgnored(const FrontmostAppTracker &tracker, UserDefaults &defaults);
    // Whether the frontmost application has a bundle identifier in "ignoredApps".
    static bool isFrontmostAppIgnored(const FrontmostAppTracker &tracker, const UserDefaults &defaults);

    // The same for an application given by its bundle identifier (the shell names the
    // application the user last worked in, which is not always the frontmost one).
    static bool addToIgnored(const QString &bundleIdentifier, UserDefaults &defaults);
    static bool removeFromIgnored(const QString &bundleIdentifier, UserDefaults &defaults);
    static bool isIgnored(const QString &bundleIdentifier, const UserDefaults &defaults);

private:
    FrontmostAppTracker &tracker_;
    Callback onActiveAppChanged_;
    bool observing_ = false;
};

} // namespace qv
