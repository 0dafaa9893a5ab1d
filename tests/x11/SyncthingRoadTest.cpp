// Sync end to end through a real replication engine: two Syncthing instances on loopback
// (no discovery, relays, NAT, announcements, usage reports or upgrades; each with its own
// home, set up through its config.xml and spoken to over its REST interface on 127.0.0.1),
// each keeping the sync folder of one of two running programs in step. The programs run on
// two X servers, so that a copy made on one is captured by that one only; it must appear in
// the other's history.
#include "SyncPrograms.h"
#include "testmain/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

using qvsync::Program;
using qvsync::SecondDisplay;

// Three minutes, used for both waits that need files to travel through the two instances; the wait
// for the local capture has 30 s.
constexpr int kReplicationTimeoutMs = 180000;

// A port nobody listens on, and none handed out before: the system may give a port it
// just let go of again, and two instances on one port leave one of them without its API.
quint16 freePort()
{
    // Kept for the whole process, so the four ports of the two instances (two for each constructor
    // call) all differ.
    static QSet<quint16> given;
    for (;;) {
        // Port 0 lets the system choose. The server closes when s leaves scope, at the return or
        // before another round, so Syncthing can bind the port later.
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        const quint16 port = s.serverPort();
        if (!given.contains(port)) {
            given.insert(port);
            return port;
        }
    }
}

// One Syncthing instance with a home of its own, replicating one folder with its peer.
class Syncthing {
public:
    // Prepares the home and learns the device id, but starts no replication. A failed generate
    // leaves id_ empty, which the test checks before anything else uses it.
    Syncthing(const QString &home, const QString &folder) : home_(home), folder_(folder), listen_(freePort()), gui_(freePort())
    {
        QDir().mkpath(home_);
        // Syncthing stops syncing a folder whose .stfolder marker is missing. mkpath also creates
        // the sync folder itself on the way.
        QDir().mkpath(folder_ + QStringLiteral("/.stfolder"));
        // Id128 gives 32 hex digits without braces or dashes, so the key needs no escaping in the
        // XML or in the request header.
        apiKey_ = QUuid::createUuid().toString(QUuid::Id128);
        QProcess gen;
        // The id belongs to the certificate that generate puts in this home, so serve must later
        // run on the same home to have the id read here.
        gen.start(QStringLiteral("syncthing"), {QStringLiteral("generate"), QStringLiteral("--home=") + home_,
                                                QStringLiteral("--no-default-folder"), QStringLiteral("--skip-port-probing")});
        gen.waitForFinished(60000);
        // The id line is searched for in both output streams, so it does not matter which one
        // carries it.
        const QString out = QString::fromUtf8(gen.readAllStandardOutput() + gen.readAllStandardError());
        const auto m = QRegularExpression(QStringLiteral("Device ID: ([A-Z0-9-]+)")).match(out);
        id_ = m.hasMatch() ? m.captured(1) : QString();
    }
    ~Syncthing() { stop(); }

    QString id() const { return id_; }
    quint16 listenPort() const { return listen_; }

    // Replaces the config.xml that generate wrote, so it has to run before start(). The folder
    // lists both device ids, and each device entry carries the port that instance listens on.
    void configure(const Syncthing &peer)
    {
        auto device = [](const QString &id, const QString &name, quint16 port) {
            return QStringLiteral("    <device id=\"%1\" name=\"%2\" compression=\"metadata\" introducer=\"false\">\n"
                                  "        <address>tcp://127.0.0.1:%3</address>\n        <autoAcceptFolders>false</autoAcceptFolders>\n"
                                  "    </device>\n")
                .arg(id, name)
                .arg(port);
        };
        // Each arg() chain binds tighter than +, so it fills only its own literal and %1 can mean
        // the folder path here and the GUI port further down. The bare % of minDiskFree has no
        // digit after it, so arg() leaves it alone. The 5 s rescan, 1 s watcher delay and 1 s
        // reconnection interval keep the waits of the test short.
        const QString xml =
            QStringLiteral("<configuration version=\"36\">\n"
                           "    <folder id=\"quorvella\" label=\"quorvella\" path=\"%1\" type=\"sendreceive\" rescanIntervalS=\"5\" "
                           "fsWatcherEnabled=\"true\" fsWatcherDelayS=\"1\" ignorePerms=\"false\" autoNormalize=\"true\">\n"
                           "        <filesystemType>basic</filesystemType>\n"
                           "        <device id=\"%2\"></device>\n        <device id=\"%3\"></device>\n"
                           "        <minDiskFree unit=\"%\">0</minDiskFree>\n"
                           "    </folder>\n")
                .arg(folder_, id_, peer.id_)
            + device(id_, QStringLiteral("self"), listen_) + device(peer.id_, QStringLiteral("peer"), peer.listen_)
            + QStringLiteral("    <gui enabled=\"true\" tls=\"false\" debugging=\"false\">\n"
                             "        <address>127.0.0.1:%1</address>\n        <apikey>%2</apikey>\n    </gui>\n"
                             "    <options>\n"
                             "        <listenAddress>tcp://127.0.0.1:%3</listenAddress>\n"
                             "        <globalAnnounceEnabled>false</globalAnnounceEnabled>\n"
                             "        <localAnnounceEnabled>false</localAnnounceEnabled>\n"
                             "        <relaysEnabled>false</relaysEnabled>\n"
                             "        <natEnabled>false</natEnabled>\n"
                             "        <urAccepted>-1</urAccepted>\n"
                             "        <autoUpgradeIntervalH>0</autoUpgradeIntervalH>\n"
                             "        <startBrowser>false</startBrowser>\n"
                             "        <crashReportingEnabled>false</crashReportingEnabled>\n"
                             "        <reconnectionIntervalS>1</reconnectionIntervalS>\n"
                             "        <setLowPriority>false</setLowPriority>\n"
                             "    </options>\n"
                             "</configuration>\n")
                  .arg(gui_)
                  .arg(apiKey_)
                  .arg(listen_);
        QFile f(home_ + QStringLiteral("/config.xml"));
        // ASSERT_TRUE needs a function that returns void, and on failure it leaves only this
        // method. The file is flushed and closed when f goes out of scope, before start() can read
        // it.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(xml.toUtf8());
    }

    void start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("STNOUPGRADE"), QStringLiteral("1"));
        env.insert(QStringLiteral("STNORESTART"), QStringLiteral("1"));
        env.insert(QStringLiteral("STNODEFAULTFOLDER"), QStringLiteral("1"));
        p_.setProcessEnvironment(env);
        // With the channels merged, error output lands in the log file too, where log() finds it;
        // nothing is left to read from the process itself.
        p_.setProcessChannelMode(QProcess::MergedChannels);
        p_.setStandardOutputFile(home_ + QStringLiteral("/syncthing.log"));
        p_.start(QStringLiteral("syncthing"), {QStringLiteral("serve"), QStringLiteral("--home=") + home_, QStringLiteral("--no-browser"),
                                               QStringLiteral("--no-restart"), QStringLiteral("--no-upgrade")});
        // This proves only that the process exists. Its REST interface may not answer yet, which
        // connectedTo() reports as false, so the test polls.
        ASSERT_TRUE(p_.waitForStarted(30000));
    }

    // A REST call on 127.0.0.1; the body, or nothing on failure.
    std::optional<QByteArray> rest(const QString &path, bool post = false)
    {
        QNetworkAccessManager nam;
        QNetworkRequest req(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(gui_).arg(path)));
        req.setRawHeader("X-API-Key", apiKey_.toLatin1());
        // Without a time limit, a server that accepts the request and never answers would keep
        // loop.exec() from returning.
        req.setTransferTimeout(5000);
        QNetworkReply *reply = post ? nam.post(req, QByteArray()) : nam.get(req);
        // The local event loop turns the asynchronous request into a blocking call; finished is
        // emitted for errors as well, so both outcomes end it.
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const bool ok = reply->error() == QNetworkReply::NoError;
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        return ok ? std::optional<QByteArray>(body) : std::nullopt;
    }
    bool connectedTo(const Syncthing &peer)
    {
        const auto body = rest(QStringLiteral("/rest/system/connections"));
        if (!body)
            return false;
        // Missing keys and malformed JSON become empty objects, and toBool() then gives false, so
        // an unknown peer counts as not connected.
        const QJsonObject c = QJsonDocument::fromJson(*body).object().value(QStringLiteral("connections")).toObject();
        return c.value(peer.id_).toObject().value(QStringLiteral("connected")).toBool();
    }
    QString log() const
    {
        QFile f(home_ + QStringLiteral("/syncthing.log"));
        // Only the last 4000 bytes, to keep failure messages readable; empty if the log cannot be
        // opened.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll().right(4000)) : QString();
    }
    void stop()
    {
        // Makes stop() harmless for an instance that was never started or has already ended, as
        // the destructor calls it in every case.
        if (p_.state() == QProcess::NotRunning)
            return;
        // The answer is ignored, because the exit of the process is what counts. If it does not
        // come in 20 s, terminate() gets 10 s more, and then kill() follows.
        rest(QStringLiteral("/rest/system/shutdown"), true);
        if (!p_.waitForFinished(20000)) {
            p_.terminate();
            if (!p_.waitForFinished(10000))
                p_.kill();
            p_.waitForFinished(5000);
        }
    }

private:
    QString home_, folder_, id_, apiKey_;
    quint16 listen_, gui_;
    QProcess p_;
};

} // namespace

TEST(SyncthingRoad, ACopyCapturedByOneProgramAppearsInTheOther)
{
    // Started before the setup, so the time printed at the end includes key generation and both
    // program starts.
    QElapsedTimer took;
    took.start();
    // Declared before the instances and programs, so it is destroyed after them and the folders
    // outlast every process using them.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folderA = dir.filePath(QStringLiteral("SyncA")), folderB = dir.filePath(QStringLiteral("SyncB"));
    Syncthing a(dir.filePath(QStringLiteral("st-a")), folderA), b(dir.filePath(QStringLiteral("st-b")), folderB);
    ASSERT_FALSE(a.id().isEmpty());
    ASSERT_FALSE(b.id().isEmpty());
    // Each file names the other side's id and port, so both objects must exist before either is
    // configured.
    a.configure(b);
    b.configure(a);
    a.start();
    b.start();
    // Each instance reports its own view of the link, so both are asked.
    ASSERT_TRUE(qvtest::waitUntil([&] { return a.connectedTo(b) && b.connectedTo(a); }, 90000))
        << a.log().toStdString() << b.log().toStdString();

    // Declared before the programs, so the second X server outlives the one that runs on it.
    SecondDisplay second;
    ASSERT_FALSE(second.display().isEmpty());
    Program one(dir.filePath(QStringLiteral("one")), folderA, QString::fromLocal8Bit(qgetenv("DISPLAY")));
    Program two(dir.filePath(QStringLiteral("two")), folderB, second.display());
    one.start();
    two.start();
    // Each program's device folder reaches the other side.
    auto devices = [](const QString &folder) {
        return QDir(folder + QStringLiteral("/quorvella-sync/v1/devices")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
    };
    // Two means a program's own device folder plus the other's. Seeing it on both sides shows that
    // replication works in both directions before anything is copied.
    ASSERT_TRUE(qvtest::waitUntil([&] { return devices(folderA) == 2 && devices(folderB) == 2; }, kReplicationTimeoutMs))
        << one.log().toStdString() << two.log().toStdString();

    // The fresh id keeps an older history entry from matching.
    const QString text = QStringLiteral("copied on one %1").arg(QUuid::createUuid().toString(QUuid::Id128));
    one.copy(text);
    // Waiting for the local capture first tells a failed capture apart from a failed replication.
    ASSERT_TRUE(qvtest::waitUntil([&] { return one.newestText() == text; }, 30000)) << one.log().toStdString();
    // Kept in a variable and checked with EXPECT, so the time is printed even when the text never
    // arrives.
    const bool arrived = qvtest::waitUntil([&] { return two.newestText() == text; }, kReplicationTimeoutMs);
    EXPECT_TRUE(arrived) << "one:\n"
                         << one.log().toStdString() << "\ntwo:\n"
                         << two.log().toStdString() << "\nsyncthing a:\n"
                         << a.log().toStdString() << "\nsyncthing b:\n"
                         << b.log().toStdString();
    std::fprintf(stderr, "[SyncthingRoad] end to end in %.1f s\n", double(took.elapsed()) / 1000.0);
}
