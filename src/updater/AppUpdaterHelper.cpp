/*
 * Turns the release settings embedded in the program's resources into a configured updater. The
 * JSON is read into plain settings, which fill the updater's configuration together with the
 * running version and the executable's path. The stored beta preference is applied last, on the
 * finished object.
 */
#include "updater/AppUpdaterHelper.h"

#include "foundation/Defaults.h"
#include "platform/AppIdentity.h"
#include "platform/AppPaths.h"
#include "updater/GithubReleaseProvider.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace qv {

AppUpdaterHelper::FeedSettings AppUpdaterHelper::feedSettings(const QByteArray &infoJson)
{
    const QJsonObject o = QJsonDocument::fromJson(infoJson).object();
    // A key that is missing or holds no string reads as an empty string, and so does each key when
    // the JSON does not parse, because object() is then empty.
    auto text = [&o](const char *key) { return o.value(QLatin1String(key)).toString(); };
    FeedSettings s;
    s.api = QUrl(text("UpdateAPI"), QUrl::StrictMode);
    s.owner = text("UpdateOwner");
    s.repo = text("UpdateRepo");
    s.releasePrefix = text("UpdateReleasePrefix");
    // A malformed proxy address becomes an invalid QUrl in strict mode, which make() treats like
    // no proxy at all.
    if (const QString proxy = text("UpdateProxy"); !proxy.isEmpty())
        s.proxy = QUrl(proxy, QUrl::StrictMode);
    return s;
}

AppUpdaterHelper::FeedSettings AppUpdaterHelper::feedSettings()
{
    QFile f(QStringLiteral(":/qv/info.json"));
    return feedSettings(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
}

std::unique_ptr<AppUpdater> AppUpdaterHelper::make(UserDefaults &defaults, Scheduler &scheduler, QObject *parent)
{
    const FeedSettings feed = feedSettings();
    AppUpdater::Config c;
    c.owner = feed.owner;
    c.repo = feed.repo;
    c.releasePrefix = feed.releasePrefix;
    c.runningVersion = SemanticVersion::parseLenient(QString::fromLatin1(kApplicationVersion));
    c.executablePath = AppPaths::commandPath();
    c.provider = std::make_unique<GithubReleaseProvider>(feed.api);
    if (feed.proxy.isValid() && !feed.proxy.isEmpty())
        c.proxy = std::make_unique<GithubProxy>(feed.proxy);
    c.scheduler = &scheduler;
    auto updater = std::make_unique<AppUpdater>(std::move(c), parent);
    updater->setAllowPrereleases(Defaults::betaUpdates.value(defaults));
    return updater;
}

} // namespace qv
