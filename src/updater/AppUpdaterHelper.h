#pragma once

#include "updater/AppUpdater.h"

#include <QByteArray>
#include <QUrl>

#include <memory>

namespace qv {

class UserDefaults;

// The program's one updater, made from the release settings of resources/info.json
// ("UpdateAPI", "UpdateOwner", "UpdateRepo", "UpdateReleasePrefix", "UpdateProxy"), the
// program's version and executable. The application delegate holds it.
class AppUpdaterHelper {
public:
    AppUpdaterHelper() = delete;

    struct FeedSettings {
        QUrl api;
        QString owner;
        QString repo;
        QString releasePrefix;
        // Empty: requests go straight to their addresses.
        QUrl proxy;
    };
    static FeedSettings feedSettings(const QByteArray &infoJson);
    static FeedSettings feedSettings();

    // Made with "betaUpdates" applied; start() is left to the caller.
    static std::unique_ptr<AppUpdater> make(UserDefaults &defaults, Scheduler &scheduler, QObject *parent = nullptr);
};

} // namespace qv
