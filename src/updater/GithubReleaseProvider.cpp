#include "updater/GithubReleaseProvider.h"

#include "foundation/AULog.h"
#include "updater/URLRequestProxy.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace qv {

namespace {

// What of an error page is kept for the error's text.
constexpr qsizetype kErrorBodyLimit = 64 * 1024;

int statusOf(QNetworkReply *reply)
{
    const QVariant v = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return v.isValid() ? v.toInt() : 0;
}

} // namespace

std::optional<UpdateError> replyError(QNetworkReply *reply, const QByteArray &body)
{
    const int status = statusOf(reply);
    if (status != 0 && (status < 200 || status > 299))
        return UpdateError::httpStatus(status, reply->url().toString(), body, reply->rawHeaderPairs());
    if (reply->error() != QNetworkReply::NoError)
        return UpdateError(UpdateError::Kind::transport, QStringLiteral("(%1)").arg(reply->errorString()));
    if (status == 0)
        return UpdateError(UpdateError::Kind::transport, QStringLiteral("(no HTTP status)"));
    return std::nullopt;
}

GithubReleaseProvider::GithubReleaseProvider(QUrl apiBase, bool loopbackHttp)
    : apiBase_(std::move(apiBase)), loopbackHttp_(loopbackHttp), network_(std::make_unique<QNetworkAccessManager>())
{
    // Redirects are followed, but never from https to http.
    network_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

GithubReleaseProvider::~GithubReleaseProvider() = default;

QUrl GithubReleaseProvider::releasesURL(const QString &owner, const QString &repo) const
{
    QUrl url = apiBase_;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/repos/") + owner + QLatin1Char('/') + repo + QStringLiteral("/releases"));
    return url;
}

std::optional<QNetworkRequest> GithubReleaseProvider::request(const QUrl &url, const URLRequestProxy *proxy,
                                                              UpdateError *error) const
{
    const QUrl sent = proxy ? proxy->url(url) : url;
    if (!isAllowedUpdateURL(url, loopbackHttp_) || !isAllowedUpdateURL(sent, loopbackHttp_)) {
        *error = UpdateError(UpdateError::Kind::insecureURL);
        return std::nullopt;
    }
    AULOG(info, "dataTask", url.toString(), sent.toString());
    QNetworkRequest r(sent);
    r.setTransferTimeout(kTimeoutMs);
    return r;
}

void GithubReleaseProvider::get(const QUrl &url, const URLRequestProxy *proxy, std::function<void(Result<QByteArray>)> done)
{
    UpdateError error;
    const std::optional<QNetworkRequest> r = request(url, proxy, &error);
    if (!r) {
        done(error);
        return;
    }
    QNetworkReply *reply = network_->get(*r);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
        reply->deleteLater();
        const QByteArray body = reply->readAll();
        if (auto e = replyError(reply, body.left(kErrorBodyLimit)))
            done(*e);
        else
            done(body);
    });
}

void GithubReleaseProvider::fetchReleases(const QString &owner, const QString &repo, const URLRequestProxy *proxy,
                                          std::function<void(Result<QList<Release>>)> done)
{
    get(releasesURL(owner, repo), proxy, [done = std::move(done)](Result<QByteArray> r) {
        if (!r.ok()) {
            done(r.error());
            return;
        }
        QString reason;
        std::optional<QList<Release>> releases = decodeReleases(r.value(), &reason);
        if (!releases)
            done(UpdateError(UpdateError::Kind::decoding, QStringLiteral("(%1)").arg(reason)));
        else
            done(std::move(*releases));
    });
}

void GithubReleaseProvider::fetchAssetData(const ReleaseAsset &asset, const URLRequestProxy *proxy,
                                           std::function<void(Result<QByteArray>)> done)
{
    get(asset.browser_download_url, proxy, std::move(done));
}

void GithubReleaseProvider::download(const ReleaseAsset &asset, const QString &destination, const URLRequestProxy *proxy,
                                     DownloadHandlers handlers)
{
    UpdateError error;
    const std::optional<QNetworkRequest> r = request(asset.browser_download_url, proxy, &error);
    if (!r) {
        handlers.finished(error);
        return;
    }
    auto file = std::make_shared<QFile>(destination);
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        handlers.finished(UpdateError(UpdateError::Kind::fileSystem, QStringLiteral("(%1)").arg(file->errorString())));
        return;
    }
    QNetworkReply *reply = network_->get(*r);
    // An error page is kept apart from the file, for the error's text.
    auto errorBody = std::make_shared<QByteArray>();
    auto writeFailed = std::make_shared<QString>();
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, file, errorBody, writeFailed] {
        const QByteArray chunk = reply->readAll();
        const int status = statusOf(reply);
        if (status < 200 || status > 299) {
            if (errorBody->size() < kErrorBodyLimit)
                errorBody->append(chunk.left(kErrorBodyLimit - errorBody->size()));
            return;
        }
        if (writeFailed->isEmpty() && file->write(chunk) != chunk.size()) {
            *writeFailed = file->errorString();
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [progress = handlers.progress](qint64 received, qint64 total) {
                         if (progress)
                             progress(received, total);
                     });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, file, errorBody, writeFailed, handlers] {
        reply->deleteLater();
        std::optional<UpdateError> e;
        if (!writeFailed->isEmpty())
            e = UpdateError(UpdateError::Kind::fileSystem, QStringLiteral("(%1)").arg(*writeFailed));
        else
            e = replyError(reply, *errorBody);
        if (!e && !file->flush())
            e = UpdateError(UpdateError::Kind::fileSystem, QStringLiteral("(%1)").arg(file->errorString()));
        // A connection that ends early is a short file, not a finished one. (A body
        // that was decompressed on the way has another length than announced.)
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!e && announced.isValid() && !reply->hasRawHeader("Content-Encoding") && file->size() != announced.toLongLong())
            e = UpdateError(UpdateError::Kind::downloadFailed, QStringLiteral("(%1 of %2 bytes)").arg(file->size()).arg(announced.toLongLong()));
        file->close();
        if (e)
            file->remove();
        handlers.finished(e);
    });
}

} // namespace qv
