/*
 * Drives an AppUpdater through checks, downloads and installs against a temporary home, with a
 * feed file in place of a server and a manually advanced clock in place of real time. The fixture
 * installs 1.0.0 and writes the feed; make() then joins the mock provider, the scheduler and the
 * recording callbacks into a fresh updater. Tests move simulated time with scheduler.advance() or
 * settle(), then compare the outcome, the recorded states and the folders on disk. The provider
 * pointer exists only after make(), so holding or counting requests has to come after that call,
 * while leftovers on disk, the download step and the executable have to be settled before it.
 */
#include "MockReleaseProvider.h"
#include "UpdaterTestSupport.h"

#include "testmain/ManualScheduler.h"
#include "testmain/TestSupport.h"
#include "updater/AppUpdater.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qv;
using Kind = AppUpdater::StateKind;
using Outcome = AppUpdater::Outcome;

namespace {

// The placeholder takes the release tag, so 2.0.0 gives quorvella-2.0.0-linux-x86_64.tar.xz. A
// feed whose archive names another machine yields no valid update.
const QString kArchive = QStringLiteral("quorvella-%1-linux-x86_64.tar.xz");

// An installed copy of 1.0.0 in a temporary home, an offline feed and the updater.
class UpdaterFixture : public ::testing::Test {
protected:
    // Order matters: setFeed() writes to the path in feed, so that path has to be set first. The
    // feed offers 2.0.0 over the installed 1.0.0, which means a test that wants an up-to-date
    // check must overwrite it.
    void SetUp() override
    {
        root = home.filePath(QStringLiteral(".local/lib/quorvella"));
        exe = updatertest::installCopy(home.path());
        feed = home.filePath(QStringLiteral("feed.json"));
        setFeed(QStringLiteral("2.0.0"));
    }

    // One release with its archive and signature (or the assets given).
    void setFeed(const QString &tag, std::optional<QList<QPair<QString, QString>>> assets = std::nullopt)
    {
        // The default pair is the archive and the same name with .sig added, both over https.
        // Passing a list replaces both entries, which is how a test drops the signature or changes
        // a URL scheme.
        const QString name = kArchive.arg(tag);
        updatertest::writeFile(feed, updatertest::feedJson(tag, assets.value_or(QList<QPair<QString, QString>>{
                                                                   {name, QStringLiteral("https://example.org/") + name},
                                                                   {name + QStringLiteral(".sig"), QStringLiteral("https://example.org/") + name + QStringLiteral(".sig")}})));
    }

    // An empty executable means the installed copy, and no key means the public half of the pair
    // the provider signs with. Each call replaces the updater and repoints provider, so references
    // and pointers from an earlier call must not be used afterwards.
    AppUpdater &make(const QString &executable = {}, std::optional<QByteArray> releaseKey = std::nullopt)
    {
        auto p = std::make_unique<MockReleaseProvider>(feed, key.secretKey, scheduler, 4, downloadStep);
        // The raw pointer is taken before ownership moves into the config; tests need it later to
        // hold answers and to read the counters.
        provider = p.get();
        AppUpdater::Config c = updatertest::offlineConfig(executable.isEmpty() ? exe : executable,
                                                          releaseKey.value_or(key.publicKey));
        c.provider = std::move(p);
        c.scheduler = &scheduler;
        c.quit = [this] { ++quits; };
        // The flag is read when the launch happens, not when the updater is built, so a test can
        // make a launch fail after a successful download. No process is started; the program path
        // is only recorded.
        c.relaunch = [this](const QString &program, QString *) {
            relaunched << program;
            return relaunchWorks;
        };
        updater = std::make_unique<AppUpdater>(std::move(c));
        // State and progress are appended together, so states[i] and fractions[i] describe the
        // same signal. A test that clears one list and then reads both by index would break that
        // pairing.
        QObject::connect(updater.get(), &AppUpdater::stateChanged, [this] {
            states << updater->stateKind();
            fractions << updater->progress();
        });
        return *updater;
    }

    // Runs the scheduler and the event loop until pred holds (work on threads included).
    bool settle(const std::function<bool()> &pred, qint64 stepMs = 100)
    {
        // Simulated time moves by stepMs at each poll, before pred is tested, so the total depends
        // on how many polls are needed. Pass a small step when timers must not fire meanwhile, and
        // a large one to reach a distant deadline: 60000 passes a simulated minute per poll.
        return qvtest::waitUntil([&] {
            scheduler.advance(stepMs);
            return pred();
        }, 30000);
    }

    // Turns the callback into a return value. A result of notChecked means that no outcome arrived
    // before settle() gave up, which lets the comparison in the test fail instead of blocking.
    Outcome checkAndWait()
    {
        std::optional<Outcome> outcome;
        updater->check([&outcome](Outcome o, std::optional<UpdateError>) { outcome = o; });
        settle([&] { return outcome.has_value(); });
        return outcome.value_or(Outcome::notChecked);
    }

    // An absent .updates folder gives an empty list, the same as one that has been emptied.
    QStringList workFolders() const { return QDir(root + QStringLiteral("/.updates")).entryList(QDir::Dirs | QDir::NoDotAndDotDot); }
    // Reads the version from the link itself: a link to the folder 1.0.0 under root gives 1.0.0.
    // If current is not a link, the target is empty and so is the result.
    QString current() const { return QFileInfo(QFile::symLinkTarget(root + QStringLiteral("/current"))).fileName(); }

    // Members are destroyed in reverse order, so the updater goes before the scheduler it points
    // to, and the temporary home is removed after both. Keep that order when adding members.
    QTemporaryDir home;
    QString root, exe, feed;
    updatertest::KeyPair key = updatertest::makeKeyPair();
    qvtest::ManualScheduler scheduler;
    // Not owned: the object belongs to the updater and is valid until the next make().
    MockReleaseProvider *provider = nullptr;
    // Each of the four steps of a simulated download.
    std::chrono::milliseconds downloadStep{300};
    std::unique_ptr<AppUpdater> updater;
    QList<Kind> states;
    QList<double> fractions;
    int quits = 0;
    QStringList relaunched;
    bool relaunchWorks = true;
};

} // namespace

// Follows one release the whole way. The first half stops at a finished download, where the
// installed tree must be untouched; only installDownloaded() moves the link, launches and quits.
TEST_F(UpdaterFixture, DownloadsVerifiesUnpacksAndInstallsANewerRelease)
{
    AppUpdater &u = make();
    EXPECT_TRUE(u.canInstall());
    QList<bool> badges;
    QObject::connect(&u, &AppUpdater::badgeVisibleChanged, [&badges](bool on) { badges << on; });
    u.start();
    // Waits for whatever outcome comes first instead of for downloaded, so a failed check shows
    // its error text at the next line and not just a timeout.
    ASSERT_TRUE(settle([&] { return u.lastOutcome() != Outcome::notChecked; }));
    ASSERT_EQ(u.lastOutcome(), Outcome::downloaded) << u.lastErrorText().toStdString();
    // The badge comes once, when the download is ready, not with every progress step.
    EXPECT_EQ(badges, QList<bool>{true});
    // Found, then progress at most every half second, then ready.
    ASSERT_GE(states.size(), 3);
    EXPECT_EQ(states.first(), Kind::newVersionDetected);
    EXPECT_TRUE(states.contains(Kind::downloading));
    EXPECT_EQ(states.last(), Kind::downloaded);
    for (qsizetype i = 0; i < states.size(); ++i)
        if (states[i] == Kind::downloading) {
            // Zero is excluded: a downloading state is announced only once some progress exists.
            // With four steps of 300 ms the simulated download lasts 1.2 seconds, long enough for
            // a progress report under the half-second limit.
            EXPECT_TRUE(fractions[i] > 0.0 && fractions[i] <= 1.0);
        }
    EXPECT_TRUE(u.badgeVisible());
    EXPECT_EQ(u.progressPercent(), 100);
    EXPECT_EQ(u.offeredRelease().versionText(), QStringLiteral("2.0.0"));
    EXPECT_EQ(u.releases().size(), 1);
    EXPECT_TRUE(u.listedReleases().isEmpty());
    // The unpacked program must have kept its execute permission, or the later launch of it could
    // not work.
    EXPECT_TRUE(QFileInfo(u.state().bundle + QStringLiteral("/bin/quorvella")).isExecutable());
    // The work folder is private.
    ASSERT_EQ(workFolders().size(), 1);
    // In Qt's permission flags 0x0070 holds the group bits and 0x0007 those of others, so a zero
    // result means that only the owner has access.
    EXPECT_EQ(QFileInfo(root + QStringLiteral("/.updates/") + workFolders().first()).permissions() & 0x0077, QFile::Permissions());
    EXPECT_EQ(current(), QStringLiteral("1.0.0"));

    EXPECT_EQ(u.installDownloaded(), std::nullopt);
    EXPECT_EQ(current(), QStringLiteral("2.0.0"));
    // The launch uses the path inside the 2.0.0 folder and not the one through current.
    EXPECT_EQ(relaunched, QStringList{root + QStringLiteral("/2.0.0/bin/quorvella")});
    EXPECT_EQ(quits, 1);
    // The old version stays until the new one has started.
    EXPECT_TRUE(QFileInfo::exists(exe));
}

// The download succeeds first and relaunchWorks is cleared only then, so the launch is the one
// step that fails. Afterwards the link is back on 1.0.0, the 2.0.0 folder is gone and the unpacked
// bundle is again in its work folder.
TEST_F(UpdaterFixture, ALaunchThatFailsPutsTheInstalledTreeBack)
{
    AppUpdater &u = make();
    ASSERT_EQ(checkAndWait(), Outcome::downloaded);
    relaunchWorks = false;
    std::optional<UpdateError> reported;
    QObject::connect(&u, &AppUpdater::installFailed, [&reported](const UpdateError &e) { reported = e; });
    const auto error = u.installDownloaded();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), UpdateError::Kind::launchFailed);
    // The same error reaches the caller as the return value and listeners through installFailed.
    EXPECT_EQ(reported, error);
    EXPECT_EQ(current(), QStringLiteral("1.0.0"));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/2.0.0")));
    EXPECT_TRUE(QFileInfo::exists(u.state().bundle + QStringLiteral("/bin/quorvella")));
    // Quitting after a failed launch would leave the user with no running program.
    EXPECT_EQ(quits, 0);
}

// The feed offers the installed version, so checks end without a download and only the request
// count matters. The 59 and 1 minute steps bracket the hour: no request before it, the second at
// it.
TEST_F(UpdaterFixture, ChecksHourlyOneAtATime)
{
    setFeed(QStringLiteral("1.0.0"));
    AppUpdater &u = make();
    u.start();
    ASSERT_TRUE(settle([&] { return provider->feedRequests == 1 && !u.isChecking(); }));
    EXPECT_EQ(u.lastOutcome(), Outcome::upToDate);
    scheduler.advance(std::chrono::minutes(59));
    EXPECT_EQ(provider->feedRequests, 1);
    scheduler.advance(std::chrono::minutes(1));
    EXPECT_EQ(provider->feedRequests, 2);
    scheduler.advance(std::chrono::hours(1));
    EXPECT_EQ(provider->feedRequests, 3);

    // A running check absorbs further requests, the hourly one too; each asker hears its
    // outcome.
    scheduler.advance(std::chrono::minutes(45));
    provider->hold();
    QList<Outcome> heard;
    u.check([&heard](Outcome o, std::optional<UpdateError>) { heard << o; });
    u.check([&heard](Outcome o, std::optional<UpdateError>) { heard << o; });
    // Completes the hour begun by the 45 minutes above, so the hourly check falls due while the
    // held one is running. The count goes from 3 to 4 for the first check() alone; the second call
    // and the timer add nothing.
    scheduler.advance(std::chrono::minutes(15));
    EXPECT_EQ(provider->feedRequests, 4);
    provider->release();
    // A step of 1 ms keeps simulated time almost still, so the next hourly check does not
    // interfere.
    ASSERT_TRUE(settle([&] { return heard.size() == 2; }, 1));
    EXPECT_EQ(heard, (QList<Outcome>{Outcome::upToDate, Outcome::upToDate}));
}

TEST_F(UpdaterFixture, APendingVersionIsNotDownloadedAgainAndOldWorkFoldersGo)
{
    // Both leftovers must exist before start(): an abandoned work folder and an old version folder
    // that current does not point to.
    QDir().mkpath(root + QStringLiteral("/.updates/0.9.0-left/tree"));
    QDir().mkpath(root + QStringLiteral("/0.9.0/bin"));
    AppUpdater &u = make();
    u.start();
    ASSERT_TRUE(settle([&] { return u.lastOutcome() == Outcome::downloaded; }));
    const QStringList firstWork = workFolders();
    ASSERT_EQ(firstWork.size(), 1);
    EXPECT_TRUE(firstWork.first().startsWith(QLatin1String("2.0.0-")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/0.9.0")));

    // The outcome is downloaded again although nothing was fetched: the provider's count stays at
    // 1 and the work folder keeps its name.
    EXPECT_EQ(checkAndWait(), Outcome::downloaded);
    EXPECT_EQ(provider->downloads, 1);
    EXPECT_EQ(workFolders(), firstWork);

    // A newer release replaces the pending one, and its folder goes.
    setFeed(QStringLiteral("2.1.0"));
    EXPECT_EQ(checkAndWait(), Outcome::downloaded);
    EXPECT_EQ(provider->downloads, 2);
    EXPECT_EQ(u.offeredRelease().versionText(), QStringLiteral("2.1.0"));
    // Removal of the replaced folder may finish after the check reports, so this waits for a
    // single folder before looking at its name.
    ASSERT_TRUE(settle([&] { return workFolders().size() == 1; }));
    EXPECT_TRUE(workFolders().first().startsWith(QLatin1String("2.1.0-")));
}

TEST_F(UpdaterFixture, UpToDateAndFailedAreDifferentOutcomes)
{
    const QString name = kArchive.arg(QStringLiteral("2.0.0"));
    const struct {
        const char *name;
        QString tag;
        std::optional<QList<QPair<QString, QString>>> assets;
        bool wrongKey;
        Outcome outcome;
        std::optional<UpdateError::Kind> error;
    } cases[] = {
        {"up to date", QStringLiteral("1.0.0"), std::nullopt, false, Outcome::upToDate, std::nullopt},
        {"older in the feed", QStringLiteral("0.5.0"), std::nullopt, false, Outcome::upToDate, std::nullopt},
        {"archive for another machine", QStringLiteral("2.0.0"),
         QList<QPair<QString, QString>>{{QStringLiteral("quorvella-2.0.0-linux-riscv64.tar.xz"), QStringLiteral("https://example.org/a")}},
         false, Outcome::failed, UpdateError::Kind::noValidUpdate},
        {"no signature beside the archive", QStringLiteral("2.0.0"),
         QList<QPair<QString, QString>>{{name, QStringLiteral("https://example.org/a")}}, false, Outcome::failed,
         UpdateError::Kind::codeSigningIdentity},
        {"archive over plain http", QStringLiteral("2.0.0"),
         QList<QPair<QString, QString>>{{name, QStringLiteral("http://example.org/a")}, {name + QStringLiteral(".sig"), QStringLiteral("https://example.org/s")}},
         false, Outcome::failed, UpdateError::Kind::insecureURL},
        {"signed with another key", QStringLiteral("2.0.0"), std::nullopt, true, Outcome::failed, UpdateError::Kind::codeSigningIdentity},
    };
    // Every row builds a new updater and provider, so errors and download counts start afresh,
    // while the home and its installed tree are shared. A row that left files behind would
    // therefore disturb the next.
    for (const auto &c : cases) {
        states.clear();
        setFeed(c.tag, c.assets);
        AppUpdater &u = make({}, c.wrongKey ? std::optional<QByteArray>(updatertest::makeKeyPair().publicKey) : std::nullopt);
        EXPECT_EQ(checkAndWait(), c.outcome) << c.name;
        EXPECT_EQ(u.hasLastError(), c.error.has_value()) << c.name;
        // The guard avoids reading an absent error; the comparison above has already reported that
        // case.
        if (c.error && u.lastError()) {
            EXPECT_EQ(u.lastError()->kind(), *c.error) << c.name << " " << u.lastErrorText().toStdString();
        }
        // Nothing changes: no state left behind, no files, the installed tree as it was.
        EXPECT_EQ(u.stateKind(), Kind::none) << c.name;
        ASSERT_TRUE(settle([&] { return workFolders().isEmpty(); })) << c.name;
        EXPECT_EQ(current(), QStringLiteral("1.0.0")) << c.name;
        // Only the wrong key needs the archive to be fetched before it can be found out. The other
        // rows are decided from the feed: version, machine, missing signature or URL scheme.
        EXPECT_EQ(provider->downloads, c.wrongKey ? 1 : 0) << c.name;
    }
}

// An executable outside the installed layout makes canInstall() false. The check then stops at
// available, with no download and no badge, and an install request is refused with notInstalled.
TEST_F(UpdaterFixture, TheBuildTreeOnlyReportsANewerRelease)
{
    const QString buildTreeExe = home.filePath(QStringLiteral("build/bin/quorvella"));
    QDir().mkpath(QFileInfo(buildTreeExe).path());
    updatertest::writeFile(buildTreeExe, "");
    AppUpdater &u = make(buildTreeExe);
    EXPECT_FALSE(u.canInstall());
    EXPECT_EQ(checkAndWait(), Outcome::available);
    EXPECT_EQ(u.stateKind(), Kind::available);
    EXPECT_EQ(u.offeredRelease().versionText(), QStringLiteral("2.0.0"));
    EXPECT_EQ(provider->downloads, 0);
    EXPECT_FALSE(u.badgeVisible());
    const auto error = u.installDownloaded();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), UpdateError::Kind::notInstalled);
}

TEST_F(UpdaterFixture, InstallingBeforeAnyDownloadChangesNothing)
{
    AppUpdater &u = make();
    const auto error = u.installDownloaded();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), UpdateError::Kind::invalidDownloadedBundle);
    EXPECT_EQ(current(), QStringLiteral("1.0.0"));
    EXPECT_TRUE(relaunched.isEmpty());
    // The refusal goes to the caller only; it is not kept as the updater's last error.
    EXPECT_FALSE(u.hasLastError());
}

TEST_F(UpdaterFixture, ViewFactsFollowTheState)
{
    AppUpdater &u = make();
    EXPECT_EQ(u.stateKind(), Kind::none);
    EXPECT_TRUE(u.moreInfoUrl().isEmpty());
    ASSERT_EQ(checkAndWait(), Outcome::downloaded);
    EXPECT_EQ(u.moreInfoUrl(), QUrl(QStringLiteral("https://example.org/releases/2.0.0")));

    const struct {
        const char *url;
        bool opens;
    } pages[] = {{"https://example.org/r/1", true}, {"http://example.org/r/1", false}, {"javascript:alert(1)", false},
                 {"file:///etc/passwd", false},     {"not a url", false}};
    for (const auto &p : pages) {
        Release r;
        r.html_url = QString::fromLatin1(p.url);
        // An empty URL is the refusal. Of the rows only the https page gets through, so plain
        // http, script and file addresses from a feed are never offered for opening.
        EXPECT_EQ(!AppUpdater::releasePageUrl(r).isEmpty(), p.opens) << p.url;
    }

    // Switched on before the second check, which then logs its steps; the feed written next holds
    // one release, hence the count of 1.
    u.setEnableDebugInfo(true);
    setFeed(QStringLiteral("1.0.0"));
    checkAndWait();
    EXPECT_TRUE(u.debugInfo().contains(QStringLiteral("fetched releases count: 1"))) << u.debugInfo().join(QLatin1Char('|')).toStdString();
    u.clearDebugInfo();
    EXPECT_TRUE(u.debugInfo().isEmpty());
}

// Minute by minute: the request goes out near 0, is still running at 29, fails with timedOut at
// 30, and the hourly check sends the second request at 60.
TEST_F(UpdaterFixture, ACheckThatHangsEndsAtItsDeadlineAndTheNextHourlyCheckRuns)
{
    setFeed(QStringLiteral("1.0.0"));
    AppUpdater &u = make();
    QList<Outcome> finished;
    QObject::connect(&u, &AppUpdater::checkFinished, [&finished](Outcome o) { finished << o; });
    // The feed never answers.
    provider->hold();
    u.start();
    ASSERT_TRUE(settle([&] { return provider->feedRequests == 1; }));
    scheduler.advance(std::chrono::minutes(29));
    EXPECT_TRUE(u.isChecking());
    EXPECT_TRUE(finished.isEmpty());

    scheduler.advance(std::chrono::minutes(1));
    EXPECT_FALSE(u.isChecking());
    ASSERT_EQ(finished, QList<Outcome>{Outcome::failed});
    ASSERT_TRUE(u.lastError());
    EXPECT_EQ(u.lastError()->kind(), UpdateError::Kind::timedOut);
    EXPECT_EQ(provider->cancels, 1);
    EXPECT_EQ(u.stateKind(), Kind::none);

    // The hourly check is not absorbed by the one that hung.
    scheduler.advance(std::chrono::minutes(30));
    EXPECT_EQ(provider->feedRequests, 2);
    EXPECT_TRUE(u.isChecking());
    // The late answer of the check that was given up changes nothing; the current
    // check's answer ends the current check.
    provider->release();
    ASSERT_TRUE(settle([&] { return !u.isChecking(); }, 1));
    // Exactly two entries: release() answers both requests, but the one given up had already
    // reported its failure and must not report twice.
    EXPECT_EQ(finished, (QList<Outcome>{Outcome::failed, Outcome::upToDate}));
}

TEST_F(UpdaterFixture, ADownloadThatHangsIsGivenUpAndLeavesNothingBehind)
{
    // Four steps of 20 minutes: the download would take 80.
    downloadStep = std::chrono::minutes(20);
    AppUpdater &u = make();
    std::optional<Outcome> outcome;
    std::optional<UpdateError> error;
    // Uses check() directly because checkAndWait() would run on to the outcome, and the test has
    // to look at the state in mid-download and at the error.
    u.check([&](Outcome o, std::optional<UpdateError> e) {
        outcome = o;
        error = e;
    });
    // With 1 ms steps the clock stays far from the first 20-minute step, so no progress has been
    // reported and the state is still newVersionDetected.
    ASSERT_TRUE(settle([&] { return provider->downloads == 1 && workFolders().size() == 1; }, 1));
    EXPECT_EQ(u.stateKind(), Kind::newVersionDetected);
    // One simulated minute per poll reaches the 30-minute limit after about 30 polls, well before
    // the download's 80 minutes.
    ASSERT_TRUE(settle([&] { return outcome.has_value(); }, 60000));
    EXPECT_EQ(*outcome, Outcome::failed);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), UpdateError::Kind::timedOut);
    EXPECT_EQ(provider->cancels, 1);
    // The state is what it was before, and the work folder goes.
    EXPECT_EQ(u.stateKind(), Kind::none);
    EXPECT_FALSE(u.badgeVisible());
    EXPECT_TRUE(settle([&] { return workFolders().isEmpty(); }, 1));
    EXPECT_EQ(current(), QStringLiteral("1.0.0"));
}
