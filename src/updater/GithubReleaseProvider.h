#pragma once

#include "updater/ReleaseProvider.h"

#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace qv {

// Releases from a code-hosting service's REST interface: GET <api>/repos/<owner>/<repo>/releases
// (the first page), and the assets' files by their download addresses. Every request
// goes through the proxy when there is one and must be https (see isAllowedUpdateURL).
// Any network error and any status outside 200-299 fails the request; a download
// shorter than announced fails too.
class GithubReleaseProvider : public ReleaseProvider {
public:
    explicit GithubReleaseProvider(QUrl apiBase, bool loopbackHttp = false);
    ~GithubReleaseProvider() override;

    QUrl releasesURL(const QString &owner, const QString &repo) const;

    void fetchReleases(const QString &owner, const QString &repo, const URLRequestProxy *proxy,
                       std::function<void(Result<QList<Release>>)> done) override;
    void download(const ReleaseAsset &asset, const QString &destination, const URLRequestProxy *proxy,
                  DownloadHandlers handlers) override;
    void fetchAssetData(const ReleaseAsset &asset, const URLRequestProxy *proxy,
                        std::function<void(Result<QByteArray>)> done) override;

    static constexpr int kTimeoutMs = 60000;

private:
    std::optional<QNetworkRequest> request(const QUrl &url, const URLRequestProxy *proxy, UpdateError *error) const;
    void get(const QUrl &url, const URLRequestProxy *proxy, std::function<void(Result<QByteArray>)> done);

    QUrl apiBase_;
    bool loopbackHttp_;
    std::unique_ptr<QNetworkAccessManager> network_;
};

// The error of a finished reply, or nothing when it succeeded with a 2xx status.
std::optional<UpdateError> replyError(QNetworkReply *reply, const QByteArray &body);

} // namespace qv
