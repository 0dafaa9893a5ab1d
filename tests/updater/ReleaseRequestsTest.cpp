/*
 * Runs the GitHub release provider against a local HTTP server and checks what it reports for
 * feeds, small files and downloads. Helpers turn the provider's callbacks into plain return values
 * by waiting for the answer, so that each test can set up an answer on the server, ask, and
 * compare. The tests cover status and body handling, the proxy, which addresses may be fetched,
 * limits on size and time, cancelling, and downloads that go on while the asking thread is
 * blocked. Throughout, a failed download must leave no file behind.
 */
#include "LocalReleaseServer.h"
#include "UpdaterTestSupport.h"

#include "testmain/TestSupport.h"
#include "updater/AppUpdaterHelper.h"
#include "updater/GithubReleaseProvider.h"
#include "updater/URLRequestProxy.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace qv;

namespace {

// Starts a request and waits for its callback for up to 20 seconds. An empty outer optional means
// that the callback never ran, which is different from a Result that holds an error, so callers
// check the optional first.
template <class T> std::optional<Result<T>> wait(std::function<void(std::function<void(Result<T>)>)> start)
{
    std::optional<Result<T>> result;
    start([&result](Result<T> r) { result.emplace(std::move(r)); });
    qvtest::waitUntil([&] { return result.has_value(); }, 20000);
    return result;
}

// An empty error alone does not mean success, since it is also the state before an answer; done
// tells the two apart. lastReceived stays at -1 until progress is reported.
struct Downloaded {
    bool done = false;
    std::optional<UpdateError> error;
    qint64 lastReceived = -1;
};

// A declared size of -1 stands for a feed that gave none, as the feed decoder reports it.
Downloaded download(GithubReleaseProvider &p, const QUrl &url, const QString &destination, const URLRequestProxy *proxy = nullptr,
                    qint64 declaredSize = -1)
{
    Downloaded d;
    ReleaseAsset a;
    a.name = QStringLiteral("a");
    a.browser_download_url = url;
    a.size = declaredSize;
    ReleaseProvider::DownloadHandlers h;
    h.progress = [&d](qint64 received, qint64) { d.lastReceived = received; };
    h.finished = [&d](std::optional<UpdateError> e) {
        d.error = e;
        d.done = true;
    };
    // The handlers write into d through references, so this function has to stay until the
    // download has finished.
    p.download(a, destination, proxy, h);
    qvtest::waitUntil([&] { return d.done; }, 20000);
    return d;
}

} // namespace

TEST(ReleaseRequests, FeedStatusAndBodyDecideTheResult)
{
    LocalReleaseServer server;
    // The test server speaks plain HTTP on the loopback address, which the provider refuses unless
    // this flag is true. The base has a path of its own, so that the next check shows the
    // repository path being added to it rather than replacing it.
    GithubReleaseProvider provider(server.url(QStringLiteral("/api/")), true);
    const QUrl feed = provider.releasesURL(QStringLiteral("Quorvella"), QStringLiteral("QuorvellaApp"));
    EXPECT_EQ(feed.path(), QStringLiteral("/api/repos/Quorvella/QuorvellaApp/releases"));
    auto fetch = [&] {
        return wait<QList<Release>>([&](auto done) { provider.fetchReleases(QStringLiteral("Quorvella"), QStringLiteral("QuorvellaApp"), nullptr, done); });
    };

    // The status is judged before the body: "[]" is a valid feed, yet with a 500 it is still an
    // error. A 200 does not suffice either, as a JSON object in place of a list ends as a decoding
    // error. An empty description means that only the kind is compared.
    const struct {
        int status;
        QByteArray body;
        std::optional<UpdateError::Kind> error;
        QString description;
    } cases[] = {
        {200, "[]", std::nullopt, {}},
        {200, updatertest::feedJson(QStringLiteral("2.0.0"), {}), std::nullopt, {}},
        {401, "{\"message\":\"Bad credentials\"}", UpdateError::Kind::badStatusCode, QStringLiteral("Unauthorized (%1)").arg(feed.toString())},
        {404, "Not Found", UpdateError::Kind::badStatusCode, QStringLiteral("Invalid HTTP response (404) for %1.").arg(feed.toString())},
        {500, "[]", UpdateError::Kind::badStatusCode, QStringLiteral("Invalid HTTP response (500) for %1.").arg(feed.toString())},
        {200, "{\"message\":\"rate limited\"}", UpdateError::Kind::decoding, {}},
    };
    for (const auto &c : cases) {
        server.set(feed, {c.status, c.body, {}, -1, 1});
        const auto r = fetch();
        ASSERT_TRUE(r) << c.status;
        EXPECT_EQ(r->ok(), !c.error) << c.status << c.body.constData();
        if (c.error && !r->ok()) {
            EXPECT_EQ(r->error().kind(), *c.error) << c.status;
            if (!c.description.isEmpty()) {
                EXPECT_EQ(r->error().description(), c.description);
            }
        }
    }
}

TEST(ReleaseRequests, ErrorTextsNeverCarryCookiesOrCredentials)
{
    LocalReleaseServer server;
    GithubReleaseProvider provider(server.base(), true);
    const QUrl feed = provider.releasesURL(QStringLiteral("o"), QStringLiteral("r"));
    // A refusal with two headers that must stay out of error texts and one that is useful for
    // finding the cause.
    server.set(feed, {403, "denied", {{"Set-Cookie", "session=s3cr3t"}, {"WWW-Authenticate", "Bearer realm=x"}, {"X-RateLimit-Remaining", "0"}}, -1, 1});
    const auto r = wait<QList<Release>>([&](auto done) { provider.fetchReleases(QStringLiteral("o"), QStringLiteral("r"), nullptr, done); });
    ASSERT_TRUE(r && !r->ok());
    // The body and the rate-limit header have to be present, which shows that the text really
    // describes the answer; otherwise the two absence checks below would pass on an empty text.
    const QString text = r->error().debugDescription();
    EXPECT_TRUE(text.contains(QStringLiteral("X-RateLimit-Remaining"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("denied")));
    EXPECT_FALSE(text.contains(QStringLiteral("s3cr3t"), Qt::CaseInsensitive)) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("realm"), Qt::CaseInsensitive)) << text.toStdString();
}

TEST(ReleaseRequests, TheProxyReceivesTheRealAddressEncodedAsOneQueryValue)
{
    LocalReleaseServer server;
    // This base is never contacted directly: both requests below go through the proxy endpoint on
    // the local server.
    GithubReleaseProvider provider(QUrl(QStringLiteral("https://api.example.org")), true);
    const GithubProxy proxy(server.proxyEndpoint());
    // Each special character would do damage if it were passed on unencoded: "&t=2+3" would become
    // a query item of the proxy's own address, the plus could be read as a blank, and "#frag"
    // would be cut off as a fragment.
    const QString tricky = QStringLiteral("https://files.example.org/a b/x.tar.xz?sig=1&t=2+3#frag");
    // The fully encoded form, with the blank as %20, is both the key under which the server
    // answers and the address it must report back.
    const QString expected = QUrl(tricky).toString(QUrl::FullyEncoded);
    server.set(expected, {200, "payload", {}, -1, 1});
    ReleaseAsset a;
    a.browser_download_url = QUrl(tricky);
    const auto r = wait<QByteArray>([&](auto done) { provider.fetchAssetData(a, &proxy, done); });
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->ok()) << r->error().debugDescription().toStdString();
    EXPECT_EQ(r->value(), QByteArray("payload"));
    // Compares the whole list, so a second request or a differently encoded address would fail as
    // well.
    EXPECT_EQ(server.proxiedAddresses(), QStringList{expected});

    // The feed goes the same way.
    const QString feed = QStringLiteral("https://api.example.org/repos/Quorvella/QuorvellaApp/releases");
    server.set(feed, {200, "[]", {}, -1, 1});
    const auto f = wait<QList<Release>>([&](auto done) { provider.fetchReleases(QStringLiteral("Quorvella"), QStringLiteral("QuorvellaApp"), &proxy, done); });
    ASSERT_TRUE(f && f->ok());
    EXPECT_EQ(server.proxiedAddresses().last(), feed);
}

TEST(ReleaseRequests, OnlyHttpsAddressesAreFetched)
{
    const struct {
        const char *url;
        bool loopbackHttp;
        bool allowed;
    } cases[] = {
        {"https://example.org/a", false, true},
        {"http://example.org/a", false, false},
        {"http://127.0.0.1:8080/a", false, false},
        {"http://127.0.0.1:8080/a", true, true},
        {"http://localhost:8080/a", true, false},
        {"http://example.org/a", true, false},
        {"file:///etc/passwd", true, false},
        {"ftp://example.org/a", true, false},
        {"https:///nohost", false, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isAllowedUpdateURL(QUrl(QString::fromLatin1(c.url)), c.loopbackHttp), c.allowed) << c.url;

    // The provider itself refuses, whatever the caller checked.
    LocalReleaseServer server;
    // With the loopback exception off, the server's own address is one the provider has to refuse.
    GithubReleaseProvider strict(server.base(), false);
    QTemporaryDir dir;
    const Downloaded d = download(strict, server.url(QStringLiteral("/a")), dir.filePath(QStringLiteral("a")));
    ASSERT_TRUE(d.error);
    EXPECT_EQ(d.error->kind(), UpdateError::Kind::insecureURL);
    // The refusal has to come before any connection is made, not after an answer.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(ReleaseRequests, DownloadsFailOnErrorPagesShortBodiesAndExistingFiles)
{
    LocalReleaseServer server;
    GithubReleaseProvider provider(server.base(), true);
    QTemporaryDir dir;
    // 200000 bytes sent in three pieces, so the file has to be put together from several reads.
    const QByteArray body(200000, 'z');
    server.set(server.url(QStringLiteral("/ok")), {200, body, {}, -1, 3});
    server.set(server.url(QStringLiteral("/missing")), {404, "<html>Not here</html>", {}, -1, 1});
    server.set(server.url(QStringLiteral("/short")), {200, body, {}, 50000, 1});

    const QString ok = dir.filePath(QStringLiteral("ok"));
    const Downloaded d = download(provider, server.url(QStringLiteral("/ok")), ok);
    EXPECT_EQ(d.error, std::nullopt);
    EXPECT_EQ(updatertest::readFile(ok), body);
    // The last progress report must reach the full size, or a progress display would stop short of
    // its end.
    EXPECT_EQ(d.lastReceived, body.size());

    const struct {
        const char *path;
        UpdateError::Kind kind;
    } failures[] = {{"/missing", UpdateError::Kind::badStatusCode}, {"/short", UpdateError::Kind::downloadFailed}};
    for (const auto &f : failures) {
        // Drops the leading slash, so "/missing" is saved as "missing" in the test's folder.
        const QString destination = dir.filePath(QString::fromLatin1(f.path).mid(1));
        const Downloaded r = download(provider, server.url(QString::fromLatin1(f.path)), destination);
        ASSERT_TRUE(r.error) << f.path;
        // A short body can also surface as the connection's error.
        if (f.kind == UpdateError::Kind::downloadFailed) {
            EXPECT_TRUE(r.error->kind() == UpdateError::Kind::downloadFailed || r.error->kind() == UpdateError::Kind::transport) << f.path;
        } else {
            EXPECT_EQ(r.error->kind(), f.kind) << f.path;
        }
        // Neither the error page nor the part of a short body may be left where a caller would
        // take it for the archive.
        EXPECT_FALSE(QFileInfo::exists(destination)) << f.path;
    }

    // An existing file is never overwritten.
    const Downloaded again = download(provider, server.url(QStringLiteral("/missing")), ok);
    // The address asked for answers 404, so a fileSystem error rather than badStatusCode shows
    // that the existing file decided the result.
    ASSERT_TRUE(again.error);
    EXPECT_EQ(again.error->kind(), UpdateError::Kind::fileSystem);
    EXPECT_EQ(updatertest::readFile(ok), body);
}

TEST(ReleaseRequests, TheProgramsFeedSettingsAreHttps)
{
    const auto feed = qv::AppUpdaterHelper::feedSettings();
    // Checked without the loopback argument, so the built-in settings have to pass under the
    // default rule.
    EXPECT_TRUE(isAllowedUpdateURL(feed.api)) << feed.api.toString().toStdString();
    EXPECT_FALSE(feed.owner.isEmpty());
    EXPECT_FALSE(feed.repo.isEmpty());
    EXPECT_EQ(feed.releasePrefix, QStringLiteral("Quorvella"));
    // An empty proxy address means that no proxy is set and is allowed; one that is set has to
    // pass the same rule as the feed.
    EXPECT_TRUE(feed.proxy.isEmpty() || isAllowedUpdateURL(feed.proxy)) << feed.proxy.toString().toStdString();

    // Settings given as JSON replace the built-in ones.
    const auto custom = qv::AppUpdaterHelper::feedSettings(
        R"({"UpdateAPI":"https://api.example.org","UpdateOwner":"o","UpdateRepo":"r","UpdateReleasePrefix":"P","UpdateProxy":"https://proxy.example.org/p"})");
    EXPECT_EQ(custom.proxy, QUrl(QStringLiteral("https://proxy.example.org/p")));
    EXPECT_EQ(custom.owner, QStringLiteral("o"));
}

namespace {

using Limits = GithubReleaseProvider::Limits;
using namespace std::chrono_literals;

// Small caps for the size cases; time enough that a busy machine never turns them into
// time-outs.
Limits smallSizes()
{
    // Only the size caps are changed; the time limits keep their defaults.
    Limits l;
    l.feedBytes = 64 * 1024;
    l.assetDataBytes = 16 * 1024;
    l.downloadBytes = 256 * 1024;
    return l;
}

// Short waits for the time cases.
Limits shortTimes()
{
    // The stall limit is shorter than the deadlines, so the two can be tested apart: 2 s of
    // silence breaks the 300 ms stall limit, while pieces 100 ms apart never do and run into the 1
    // s deadline instead.
    Limits l;
    l.stall = 300ms;
    l.requestDeadline = 1000ms;
    l.downloadDeadline = 1000ms;
    return l;
}

// "[]" padded with blanks to n bytes: a valid, empty feed of any length.
QByteArray emptyFeedOf(qsizetype n)
{
    // n must be at least 2, for the brackets. For 65536 it puts 65534 blanks between them.
    return "[" + QByteArray(n - 2, ' ') + "]";
}

// A LocalReleaseServer that runs on a thread of its own, so that it answers while the
// test's thread does not run its event loop.
class ServerThread {
public:
    // The anchor is moved to the thread so that calls queued on it run there. The server is
    // created by such a call because Qt's socket objects belong to the thread that makes them. The
    // blocking call returns only once server_ is set, so the other methods can use it at once.
    ServerThread()
    {
        anchor_.moveToThread(&thread_);
        thread_.start();
        QMetaObject::invokeMethod(&anchor_, [this] { server_ = new LocalReleaseServer; }, Qt::BlockingQueuedConnection);
    }
    // The server is deleted on its own thread, and before quit(), since a queued call needs a
    // running event loop. wait() then makes sure that the thread has ended before the QThread
    // member is destroyed.
    ~ServerThread()
    {
        QMetaObject::invokeMethod(&anchor_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    QUrl url(const QString &path) const { return server_->url(path); }
    // The lambda may capture the arguments by reference because the call blocks until it has run.
    // For the same reason set() must not be called from the server's own thread, where it would
    // deadlock.
    void set(const QUrl &address, LocalReleaseServer::Answer answer)
    {
        QMetaObject::invokeMethod(&anchor_, [&] { server_->set(address, answer); }, Qt::BlockingQueuedConnection);
    }

private:
    QThread thread_;
    QObject anchor_;
    LocalReleaseServer *server_ = nullptr;
};

} // namespace

TEST(ReleaseRequests, EveryRequestIsBoundedInSizeAndTime)
{
    LocalReleaseServer server;
    // Two providers on one server: one with small caps and normal times, the other with short
    // times and normal caps, so that a case can hit only the kind of limit it is about.
    GithubReleaseProvider sized(server.base(), true, smallSizes());
    GithubReleaseProvider timed(server.base(), true, shortTimes());
    const QUrl feed = sized.releasesURL(QStringLiteral("o"), QStringLiteral("r"));
    const QUrl file = server.url(QStringLiteral("/file"));
    const QByteArray kib50(50 * 1024, 'x');
    QTemporaryDir dir;

    enum class Request { feed, small, download };
    using Answer = LocalReleaseServer::Answer;
    // Each row gives the request, the provider, the server's answer, the declared size and the
    // expected error. The caps are inclusive: a feed of 65536 bytes passes and one of 65537 does
    // not. Where the length is unannounced, the excess shows only as the bytes arrive. The
    // trickling rows would take far longer than the 1 s deadline: 40 pieces 100 ms apart last
    // about 4 s, and 32 pieces about 3 s.
    const struct {
        const char *name;
        Request request;
        GithubReleaseProvider &provider;
        Answer answer;
        qint64 declared; // the download's declared size
        std::optional<UpdateError::Kind> error;
    } cases[] = {
        {"feed at its cap", Request::feed, sized, {200, emptyFeedOf(64 * 1024), {}, -1, 1}, -1, std::nullopt},
        {"feed over its cap, announced", Request::feed, sized, {200, emptyFeedOf(64 * 1024 + 1), {}, -1, 1}, -1, UpdateError::Kind::tooLarge},
        {"feed over its cap, unannounced", Request::feed, sized, {200, emptyFeedOf(200 * 1024), {}, -1, 4, 10, true}, -1, UpdateError::Kind::tooLarge},
        {"small file over its cap", Request::small, sized, {200, QByteArray(16 * 1024 + 1, 's'), {}, -1, 1}, -1, UpdateError::Kind::tooLarge},
        {"download of its declared size", Request::download, sized, {200, kib50, {}, -1, 1, 100, true}, kib50.size(), std::nullopt},
        {"download over its declared size, announced", Request::download, sized, {200, kib50, {}, -1, 1}, 10 * 1024, UpdateError::Kind::tooLarge},
        {"download over its declared size, unannounced", Request::download, sized, {200, kib50, {}, -1, 5, 10, true}, 10 * 1024, UpdateError::Kind::tooLarge},
        {"download under its declared size", Request::download, sized, {200, kib50, {}, -1, 1, 100, true}, kib50.size() + 1, UpdateError::Kind::downloadFailed},
        {"download of no declared size over the cap", Request::download, sized, {200, QByteArray(300 * 1024, 'd'), {}, -1, 6, 10, true}, -1, UpdateError::Kind::tooLarge},
        {"download declared larger than the cap", Request::download, sized, {200, kib50, {}, -1, 1}, 256 * 1024 + 1, UpdateError::Kind::tooLarge},
        {"feed that never answers", Request::feed, timed, {200, "[]", {}, -1, 1, 100, false, true}, -1, UpdateError::Kind::timedOut},
        {"feed that goes quiet", Request::feed, timed, {200, emptyFeedOf(1000), {}, -1, 2, 2000}, -1, UpdateError::Kind::timedOut},
        {"feed that trickles past its deadline", Request::feed, timed, {200, emptyFeedOf(1000), {}, -1, 40, 100}, -1, UpdateError::Kind::timedOut},
        {"small file that trickles past its deadline", Request::small, timed, {200, QByteArray(64, 's'), {}, -1, 32, 100}, -1, UpdateError::Kind::timedOut},
        {"download that goes quiet", Request::download, timed, {200, kib50, {}, -1, 2, 2000}, -1, UpdateError::Kind::timedOut},
        {"download that trickles past its deadline", Request::download, timed, {200, kib50, {}, -1, 40, 100}, -1, UpdateError::Kind::timedOut},
    };
    // Gives each download a file name of its own, because an existing destination is refused.
    int n = 0;
    for (const auto &c : cases) {
        server.clear();
        // Counted after clear(), so the comparison at the end of the loop holds whether or not
        // clear() also empties the request list.
        const int requestsBefore = int(server.requests().size());
        std::optional<UpdateError> error;
        if (c.request == Request::download) {
            server.set(file, c.answer);
            const QString destination = dir.filePath(QStringLiteral("download-%1").arg(++n));
            // The declared size matters in both directions: 50 KiB received fails as tooLarge when
            // 10 KiB were declared, and as downloadFailed when one byte more than 50 KiB was.
            const Downloaded d = download(c.provider, file, destination, nullptr, c.declared);
            ASSERT_TRUE(d.done) << c.name;
            error = d.error;
            // A failed download leaves nothing; a finished one the whole file.
            EXPECT_EQ(QFileInfo::exists(destination), !c.error) << c.name;
            if (!c.error) {
                EXPECT_EQ(updatertest::readFile(destination), c.answer.body) << c.name;
            }
        } else if (c.request == Request::feed) {
            server.set(feed, c.answer);
            const auto r = wait<QList<Release>>([&](auto done) { c.provider.fetchReleases(QStringLiteral("o"), QStringLiteral("r"), nullptr, done); });
            ASSERT_TRUE(r) << c.name;
            if (!r->ok())
                error = r->error();
        } else {
            server.set(file, c.answer);
            ReleaseAsset a;
            a.browser_download_url = file;
            const auto r = wait<QByteArray>([&](auto done) { c.provider.fetchAssetData(a, nullptr, done); });
            ASSERT_TRUE(r) << c.name;
            if (!r->ok())
                error = r->error();
            else
                EXPECT_EQ(r->value(), c.answer.body) << c.name;
        }
        // Compares whether there was an error before comparing its kind, so an unexpected success
        // or failure is reported with the case's name and the error's text.
        EXPECT_EQ(error.has_value(), c.error.has_value()) << c.name << ": " << (error ? error->debugDescription().toStdString() : "no error");
        if (error && c.error) {
            EXPECT_EQ(error->kind(), *c.error) << c.name << ": " << error->debugDescription().toStdString();
        }
        // A size declared beyond the cap is refused before anything is asked.
        if (c.declared > 256 * 1024) {
            EXPECT_EQ(server.requests().size(), requestsBefore) << c.name;
        }
    }
}

TEST(ReleaseRequests, AnOversizedDownloadStopsReadingAtItsCap)
{
    // The outcome table above shows that an oversized download fails; this test shows that it also
    // stops early instead of reading to the end and then failing.
    LocalReleaseServer server;
    GithubReleaseProvider provider(server.base(), true, smallSizes());
    const QUrl file = server.url(QStringLiteral("/huge"));
    // 4 MiB without a length, in 64 pieces 50 ms apart: read whole, it would take 3 s.
    server.set(file, {200, QByteArray(4 << 20, 'h'), {}, -1, 64, 50, true});
    QTemporaryDir dir;
    // Neither the caller nor the server gives a size, so only counting the received bytes against
    // the 256 KiB cap can end the download.
    const Downloaded d = download(provider, file, dir.filePath(QStringLiteral("huge")), nullptr, -1);
    ASSERT_TRUE(d.error);
    EXPECT_EQ(d.error->kind(), UpdateError::Kind::tooLarge);
    // The connection was closed long before the server had sent it all.
    ASSERT_TRUE(qvtest::waitUntil([&] { return server.closedEarly() == 1; }, 10000));
    // Each piece is 64 KiB, so the cap is passed with the fifth. Half of the 64 pieces is a
    // generous bound that leaves room for data already buffered on the way.
    EXPECT_LT(server.piecesWritten(), 32);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("huge"))));
}

TEST(ReleaseRequests, CancelAllEndsEveryRequestInFlightWithAnError)
{
    LocalReleaseServer server;
    GithubReleaseProvider provider(server.base(), true);
    const QUrl feed = provider.releasesURL(QStringLiteral("o"), QStringLiteral("r"));
    const QUrl file = server.url(QStringLiteral("/file"));
    // Both addresses are set to never answer, so neither request can finish by itself before it is
    // cancelled.
    server.set(feed, {200, "[]", {}, -1, 1, 100, false, true});
    server.set(file, {200, "never", {}, -1, 1, 100, false, true});
    QTemporaryDir dir;
    const QString destination = dir.filePath(QStringLiteral("file"));

    std::optional<Result<QList<Release>>> fed;
    provider.fetchReleases(QStringLiteral("o"), QStringLiteral("r"), nullptr, [&](Result<QList<Release>> r) { fed.emplace(std::move(r)); });
    Downloaded d;
    ReleaseAsset a;
    a.browser_download_url = file;
    // No progress handler is set here; only the end of the download matters.
    ReleaseProvider::DownloadHandlers h;
    h.finished = [&d](std::optional<UpdateError> e) {
        d.error = e;
        d.done = true;
    };
    provider.download(a, destination, nullptr, h);
    // Waits until both requests have reached the server, so that the cancel meets them in flight
    // and not before they were sent.
    ASSERT_TRUE(qvtest::waitUntil([&] { return server.requests().size() == 2; }, 10000));
    provider.cancelAll();
    // Cancelling must still call both callbacks. A caller that waits for an answer would otherwise
    // wait for ever.
    ASSERT_TRUE(qvtest::waitUntil([&] { return fed.has_value() && d.done; }, 10000));
    ASSERT_FALSE(fed->ok());
    EXPECT_EQ(fed->error().kind(), UpdateError::Kind::transport);
    ASSERT_TRUE(d.error);
    EXPECT_EQ(d.error->kind(), UpdateError::Kind::transport);
    EXPECT_FALSE(QFileInfo::exists(destination));
}

TEST(ReleaseRequests, ADownloadGoesOnWhileTheAskingThreadIsBusy)
{
    // The server needs its own thread here: this test blocks its thread, and a server living on it
    // could not answer.
    ServerThread server;
    // The base address plays no part, since a download uses the asset's own address.
    GithubReleaseProvider provider(QUrl(QStringLiteral("http://127.0.0.1")), true);
    const QUrl file = server.url(QStringLiteral("/file"));
    const QByteArray body(2 << 20, 'b');
    // 2 MiB in 8 pieces of 256 KiB, 50 ms apart, so the body is still arriving after download()
    // has returned.
    server.set(file, {200, body, {}, -1, 8, 50});
    QTemporaryDir dir;
    const QString destination = dir.filePath(QStringLiteral("file"));
    ReleaseAsset a;
    a.browser_download_url = file;
    a.size = body.size();
    // The outer optional tells whether the handler has run, the inner one whether it was given an
    // error. Assigning an empty error still fills the outer one.
    std::optional<std::optional<UpdateError>> finished;
    ReleaseProvider::DownloadHandlers h;
    h.finished = [&finished](std::optional<UpdateError> e) { finished = e; };
    provider.download(a, destination, nullptr, h);

    // This thread runs no event loop meanwhile, as a GUI thread busy with other work:
    // the whole file still arrives and is written.
    for (int i = 0; i < 1000 && QFileInfo(destination).size() < body.size(); ++i)
        std::this_thread::sleep_for(20ms);
    // The loop gives up after 1000 rounds of 20 ms, about 20 s, so a download that depended on
    // this thread's event loop fails here instead of hanging.
    EXPECT_EQ(QFileInfo(destination).size(), body.size());
    EXPECT_FALSE(finished.has_value()); // answers come on this thread, in its event loop
    // Only now does this thread run its event loop, which lets the waiting answer be delivered.
    ASSERT_TRUE(qvtest::waitUntil([&] { return finished.has_value(); }, 10000));
    EXPECT_EQ(*finished, std::nullopt);
}
