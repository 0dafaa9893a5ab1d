// An installed copy in a temporary home updates itself from a feed served on 127.0.0.1:
// it checks, downloads with progress, verifies, unpacks, switches the installed tree,
// starts the new version once it has quit itself, and the new version cleans up. Any
// fault in what is served leaves the installed copy as it was and is reported.
#include "LocalReleaseServer.h"
#include "UpdaterTestSupport.h"

#include "testmain/TestSupport.h"
#include "updater/ReleaseChoice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The feed entry and the pack script take the version from here, while the archive name, the
// download address and the expected record lines spell 2.0.0 out, so a new number has to be put in
// all of them.
const QString kVersion = QStringLiteral("2.0.0");
const QString kSignedArchive = QStringLiteral("quorvella-2.0.0") + qv::AssetRule::currentPlatformSuffix() + QStringLiteral(".tar.xz");
const QString kDownloads = QStringLiteral("https://downloads.example.org/v2.0.0/");
const QString kApi = QStringLiteral("https://api.example.org");

// A non-zero exit fails the test and shows the program's error output, but the caller still goes
// on with whatever was written. SetUp therefore checks the packed archive and the signature before
// a test uses them.
QByteArray run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(120000);
    EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << " " << args.join(QLatin1Char(' ')).toStdString() << "\n"
                               << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

// The release 2.0.0, packed and signed by scripts/release with a key made for the run.
struct SignedRelease {
    // Holds the key, the tree and the packed files until the suite ends. The tests themselves work
    // on the bytes read into memory below.
    QTemporaryDir dir;
    QByteArray archive, signature, publicKey;

    SignedRelease()
    {
        const QString key = dir.filePath(QStringLiteral("release.pem"));
        run(QStringLiteral("openssl"), {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("ed25519"), QStringLiteral("-out"), key});
        // The DER form of an Ed25519 public key is 44 bytes, a 12-byte header and then the raw
        // key, so the last 32 bytes are the key itself. SetUp hands it to the installed copy as 64
        // hex digits.
        publicKey = run(QStringLiteral("openssl"), {QStringLiteral("pkey"), QStringLiteral("-in"), key, QStringLiteral("-pubout"),
                                                    QStringLiteral("-outform"), QStringLiteral("DER")})
                        .right(32);
        const QString tree = dir.filePath(QStringLiteral("tree"));
        QDir().mkpath(tree + QStringLiteral("/bin"));
        QFile::copy(QStringLiteral(QV_TEST_BIN_DIR "/qv_updater_copy_2_0_0"), tree + QStringLiteral("/bin/quorvella"));
        const QString out = dir.filePath(QStringLiteral("out"));
        run(QStringLiteral(QV_SOURCE_DIR "/scripts/release"), {QStringLiteral("--pack"), tree, QStringLiteral("--version"), kVersion,
                                                               QStringLiteral("--key"), key, QStringLiteral("--out"), out,
                                                               QStringLiteral("--other-key")});
        archive = updatertest::readFile(out + QLatin1Char('/') + kSignedArchive);
        signature = updatertest::readFile(out + QLatin1Char('/') + kSignedArchive + QStringLiteral(".sig"));
    }
};

// Each test gets a fresh home with version 1.0.0 installed and a fresh server, while the signed
// release is shared. A test first sets what is served, then runs the installed copy to its end,
// and then judges by the record file and the state of the tree.
class EndToEnd : public ::testing::Test {
public:
    // Packed once for the whole suite, because making the key and the archive runs several
    // programs. The tests must leave it unchanged and damage copies only.
    static void SetUpTestSuite() { release = new SignedRelease; }
    static void TearDownTestSuite()
    {
        delete release;
        release = nullptr;
    }

    void SetUp() override
    {
        // A failed assertion here keeps the test body from running, so a broken pack step is not
        // mistaken for a fault of the updater. An Ed25519 signature is 64 bytes long.
        ASSERT_FALSE(release->archive.isEmpty());
        ASSERT_EQ(release->signature.size(), 64);
        root = home.filePath(QStringLiteral(".local/lib/quorvella"));
        QDir().mkpath(root + QStringLiteral("/1.0.0/bin"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(QV_TEST_BIN_DIR "/qv_updater_copy_1_0_0"), root + QStringLiteral("/1.0.0/bin/quorvella")));
        // Link targets are relative and count from the folder of the link. The launcher in
        // .local/bin thus leads to .local/lib/quorvella/current/bin/quorvella, and since it passes
        // through current it follows a switch of version without being touched.
        QFile::link(QStringLiteral("1.0.0"), root + QStringLiteral("/current"));
        QDir().mkpath(home.filePath(QStringLiteral(".local/bin")));
        QFile::link(QStringLiteral("../lib/quorvella/current/bin/quorvella"), home.filePath(QStringLiteral(".local/bin/quorvella")));
        recordFile = home.filePath(QStringLiteral("record.txt"));
        // Written into the same folder that runInstalledCopy sets as HOME. Both versions write to
        // the one record file, so the order of its lines shows the order of events across the two
        // processes.
        const QJsonObject config{{QStringLiteral("api"), kApi},
                                 {QStringLiteral("proxy"), server.proxyEndpoint().toString()},
                                 {QStringLiteral("key"), QString::fromLatin1(release->publicKey.toHex())},
                                 {QStringLiteral("record"), recordFile}};
        updatertest::writeFile(home.filePath(QStringLiteral("copy.json")), QJsonDocument(config).toJson());
    }

    void serveFeed(const QList<QPair<QString, QString>> &assets)
    {
        // The values of an Answer are status, body, extra headers, cutAfter and pieces. Here -1
        // sends the whole body and 1 sends it at once.
        server.set(kApi + QStringLiteral("/repos/Quorvella/QuorvellaApp/releases"),
                   {200, updatertest::feedJson(kVersion, assets), {}, -1, 1});
    }
    // The server keeps one answer per address, so a later call for the same name replaces the
    // earlier one. Some fault cases use this to spoil a single part of serveRelease.
    void serve(const QString &name, LocalReleaseServer::Answer answer) { server.set(QUrl(kDownloads + name), std::move(answer)); }
    // The usual release: the archive in pieces (so that progress shows) and its signature.
    void serveRelease(QByteArray archive, QByteArray signature)
    {
        serveFeed({{kSignedArchive, kDownloads + kSignedArchive}, {kSignedArchive + QStringLiteral(".sig"), kDownloads + kSignedArchive + QStringLiteral(".sig")}});
        // Eight pieces at the default 100 ms apart leave at 0, 100 and so on up to 700 ms, long
        // enough for progress to be seen.
        serve(kSignedArchive, {200, archive, {}, -1, 8});
        serve(kSignedArchive + QStringLiteral(".sig"), {200, signature, {}, -1, 1});
    }

    // Starts the installed copy the way a user would and waits until it has ended.
    int runInstalledCopy()
    {
        QProcess copy;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        copy.setProcessEnvironment(env);
        // Files instead of pipes, since nothing here reads the output while the copy runs.
        copy.setStandardOutputFile(home.filePath(QStringLiteral("stdout.txt")));
        copy.setStandardErrorFile(home.filePath(QStringLiteral("stderr.txt")));
        copy.start(home.filePath(QStringLiteral(".local/bin/quorvella")), {});
        // The server lives in this thread and answers only while the event loop runs.
        // QProcess::waitForFinished would not run it, and the copy would wait in vain for its
        // feed.
        EXPECT_TRUE(qvtest::waitUntil([&] { return copy.state() == QProcess::NotRunning; }, 120000));
        // A crash gives -1, which differs from both the 0 and the 2 that the tests expect.
        return copy.exitStatus() == QProcess::NormalExit ? copy.exitCode() : -1;
    }

    QStringList recorded() const
    {
        return QString::fromUtf8(updatertest::readFile(recordFile)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The link holds just "1.0.0", but symLinkTarget returns an absolute path, so the tests
    // compare the last part of it.
    QString current() const { return QFile::symLinkTarget(root + QStringLiteral("/current")); }
    // Hidden entries are listed too, otherwise .updates and any leftover dot file would go
    // unnoticed.
    QStringList installed() const { return QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name); }
    // A missing .updates folder gives an empty list as well.
    QStringList workFolders() const { return QDir(root + QStringLiteral("/.updates")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }

    static SignedRelease *release;
    QTemporaryDir home;
    QString root, recordFile;
    LocalReleaseServer server;
};

SignedRelease *EndToEnd::release = nullptr;

} // namespace

TEST_F(EndToEnd, AnInstalledCopyUpdatesItselfAndTheNewVersionTakesOver)
{
    serveRelease(release->archive, release->signature);
    // This waits for the old process only. The new version is a process of its own, which can be
    // followed just through the record file.
    EXPECT_EQ(runInstalledCopy(), 0);
    // The new version starts once the old one has ended, and ends by itself after its
    // own check finds it up to date.
    ASSERT_TRUE(qvtest::waitUntil([&] {
        // A "locked" line ends the wait too, so that failure shows at once with the record instead
        // of after 30 seconds.
        const QStringList lines = recorded();
        return lines.contains(QStringLiteral("exit 2.0.0")) || lines.contains(QStringLiteral("locked 2.0.0"));
    }, 30000));
    ASSERT_TRUE(recorded().contains(QStringLiteral("exit 2.0.0")))
        << recorded().join(QLatin1Char('\n')).toStdString();
    const QStringList lines = recorded();
    EXPECT_EQ(lines.first(), QStringLiteral("start 1.0.0"));
    EXPECT_TRUE(lines.contains(QStringLiteral("state newVersionDetected 0")));
    // Which figures appear depends on how the pieces arrive, so one downloading line of whatever
    // value is enough.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString &l) { return l.startsWith(QLatin1String("state downloading ")); }))
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("state downloaded 100")));
    EXPECT_TRUE(lines.contains(QStringLiteral("outcome downloaded")));
    // Never two at once: the new version found the data lock free.
    const qsizetype oldExit = lines.indexOf(QStringLiteral("exit 1.0.0"));
    const qsizetype newStart = lines.indexOf(QStringLiteral("start 2.0.0"));
    // indexOf gives -1 for a line that is absent. Without the check on oldExit a missing "exit
    // 1.0.0" would pass, as a start at index 5 is greater than -1.
    EXPECT_TRUE(lines.indexOf(QStringLiteral("quit 1.0.0")) >= 0 && oldExit >= 0 && newStart > oldExit) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(lines.join(QLatin1Char('\n')).contains(QLatin1String("locked")));
    // Comes from the new version's own check against the same feed, which still offers 2.0.0.
    EXPECT_TRUE(lines.contains(QStringLiteral("outcome upToDate")));

    EXPECT_EQ(QFileInfo(current()).fileName(), QStringLiteral("2.0.0"));
    // canonicalFilePath follows the launcher link and current in turn, so equal paths mean that a
    // start by the user now runs the new program.
    EXPECT_EQ(QFileInfo(home.filePath(QStringLiteral(".local/bin/quorvella"))).canonicalFilePath(),
              QFileInfo(root + QStringLiteral("/2.0.0/bin/quorvella")).canonicalFilePath());
    // The new version removed the old one and the unpacked update once it ran.
    EXPECT_EQ(installed(), (QStringList{QStringLiteral(".updates"), QStringLiteral("2.0.0"), QStringLiteral("current")}));
    EXPECT_TRUE(workFolders().isEmpty());
    // Every request went through the proxy, with the real address as its value.
    EXPECT_TRUE(server.proxiedAddresses().contains(kDownloads + kSignedArchive));
}

// The cases share one home. Each must leave version 1.0.0 in place, which is also what the next
// one starts from.
TEST_F(EndToEnd, FaultsInWhatIsServedChangeNothingAndAreReported)
{
    QByteArray tampered = release->archive;
    // Flips a single bit in the middle. The length and so the Content-Length stay right, and
    // writing to this QByteArray detaches it from the shared release.
    tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 0x20);
    // A well-formed signature over the right bytes, but by a key the copy was not given.
    const QByteArray otherSignature = updatertest::sign(release->archive, updatertest::makeKeyPair().secretKey);
    const QString sigName = kSignedArchive + QStringLiteral(".sig");
    const QString arm = QStringLiteral("quorvella-2.0.0-linux-arm64.tar.xz");

    const struct {
        const char *name;
        std::function<void(EndToEnd &)> serve;
        // Looked for as a part of the whole record, so a shorter text accepts more outcomes.
        const char *reported;
    } cases[] = {
        {"tampered archive", [&](EndToEnd &t) { t.serveRelease(tampered, release->signature); }, "outcome failed codeSigningIdentity"},
        {"wrong signature", [&](EndToEnd &t) { t.serveRelease(release->archive, otherSignature); }, "outcome failed codeSigningIdentity"},
        {"missing signature",
         [&](EndToEnd &t) {
             t.serveFeed({{kSignedArchive, kDownloads + kSignedArchive}});
             t.serve(kSignedArchive, {200, release->archive, {}, -1, 1});
         },
         "outcome failed codeSigningIdentity"},
        {"signature not served",
         [&](EndToEnd &t) {
             // Here the feed does list the signature, but no answer is set for it and the server
             // returns 404. That is why the result is a bad status and not a failed signature as
             // in the case before.
             t.serveFeed({{kSignedArchive, kDownloads + kSignedArchive}, {sigName, kDownloads + sigName}});
             t.serve(kSignedArchive, {200, release->archive, {}, -1, 1});
         },
         "outcome failed badStatusCode"},
        {"HTTP error page",
         [&](EndToEnd &t) {
             t.serveRelease(release->archive, release->signature);
             t.serve(kSignedArchive, {500, "<html><body>Internal Server Error</body></html>", {}, -1, 1});
         },
         "outcome failed badStatusCode"},
        {"truncated download",
         [&](EndToEnd &t) {
             t.serveRelease(release->archive, release->signature);
             // The header announces the full size while the connection closes after half of it,
             // for example 500 of 1000 bytes. Only the start of the outcome is compared, so the
             // kind of error is left open.
             t.serve(kSignedArchive, {200, release->archive, {}, release->archive.size() / 2, 1});
         },
         "outcome failed"},
        {"asset name for another machine",
         [&](EndToEnd &t) {
             // Archive and signature are genuine and both are served, which leaves the name as the
             // one reason to turn the release down.
             t.serveFeed({{arm, kDownloads + arm}, {arm + QStringLiteral(".sig"), kDownloads + arm + QStringLiteral(".sig")}});
             t.serve(arm, {200, release->archive, {}, -1, 1});
             t.serve(arm + QStringLiteral(".sig"), {200, release->signature, {}, -1, 1});
         },
         "outcome failed noValidUpdate"},
    };
    for (const auto &c : cases) {
        EndToEnd &t = *this;
        // Otherwise the lines of the case before would be read as this one's.
        QFile::remove(recordFile);
        // Without this, "signature not served" would still find the signature set by "wrong
        // signature" and end with another outcome.
        server.clear();
        c.serve(t);
        EXPECT_EQ(runInstalledCopy(), 2) << c.name;
        const QStringList lines = recorded();
        const QString joined = lines.join(QLatin1Char('\n'));
        EXPECT_TRUE(joined.contains(QLatin1String(c.reported))) << c.name << "\n" << joined.toStdString();
        // The version number gets into the record through the lines of the new version, so its
        // absence shows that 2.0.0 was not started.
        EXPECT_FALSE(joined.contains(QLatin1String("2.0.0"))) << c.name << "\n" << joined.toStdString();
        EXPECT_FALSE(joined.contains(QLatin1String("quit"))) << c.name;
        // The installed copy is as it was, and nothing of the download is left.
        EXPECT_EQ(QFileInfo(current()).fileName(), QStringLiteral("1.0.0")) << c.name;
        EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/2.0.0"))) << c.name;
        EXPECT_TRUE(workFolders().isEmpty()) << c.name << " " << workFolders().join(QLatin1Char(' ')).toStdString();
    }
}
