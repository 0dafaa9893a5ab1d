/*
 * Fetches the release feed, small asset files and archives over HTTP on a network thread of its
 * own. A call checks the address on the caller's thread, then queues the request to the Network
 * object, which starts the reply and puts time limits on it. Handlers on that thread collect the
 * bytes, or write them to a file, and hold them to a size cap. Results go back as queued calls on
 * the thread where the provider was made. The destructor ends the network side first, so handlers
 * there may use the provider through a plain pointer.
 */
#include "updater/GithubReleaseProvider.h"

#include "foundation/AULog.h"
#include "updater/URLRequestProxy.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QHash>
#include <QTimer>

namespace qv {

namespace {

// What of an error page is kept for the error's text.
constexpr qsizetype kErrorBodyLimit = 64 * 1024;
// What the network stack may hold for a reply before it is read.
constexpr qint64 kReadBuffer = 1 << 20;

// Zero stands for a reply without an HTTP status, as when the connection failed before an answer
// came.
int statusOf(QNetworkReply *reply)
{
    const QVariant v = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return v.isValid() ? v.toInt() : 0;
}

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

QString seconds(std::chrono::milliseconds ms)
{
    return QString::number(double(ms.count()) / 1000.0, 'g', 3);
}

UpdateError tooLarge(qint64 cap)
{
    return UpdateError(UpdateError::Kind::tooLarge, QStringLiteral("(more than %1 bytes)").arg(cap));
}

// Why the provider ended a reply itself (too large, too slow, cancelled); that reason
// stands instead of the abort that followed it.
struct Ending {
    // Shared by the timers and handlers of one reply. Once set, the consume handlers drop further
    // bytes.
    std::optional<UpdateError> reason;
};

} // namespace

// The status is looked at first because Qt also reports a status like 404 as a reply error, and
// the status error carries the address, the page's text and the headers. A reply with neither a
// status nor an error still counts as failed.
std::optional<UpdateError> replyError(QNetworkReply *reply, const QByteArray &body)
{
    const int status = statusOf(reply);
    if (status != 0 && !isSuccess(status))
        return UpdateError::httpStatus(status, reply->url().toString(), body, reply->rawHeaderPairs());
    if (reply->error() != QNetworkReply::NoError)
        return UpdateError(UpdateError::Kind::transport, QStringLiteral("(%1)").arg(reply->errorString()));
    if (status == 0)
        return UpdateError(UpdateError::Kind::transport, QStringLiteral("(no HTTP status)"));
    return std::nullopt;
}

// Lives on the provider's network thread with its access manager and every reply.
class GithubReleaseProvider::Network : public QObject {
public:
    explicit Network(const Limits &limits) : limits_(limits) {}

    ~Network() override
    {
        // Nothing answers any more: the provider is going.
        closing_ = true;
        // abort() emits finished at once. The handlers then see closing() and only clean up,
        // without calling back.
        const auto replies = replies_.keys();
        for (QNetworkReply *r : replies)
            r->abort();
        // The manager owns its replies. Deleting it here destroys them while replies_, which their
        // destroyed handlers change, still exists.
        delete manager_;
    }

    bool closing() const { return closing_; }

    // A GET whose reply is bounded in time: `deadline` in all, and limits_.stall without
    // a byte. ending->reason tells why the provider ended it early.
    QNetworkReply *start(const QUrl &url, std::chrono::milliseconds deadline, const std::shared_ptr<Ending> &ending)
    {
        // Made at the first request, because start() runs on the network thread while the
        // constructor runs on the thread that makes the provider.
        if (!manager_) {
            manager_ = new QNetworkAccessManager(this);
            // Redirects are followed, but never from https to http.
            manager_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        }
        QNetworkReply *reply = manager_->get(QNetworkRequest(url));
        // With a bounded buffer the stack stops receiving when it is full, so the handlers must
        // keep draining the reply.
        reply->setReadBufferSize(kReadBuffer);
        replies_.insert(reply, ending);
        // The reply is already half destroyed in this handler, so the pointer serves only as a
        // key.
        connect(reply, &QObject::destroyed, this, [this, reply] { replies_.remove(reply); });

        // Both timers are children of the reply and go with it, so neither can fire for a reply
        // that no longer exists.
        auto *stall = new QTimer(reply);
        stall->setSingleShot(true);
        connect(stall, &QTimer::timeout, reply, [this, reply, ending] {
            end(reply, ending, UpdateError(UpdateError::Kind::timedOut, QStringLiteral("(nothing received for %1 s)").arg(seconds(limits_.stall))));
        });
        // Starting a running timer begins its time anew, so each sign of activity puts off the
        // stall limit.
        auto alive = [stall, ms = limits_.stall] { stall->start(ms); };
        connect(reply, &QNetworkReply::metaDataChanged, stall, alive);
        connect(reply, &QNetworkReply::readyRead, stall, alive);
        connect(reply, &QNetworkReply::downloadProgress, stall, alive);
        connect(reply, &QNetworkReply::finished, stall, &QTimer::stop);
        // Counting starts before the first byte, which covers a server that accepts the connection
        // and never answers.
        alive();

        // This timer is not restarted by activity, so a server that sends a few bytes now and then
        // is ended as well.
        auto *whole = new QTimer(reply);
        whole->setSingleShot(true);
        connect(whole, &QTimer::timeout, reply, [this, reply, ending, deadline] {
            end(reply, ending, UpdateError(UpdateError::Kind::timedOut, QStringLiteral("(not done within %1 s)").arg(seconds(deadline))));
        });
        connect(reply, &QNetworkReply::finished, whole, &QTimer::stop);
        whole->start(deadline);
        return reply;
    }

    // Ends a reply for a reason of the provider's own; its finished handler reports it.
    void end(QNetworkReply *reply, const std::shared_ptr<Ending> &ending, const UpdateError &reason)
    {
        // The first reason stands, and it must be set before abort(), which runs the finished
        // handler before it returns.
        if (!ending->reason)
            ending->reason = reason;
        if (reply->isRunning())
            reply->abort();
    }

    // Each reply in flight ends now, reported as cancelled.
    void cancelAll()
    {
        // Walks a copy, so the loop does not depend on what the finished handlers triggered by
        // abort() do to replies_.
        const auto replies = replies_;
        for (auto it = replies.begin(); it != replies.end(); ++it)
            end(it.key(), it.value(), UpdateError(UpdateError::Kind::transport, QStringLiteral("(cancelled)")));
    }

    const Limits limits_;

private:
    QNetworkAccessManager *manager_ = nullptr;
    QHash<QNetworkReply *, std::shared_ptr<Ending>> replies_;
    bool closing_ = false;
};

// home_ is made on the constructing thread and fixes where answers run; that thread needs an event
// loop. The Network object gets no parent, since Qt does not move an object with a parent to
// another thread.
GithubReleaseProvider::GithubReleaseProvider(QUrl apiBase, bool loopbackHttp, Limits limits)
    : apiBase_(std::move(apiBase)), loopbackHttp_(loopbackHttp), limits_(limits), home_(std::make_unique<QObject>())
{
    thread_.setObjectName(QStringLiteral("qv-updater-network"));
    network_ = new Network(limits_);
    network_->moveToThread(&thread_);
    thread_.start();
}

GithubReleaseProvider::~GithubReleaseProvider()
{
    // The network object is deleted on its own thread, where its timers and replies live, and the
    // call waits for that. It must not come from the network thread itself, which would wait for
    // itself forever. Requests queued earlier run before the deletion and are then aborted by it.
    QMetaObject::invokeMethod(network_, [n = network_] { delete n; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

QUrl GithubReleaseProvider::releasesURL(const QString &owner, const QString &repo) const
{
    QUrl url = apiBase_;
    QString path = url.path();
    // Trailing slashes are dropped so that a base path "/api/" gives "/api/repos/..." and not
    // "/api//repos/...".
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/repos/") + owner + QLatin1Char('/') + repo + QStringLiteral("/releases"));
    return url;
}

std::optional<QUrl> GithubReleaseProvider::address(const QUrl &url, const URLRequestProxy *proxy, UpdateError *error) const
{
    const QUrl sent = proxy ? proxy->url(url) : url;
    // Both the original address and the one actually sent have to pass, so a proxy address that is
    // allowed does not make up for an original that is not.
    if (!isAllowedUpdateURL(url, loopbackHttp_) || !isAllowedUpdateURL(sent, loopbackHttp_)) {
        *error = UpdateError(UpdateError::Kind::insecureURL);
        return std::nullopt;
    }
    AULOG(info, "dataTask", url.toString(), sent.toString());
    return sent;
}

void GithubReleaseProvider::answer(std::function<void()> fn) const
{
    // Queued even when the caller is already on that thread, so a handler does not run before the
    // call that asked has returned. Answers still waiting when home_ is destroyed are dropped.
    QMetaObject::invokeMethod(home_.get(), std::move(fn), Qt::QueuedConnection);
}

void GithubReleaseProvider::get(const QUrl &url, const URLRequestProxy *proxy, qint64 cap,
                                std::function<void(Result<QByteArray>)> onNetwork)
{
    UpdateError error;
    const std::optional<QUrl> sent = address(url, proxy, &error);
    // A refusal calls onNetwork on the caller's thread, so the handlers passed in must not rely on
    // running on the network thread.
    if (!sent) {
        onNetwork(error); // it answers through answer(), later
        return;
    }
    Network *network = network_;
    QMetaObject::invokeMethod(network, [network, sent = *sent, cap, onNetwork = std::move(onNetwork)] {
        auto ending = std::make_shared<Ending>();
        QNetworkReply *reply = network->start(sent, network->limits_.requestDeadline, ending);
        auto body = std::make_shared<QByteArray>();
        auto errorBody = std::make_shared<QByteArray>();
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [network, reply, ending, cap] {
            const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
            // Ends an oversized reply before its body is received. The length may be missing or
            // wrong, so consume counts the bytes as well. Error pages are left out here because
            // they have a limit of their own.
            if (isSuccess(statusOf(reply)) && announced.isValid() && announced.toLongLong() > cap)
                network->end(reply, ending, tooLarge(cap));
        });
        auto consume = [network, reply, ending, body, errorBody, cap] {
            // Read before any test, so that the buffer is emptied even when the bytes are then
            // dropped.
            const QByteArray chunk = reply->readAll();
            if (ending->reason)
                return;
            if (!isSuccess(statusOf(reply))) {
                // A long error page is cut, not refused: with 60 KiB held, a chunk of 10 KiB adds
                // its first 4 KiB.
                if (errorBody->size() < kErrorBodyLimit)
                    errorBody->append(chunk.left(kErrorBodyLimit - errorBody->size()));
                return;
            }
            // A body of exactly cap bytes passes. With a cap of 100 and 90 bytes held, a chunk of
            // 20 ends the reply and frees what was collected.
            if (body->size() + chunk.size() > cap) {
                body->clear();
                network->end(reply, ending, tooLarge(cap));
                return;
            }
            body->append(chunk);
        };
        QObject::connect(reply, &QNetworkReply::readyRead, reply, consume);
        QObject::connect(reply, &QNetworkReply::finished, reply, [network, reply, ending, body, errorBody, consume, onNetwork] {
            // Scheduled first so that each path below releases the reply; the deletion itself
            // waits for the event loop, so the reply can still be read here.
            reply->deleteLater();
            if (network->closing())
                return;
            // Bytes may be left that no readyRead announced. Taking them can still exceed the cap,
            // so the reason is tested only afterwards.
            if (reply->bytesAvailable() > 0)
                consume();
            if (ending->reason)
                onNetwork(*ending->reason);
            else if (auto e = replyError(reply, *errorBody))
                onNetwork(*e);
            else
                onNetwork(std::move(*body));
        });
    });
}

void GithubReleaseProvider::fetchReleases(const QString &owner, const QString &repo, const URLRequestProxy *proxy,
                                          std::function<void(Result<QList<Release>>)> done)
{
    // A plain pointer is enough, because the destructor waits for the network thread to end before
    // the members go away.
    const GithubReleaseProvider *self = this;
    get(releasesURL(owner, repo), proxy, limits_.feedBytes, [self, done = std::move(done)](Result<QByteArray> r) {
        // Decoded here, on the network thread; only the records travel.
        if (!r.ok()) {
            self->answer([done, e = r.error()] { done(e); });
            return;
        }
        QString reason;
        std::optional<QList<Release>> releases = decodeReleases(r.value(), &reason);
        if (!releases) {
            self->answer([done, e = UpdateError(UpdateError::Kind::decoding, QStringLiteral("(%1)").arg(reason))] { done(e); });
            return;
        }
        self->answer([done, list = std::move(*releases)] { done(list); });
    });
}

void GithubReleaseProvider::fetchAssetData(const ReleaseAsset &asset, const URLRequestProxy *proxy,
                                           std::function<void(Result<QByteArray>)> done)
{
    const GithubReleaseProvider *self = this;
    get(asset.browser_download_url, proxy, limits_.assetDataBytes, [self, done = std::move(done)](Result<QByteArray> r) {
        // The result is copied into the queued call, since r ends with this handler.
        self->answer([done, r] { done(r); });
    });
}

void GithubReleaseProvider::download(const ReleaseAsset &asset, const QString &destination, const URLRequestProxy *proxy,
                                     DownloadHandlers handlers)
{
    UpdateError error;
    const std::optional<QUrl> sent = address(asset.browser_download_url, proxy, &error);
    if (!sent) {
        answer([finished = handlers.finished, error] { finished(error); });
        return;
    }
    // A declared size over the limit is refused without sending a request.
    if (asset.size > limits_.downloadBytes) {
        answer([finished = handlers.finished, e = tooLarge(limits_.downloadBytes)] { finished(e); });
        return;
    }
    // Never more than the feed declared, and never more than the updater takes at all.
    const qint64 cap = asset.size >= 0 ? asset.size : limits_.downloadBytes;
    // A negative size is treated as unknown: the general limit then serves as the cap, and the
    // final comparison with the declared size is skipped.
    const qint64 declared = asset.size;
    const GithubReleaseProvider *self = this;
    Network *network = network_;
    QMetaObject::invokeMethod(network, [self, network, sent = *sent, destination, cap, declared, handlers] {
        // The handlers share the file, which therefore stays open until the reply has finished.
        auto file = std::make_shared<QFile>(destination);
        // NewOnly makes the open fail when the destination already exists. That file is left
        // untouched, and no request is sent.
        if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            self->answer([finished = handlers.finished, e = UpdateError(UpdateError::Kind::fileSystem, QStringLiteral("(%1)").arg(file->errorString()))] {
                finished(e);
            });
            return;
        }
        auto ending = std::make_shared<Ending>();
        QNetworkReply *reply = network->start(sent, network->limits_.downloadDeadline, ending);
        // An error page is kept apart from the file, for the error's text.
        auto errorBody = std::make_shared<QByteArray>();
        // Holds the text of a failed write; while empty, no write has failed. It is kept apart
        // from ending so that it is reported as a file system error.
        auto writeFailed = std::make_shared<QString>();
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [network, reply, ending, cap] {
            const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
            if (isSuccess(statusOf(reply)) && announced.isValid() && announced.toLongLong() > cap)
                network->end(reply, ending, tooLarge(cap));
        });
        auto consume = [network, reply, file, ending, errorBody, writeFailed, cap] {
            const QByteArray chunk = reply->readAll();
            if (ending->reason || !writeFailed->isEmpty())
                return;
            if (!isSuccess(statusOf(reply))) {
                if (errorBody->size() < kErrorBodyLimit)
                    errorBody->append(chunk.left(kErrorBodyLimit - errorBody->size()));
                return;
            }
            // The position equals the bytes written so far. A chunk that would pass the cap is not
            // written at all, not even in part.
            if (file->pos() + chunk.size() > cap) {
                network->end(reply, ending, tooLarge(cap));
                return;
            }
            if (file->write(chunk) != chunk.size()) {
                *writeFailed = file->errorString();
                // The text has to be set before this call, because abort() runs the finished
                // handler at once.
                reply->abort();
            }
        };
        QObject::connect(reply, &QNetworkReply::readyRead, reply, consume);
        // Without a length from the server the declared size serves as the total, which stays
        // negative when that is unknown too. Progress and the final answer pass through the same
        // queue, so they arrive in the order they were sent.
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [self, progress = handlers.progress, declared](qint64 received, qint64 total) {
            if (progress)
                self->answer([progress, received, total = total > 0 ? total : declared] { progress(received, total); });
        });
        QObject::connect(reply, &QNetworkReply::finished, reply,
                         [self, network, reply, file, ending, errorBody, writeFailed, declared, consume, finished = handlers.finished] {
                             reply->deleteLater();
                             // The provider is going away, so the partial file is removed and
                             // nobody is told.
                             if (network->closing()) {
                                 file->close();
                                 file->remove();
                                 return;
                             }
                             if (reply->bytesAvailable() > 0)
                                 consume();
                             std::optional<UpdateError> e;
                             // An abort shows up as a transport error of the reply, so the reason
                             // behind it is looked for first: the provider's own, then a failed
                             // write.
                             if (ending->reason)
                                 e = ending->reason;
                             else if (!writeFailed->isEmpty())
                                 e = UpdateError(UpdateError::Kind::fileSystem, QStringLiteral("(%1)").arg(*writeFailed));
                             else
                                 e = replyError(reply, *errorBody);
                             // QFile buffers what is written, so a full disk may show only at this
                             // point. The sizes compared next count on the flushed file.
                             if (!e && !file->flush())
                                 e = UpdateError(UpdateError::Kind::fileSystem, QStringLiteral("(%1)").arg(file->errorString()));
                             // A connection that ends early is a short file, not a finished
                             // one. (A body that was decompressed on the way has another
                             // length than announced.)
                             const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
                             if (!e && announced.isValid() && !reply->hasRawHeader("Content-Encoding") && file->size() != announced.toLongLong())
                                 e = UpdateError(UpdateError::Kind::downloadFailed,
                                                 QStringLiteral("(%1 of %2 bytes)").arg(file->size()).arg(announced.toLongLong()));
                             // Nor is a file shorter than the feed declared.
                             if (!e && declared >= 0 && file->size() != declared)
                                 e = UpdateError(UpdateError::Kind::downloadFailed, QStringLiteral("(%1 of %2 bytes)").arg(file->size()).arg(declared));
                             file->close();
                             // Any failure removes the file, so a file at the destination after
                             // this request means that all checks above passed. It is closed first
                             // because some platforms do not remove an open file.
                             if (e)
                                 file->remove();
                             self->answer([finished, e] { finished(e); });
                         });
    });
}

void GithubReleaseProvider::cancelAll()
{
    // Queued behind the requests made before it, so those have started and are ended too, while
    // later ones are not affected. Cancelled requests still answer, with an error.
    Network *network = network_;
    QMetaObject::invokeMethod(network, [network] { network->cancelAll(); });
}

} // namespace qv
