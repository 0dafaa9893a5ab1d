#include "LocalReleaseServer.h"
#include "UpdaterTestSupport.h"

#include "testmain/TestSupport.h"
#include "updater/AppUpdaterHelper.h"
#include "updater/GithubReleaseProvider.h"
#include "updater/URLRequestProxy.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qv;

namespace {

template <class T> std::optional<Result<T>> wait(std::function<void(std::function<void(Result<T>)>)> start)
{
    std::optional<Result<T>> result;
    start([&result](Result<T> r) { result.emplace(std::move(r)); });
    qvtest::waitUntil([&] { return result.has_value(); }, 20000);
    return result;
}

struct Downloaded {
    bool done = false;
    std::optional<UpdateError> error;
    qint64 lastReceived = -1;
};

Downloaded download(GithubReleaseProvider &p, const QUrl &url, const QString &destination, const URLRequestProxy *proxy = nullptr)
{
    Downloaded d;
    ReleaseAsset a;
    a.name = QStringLiteral("a");
    a.browser_download_url = url;
    ReleaseProvider::DownloadHandlers h;
    h.progress = [&d](qint64 received, qint64) { d.lastReceived = received; };
    h.finished = [&d](std::optional<UpdateError> e) {
        d.error = e;
        d.done = true;
    };
    p.download(a, destination, proxy, h);
    qvtest::waitUntil([&] { return d.done; }, 20000);
    return d;
}

} // namespace

TEST(ReleaseRequests, FeedStatusAndBodyDecideTheResult)
{
    LocalReleaseServer server;
    GithubReleaseProvider provider(server.url(QStringLiteral("/api/")), true);
    const QUrl feed = provider.releasesURL(QStringLiteral("Quorvella"), QStringLiteral("QuorvellaApp"));
    EXPECT_EQ(feed.path(), QStringLiteral("/api/repos/Quorvella/QuorvellaApp/releases"));
    auto fetch = [&] {
        return wait<QList<Release>>([&](auto done) { provider.fetchReleases(QStringLiteral("Quorvella"), QStringLiteral("QuorvellaApp"), nullptr, done); });
    };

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
    server.set(feed, {403, "denied", {{"Set-Cookie", "session=s3cr3t"}, {"WWW-Authenticate", "Bearer realm=x"}, {"X-RateLimit-Remaining", "0"}}, -1, 1});
    const auto r = wait<QList<Release>>([&](auto done) { provider.fetchReleases(QStringLiteral("o"), QStringLiteral("r"), nullptr, done); });
    ASSERT_TRUE(r && !r->ok());
    const QString text = r->error().debugDescription();
    EXPECT_TRUE(text.contains(QStringLiteral("X-RateLimit-Remaining"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("denied")));
    EXPECT_FALSE(text.contains(QStringLiteral("s3cr3t"), Qt::CaseInsensitive)) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("realm"), Qt::CaseInsensitive)) << text.toStdString();
}

TEST(ReleaseRequests, TheProxyReceivesTheRealAddressEncodedAsOneQueryValue)
{
    LocalReleaseServer server;
    GithubReleaseProvider provider(QUrl(QStringLiteral("https://api.example.org")), true);
    const GithubProxy proxy(server.proxyEndpoint());
    const QString tricky = QStringLiteral("https://files.example.org/a b/x.tar.xz?sig=1&t=2+3#frag");
    const QString expected = QUrl(tricky).toString(QUrl::FullyEncoded);
    server.set(expected, {200, "payload", {}, -1, 1});
    ReleaseAsset a;
    a.browser_download_url = QUrl(tricky);
    const auto r = wait<QByteArray>([&](auto done) { provider.fetchAssetData(a, &proxy, done); });
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->ok()) << r->error().debugDescription().toStdString();
    EXPECT_EQ(r->value(), QByteArray("payload"));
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
    GithubReleaseProvider strict(server.base(), false);
    QTemporaryDir dir;
    const Downloaded d = download(strict, server.url(QStringLiteral("/a")), dir.filePath(QStringLiteral("a")));
    ASSERT_TRUE(d.error);
    EXPECT_EQ(d.error->kind(), UpdateError::Kind::insecureURL);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(ReleaseRequests, DownloadsFailOnErrorPagesShortBodiesAndExistingFiles)
{
    LocalReleaseServer server;
    GithubReleaseProvider provider(server.base(), true);
    QTemporaryDir dir;
    const QByteArray body(200000, 'z');
    server.set(server.url(QStringLiteral("/ok")), {200, body, {}, -1, 3});
    server.set(server.url(QStringLiteral("/missing")), {404, "<html>Not here</html>", {}, -1, 1});
    server.set(server.url(QStringLiteral("/short")), {200, body, {}, 50000, 1});

    const QString ok = dir.filePath(QStringLiteral("ok"));
    const Downloaded d = download(provider, server.url(QStringLiteral("/ok")), ok);
    EXPECT_EQ(d.error, std::nullopt);
    EXPECT_EQ(updatertest::readFile(ok), body);
    EXPECT_EQ(d.lastReceived, body.size());

    const struct {
        const char *path;
        UpdateError::Kind kind;
    } failures[] = {{"/missing", UpdateError::Kind::badStatusCode}, {"/short", UpdateError::Kind::downloadFailed}};
    for (const auto &f : failures) {
        const QString destination = dir.filePath(QString::fromLatin1(f.path).mid(1));
        const Downloaded r = download(provider, server.url(QString::fromLatin1(f.path)), destination);
        ASSERT_TRUE(r.error) << f.path;
        // A short body can also surface as the connection's error.
        if (f.kind == UpdateError::Kind::downloadFailed) {
            EXPECT_TRUE(r.error->kind() == UpdateError::Kind::downloadFailed || r.error->kind() == UpdateError::Kind::transport) << f.path;
        } else {
            EXPECT_EQ(r.error->kind(), f.kind) << f.path;
        }
        EXPECT_FALSE(QFileInfo::exists(destination)) << f.path;
    }

    // An existing file is never overwritten.
    const Downloaded again = download(provider, server.url(QStringLiteral("/missing")), ok);
    ASSERT_TRUE(again.error);
    EXPECT_EQ(again.error->kind(), UpdateError::Kind::fileSystem);
    EXPECT_EQ(updatertest::readFile(ok), body);
}

TEST(ReleaseRequests, TheProgramsFeedSettingsAreHttps)
{
    const auto feed = qv::AppUpdaterHelper::feedSettings();
    EXPECT_TRUE(isAllowedUpdateURL(feed.api)) << feed.api.toString().toStdString();
    EXPECT_FALSE(feed.owner.isEmpty());
    EXPECT_FALSE(feed.repo.isEmpty());
    EXPECT_EQ(feed.releasePrefix, QStringLiteral("Quorvella"));
    EXPECT_TRUE(feed.proxy.isEmpty() || isAllowedUpdateURL(feed.proxy)) << feed.proxy.toString().toStdString();

    const auto custom = qv::AppUpdaterHelper::feedSettings(
        R"({"UpdateAPI":"https://api.example.org","UpdateOwner":"o","UpdateRepo":"r","UpdateReleasePrefix":"P","UpdateProxy":"https://proxy.example.org/p"})");
    EXPECT_EQ(custom.proxy, QUrl(QStringLiteral("https://proxy.example.org/p")));
    EXPECT_EQ(custom.owner, QStringLiteral("o"));
}
