#pragma once

#include "updater/ReleaseProvider.h"

#include <QThread>
#include <QUrl>

#include <chrono>
#include <memory>

class QNetworkReply;

namespace qv {

// The bounds of every request of GithubReleaseProvider.
struct ReleaseRequestLimits {
    // The feed: a longer one is refused without being read to its end.
    qint64 feedBytes = qint64(4) << 20;
    // A small file of a release (a signature, a changelog).
    qint64 assetDataBytes = qint64(1) << 20;
    // Any archive, whatever its asset declares; an asset's declared size bounds its
    // download further.
    qint64 downloadBytes = qint64(256) << 20;
    // A request that receives nothing for this long ends.
    std::chrono::milliseconds stall = std::chrono::seconds(30);
    // The feed or a small file, from the request to its last byte.
    std::chrono::milliseconds requestDeadline = std::chrono::seconds(60);
    // An archive, from the request to its last byte.
    std::chrono::milliseconds downloadDeadline = std::chrono::minutes(20);
};

// Releases from a code-hosting service's REST interface: GET <api>/repos/<owner>/<repo>/releases
// (the first page), and the assets' files by their download addresses. Every request
// goes through the proxy when there is one and must be https (see isAllowedUpdateURL).
// Any network error and any status outside 200-299 fails the request; a download
// shorter than announced fails too.
//
// The requests run on a network thread of the provider's own: bytes are read, counted,
// written to disk and the feed decoded there, never on the thread that asked, which only
// receives the answers. Every request is bounded in size and in time (Limits), so that
// no server can fill the memory or the disk, or hold a check for ever.
class GithubReleaseProvider : public ReleaseProvider {
public:
    using Limits = ReleaseRequestLimits;

    explicit GithubReleaseProvider(QUrl apiBase, bool loopbackHttp = false, Limits limits = {});
    ~GithubReleaseProvider() override;

    QUrl releasesURL(const QString &owner, const QString &repo) const;
    const Limits &limits() const { return limits_; }

    // Each answers on the thread that made the provider.
    void fetchReleases(const QString &owner, const QString &repo, const URLRequestProxy *proxy,
                       std::function<void(Result<QList<Release>>)> done) override;
    void download(const ReleaseAsset &asset, const QString &destination, const URLRequestProxy *proxy,
                  DownloadHandlers handlers) override;
    void fetchAssetData(const ReleaseAsset &asset, const URLRequestProxy *proxy,
                        std::function<void(Result<QByteArray>)> done) override;
    void cancelAll() override;

private:
    class Network;
    std::optional<QUrl> address(const QUrl &url, const URLRequestProxy *proxy, UpdateError *error) const;
    // Runs fn on the thread that made the provider, unless the provider is gone by then.
    void answer(std::function<void()> fn) const;
    // The bytes of a small file, at most `cap` of them, or why there are none, given to
    // onNetwork (on the network thread, or at once when the address is refused), which
    // answers through answer().
    void get(const QUrl &url, const URLRequestProxy *proxy, qint64 cap, std::function<void(Result<QByteArray>)> onNetwork);

    QUrl apiBase_;
    bool loopbackHttp_;
    Limits limits_;
    // Lives on the asking thread; answers are posted to it.
    std::unique_ptr<QObject> home_;
    QThread thread_;
    // Lives on thread_; deleted there.
    Network *network_ = nullptr;
};

// The error of a finished reply, or nothing when it succeeded with a 2xx status.
std::optional<UpdateError> replyError(QNetworkReply *reply, const QByteArray &body);

} // namespace qv
