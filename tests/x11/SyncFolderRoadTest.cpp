// Two real programs on one sync folder (two X servers, two data folders), and another
// computer that is broken or hostile, played by files written into the folder by hand or
// by a copied data folder. What the user meets: "quorvella get N" after copies, the
// folder's files after "quorvella clear", copies that cross both ways.
#include "SyncPrograms.h"
#include "testmain/TestSupport.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>

#include <gtest/gtest.h>

using qvsync::Program;
using qvsync::SecondDisplay;

namespace {

constexpr int kSyncTimeoutMs = 60000;

QString uuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

QString base(const QString &folder) { return folder + QStringLiteral("/quorvella-sync/v1"); }

int deviceFolders(const QString &folder)
{
    return int(QDir(base(folder) + QStringLiteral("/devices")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Files under the folder that hold the text, relative to it.
QStringList filesHolding(const QString &folder, const QString &text)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text.toUtf8()))
            out << QDir(folder).relativeFilePath(f.fileName());
    }
    return out;
}

bool copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(file);
        QDir().mkpath(QFileInfo(target).path());
        if (!QFile::copy(file, target))
            return false;
    }
    return true;
}

// Another computer whose clock is wrong: text copies dated `copied`, written into the
// folder the way a replication engine delivers a device folder (whole, by a rename).
void plantDevice(const QString &folder, const QStringList &texts, const QDateTime &copied)
{
    const QString device = uuid();
    const QString staging = folder + QStringLiteral("/.staging-") + device;
    QDir().mkpath(staging + QStringLiteral("/changes"));
    const QString date = copied.toUTC().toString(Qt::ISODateWithMs);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QJsonArray changes;
    int counter = 0;
    for (const QString &text : texts) {
        const QString item = uuid(), content = uuid();
        const QByteArray bytes = text.toUtf8();
        const QString name = content + QStringLiteral(".public.utf8-plain-text");
        QFile f(base(folder) + QStringLiteral("/contents/") + name);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
        f.close();
        changes.append(QJsonObject{{QStringLiteral("entity"), QStringLiteral("HistoryItem")},
                                   {QStringLiteral("id"), item},
                                   {QStringLiteral("op"), QStringLiteral("put")},
                                   {QStringLiteral("at"), QStringLiteral("%1:%2").arg(now).arg(counter++)},
                                   {QStringLiteral("fields"), QJsonObject{{QStringLiteral("title"), text},
                                                                          {QStringLiteral("numberOfCopies"), 1},
                                                                          {QStringLiteral("firstCopiedAt"), date},
                                                                          {QStringLiteral("lastCopiedAt"), date}}}});
        changes.append(QJsonObject{
            {QStringLiteral("entity"), QStringLiteral("HistoryItemContent")},
            {QStringLiteral("id"), content},
            {QStringLiteral("op"), QStringLiteral("put")},
            {QStringLiteral("at"), QStringLiteral("%1:%2").arg(now).arg(counter++)},
            {QStringLiteral("fields"),
             QJsonObject{{QStringLiteral("type"), QStringLiteral("public.utf8-plain-text")},
                         {QStringLiteral("item"), item},
                         {QStringLiteral("fileName"), name},
                         {QStringLiteral("fileSize"), double(bytes.size())},
                         {QStringLiteral("fileSha256"), QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())}}}});
    }
    QFile set(staging + QStringLiteral("/changes/00000000000000000001.json"));
    ASSERT_TRUE(set.open(QIODevice::WriteOnly));
    set.write(QJsonDocument(QJsonObject{{QStringLiteral("device"), device}, {QStringLiteral("seq"), 1}, {QStringLiteral("changes"), changes}})
                  .toJson(QJsonDocument::Compact));
    set.close();
    ASSERT_TRUE(QDir().rename(staging, base(folder) + QStringLiteral("/devices/") + device));
}

// Two programs on one folder, A on the session's display and B on one of its own.
struct SyncFolderRoad : ::testing::Test {
    void start(const QString &settingsA = {}, const QString &settingsB = {})
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.filePath(QStringLiteral("Sync"));
        QDir().mkpath(folder);
        ASSERT_FALSE(second.display().isEmpty());
        a = std::make_unique<Program>(dir.filePath(QStringLiteral("a")), folder, QString::fromLocal8Bit(qgetenv("DISPLAY")), settingsA);
        b = std::make_unique<Program>(dir.filePath(QStringLiteral("b")), folder, second.display(), settingsB);
        a->start();
        b->start();
        ASSERT_TRUE(a->waitStarted() && b->waitStarted()) << logs();
        ASSERT_TRUE(qvtest::waitUntil([&] { return deviceFolders(folder) == 2; }, kSyncTimeoutMs)) << logs();
    }
    std::string logs() const
    {
        return ("a:\n" + (a ? a->log() : QString()) + "\nb:\n" + (b ? b->log() : QString())).toStdString();
    }
    // Copies on one program and waits until it is its newest item.
    void copyOn(Program &p, const QString &text)
    {
        p.copy(text);
        ASSERT_TRUE(qvtest::waitUntil([&] { return p.newestText() == text; }, 20000)) << logs();
    }

    QTemporaryDir dir;
    QString folder;
    SecondDisplay second;
    std::unique_ptr<Program> a, b;
};

} // namespace

TEST_F(SyncFolderRoad, CopyDatesInTheFutureFromAnotherComputerNeverOutrankFreshCopies)
{
    start({}, QStringLiteral("storageUnlimited=false\nhistorySize=20\n"));
    const QString tag = uuid().left(8);
    copyOn(*b, QStringLiteral("b before %1").arg(tag));
    QStringList future;
    for (int i = 0; i < 25; ++i)
        future << QStringLiteral("dated 2099 #%1 %2").arg(i).arg(tag);
    plantDevice(folder, future, QDateTime(QDate(2099, 6, 1), QTime(12, 0), Qt::UTC));
    // Both take the planted items in before the fresh copies: an import is dated at its own
    // time, so one that came after a fresh copy would rightly rank above it.
    ASSERT_TRUE(qvtest::waitUntil([&] {
        return b->newestText().startsWith(QLatin1String("dated 2099")) && a->newestText().startsWith(QLatin1String("dated 2099"));
    }, kSyncTimeoutMs)) << logs();

    // Copies made after the import are the newest, stay the newest and are kept.
    QStringList fresh;
    for (int i = 1; i <= 3; ++i) {
        fresh.prepend(QStringLiteral("fresh on b %1 %2").arg(i).arg(tag));
        copyOn(*b, fresh.first());
    }
    // The history's size limit (20) has its turn within its 30 s period: it removes items
    // from outside, neither the fresh copies nor the one made before the import.
    auto dated = [&] { return b->texts(60).filter(QStringLiteral("dated 2099")).size(); };
    EXPECT_TRUE(qvtest::waitUntil([&] { return dated() < 25; }, kSyncTimeoutMs)) << b->texts(60).join(QLatin1Char('|')).toStdString() << logs();
    EXPECT_EQ(b->texts(3), fresh) << b->texts(30).join(QLatin1Char('|')).toStdString() << logs();
    EXPECT_TRUE(b->texts(60).contains(QStringLiteral("b before %1").arg(tag))) << b->texts(60).join(QLatin1Char('|')).toStdString() << logs();
    // The other program takes them in, newest first, above the items dated 2099.
    EXPECT_TRUE(qvtest::waitUntil([&] { return a->texts(3) == fresh; }, kSyncTimeoutMs)) << a->texts(5).join(QLatin1Char('|')).toStdString() << logs();
}

TEST_F(SyncFolderRoad, AClearLeavesNoCopiedTextInTheSyncFolder)
{
    start(QStringLiteral("suppressClearAlert=true\n"));
    const QString secret = QStringLiteral("secret-") + uuid();
    const QStringList onA{secret + QStringLiteral(" a1"), secret + QStringLiteral(" a2")};
    const QStringList onB{secret + QStringLiteral(" b1"), secret + QStringLiteral(" b2")};
    for (const QString &t : onA)
        copyOn(*a, t);
    for (const QString &t : onB)
        copyOn(*b, t);
    // Each holds the other's copies (any four items would not do: a new profile starts with
    // welcome items).
    auto holdsAll = [&](const Program &p) {
        const QStringList newest = p.texts(10);
        return std::all_of(onA.begin(), onA.end(), [&](const QString &t) { return newest.contains(t); })
               && std::all_of(onB.begin(), onB.end(), [&](const QString &t) { return newest.contains(t); });
    };
    ASSERT_TRUE(qvtest::waitUntil([&] { return holdsAll(*a) && holdsAll(*b); }, kSyncTimeoutMs))
        << a->texts(10).join(QLatin1Char('|')).toStdString() << "\n" << b->texts(10).join(QLatin1Char('|')).toStdString() << logs();
    ASSERT_FALSE(filesHolding(folder, secret).isEmpty());

    a->run({QStringLiteral("clear")});
    ASSERT_TRUE(qvtest::waitUntil([&] { return a->newestText().isEmpty() && b->newestText().isEmpty(); }, kSyncTimeoutMs)) << logs();
    // Within a few passes, nothing of the copied text is left in either device's files.
    EXPECT_TRUE(qvtest::waitUntil([&] { return filesHolding(folder, secret).isEmpty(); }, 20000))
        << filesHolding(folder, secret).join(QLatin1Char('\n')).toStdString();

    // And the two go on syncing.
    const QString after = QStringLiteral("after the clear ") + uuid();
    copyOn(*b, after);
    EXPECT_TRUE(qvtest::waitUntil([&] { return a->newestText() == after; }, kSyncTimeoutMs)) << logs();
}

TEST_F(SyncFolderRoad, ACopiedDataFolderGetsANewDeviceIdAndSyncsWithTheOriginal)
{
    ASSERT_TRUE(dir.isValid());
    folder = dir.filePath(QStringLiteral("Sync"));
    QDir().mkpath(folder);
    a = std::make_unique<Program>(dir.filePath(QStringLiteral("a")), folder, QString::fromLocal8Bit(qgetenv("DISPLAY")));
    a->start();
    ASSERT_TRUE(a->waitStarted()) << logs();
    const QString before = QStringLiteral("before the copy ") + uuid();
    copyOn(*a, before);
    ASSERT_TRUE(qvtest::waitUntil([&] { return !filesHolding(base(folder) + QStringLiteral("/devices"), before).isEmpty(); }, kSyncTimeoutMs))
        << logs();
    a->stop();
    // The data folder restored on a second computer, whose profile has seen its welcome
    // items already: the newest item it holds is the copy made before.
    b = std::make_unique<Program>(dir.filePath(QStringLiteral("b")), folder, second.display(), QStringLiteral("firstlaunched=true\n"));
    ASSERT_TRUE(copyTree(a->dataFolder(), b->dataFolder()));
    a->start();
    b->start();
    ASSERT_TRUE(a->waitStarted() && b->waitStarted()) << logs();
    // One "get" a look: a look through every welcome item took several program runs, each
    // a round trip to the starting program, and a busy machine could spend the whole wait
    // on a few looks.
    ASSERT_TRUE(qvtest::waitUntil([&] { return b->newestText() == before; }, 20000)) << logs();

    const QString first = QStringLiteral("copied on the first computer ") + uuid();
    copyOn(*a, first);
    const QString onSecond = QStringLiteral("copied on the second computer ") + uuid();
    copyOn(*b, onSecond);
    EXPECT_TRUE(qvtest::waitUntil([&] { return b->texts(3).contains(first); }, kSyncTimeoutMs)) << logs();
    EXPECT_TRUE(qvtest::waitUntil([&] { return a->texts(3).contains(onSecond); }, kSyncTimeoutMs)) << logs();
    EXPECT_EQ(deviceFolders(folder), 2);
    EXPECT_EQ(a->log().count(QLatin1String("this store is now device")) + b->log().count(QLatin1String("this store is now device")), 1) << logs();
}

TEST_F(SyncFolderRoad, CopiesOfASetRemovedFromTheFolderReachTheOtherComputerWithoutAWait)
{
    start();
    // B is away while A writes the set that is then removed from the folder (by hand, or by
    // a replication told of a delete elsewhere), and A restarts before B is back.
    b->stop();
    const QString tag = uuid().left(8);
    QStringList lost;
    for (int i = 1; i <= 3; ++i) {
        lost << QStringLiteral("in the removed set #%1 %2").arg(i).arg(tag);
        copyOn(*a, lost.last());
    }
    const QString devices = base(folder) + QStringLiteral("/devices");
    ASSERT_TRUE(qvtest::waitUntil([&] {
        return std::all_of(lost.begin(), lost.end(), [&](const QString &t) { return !filesHolding(devices, t).isEmpty(); });
    }, kSyncTimeoutMs)) << logs();
    a->stop();
    QStringList removed;
    for (const QString &t : lost)
        for (const QString &file : filesHolding(devices, t))
            if (!removed.contains(file))
                removed << file;
    for (const QString &file : removed)
        ASSERT_TRUE(QFile::remove(devices + QLatin1Char('/') + file)) << file.toStdString();

    a->start();
    ASSERT_TRUE(a->waitStarted()) << logs();
    b->start();
    ASSERT_TRUE(b->waitStarted()) << logs();
    const QString after = QStringLiteral("copied after the loss ") + tag;
    copyOn(*a, after);
    // Everything within the sync timeout: nothing waits 10 minutes at a gap.
    auto holdsAll = [&] {
        const QStringList newest = b->texts(10);
        return newest.contains(after) && std::all_of(lost.begin(), lost.end(), [&](const QString &t) { return newest.contains(t); });
    };
    EXPECT_TRUE(qvtest::waitUntil(holdsAll, kSyncTimeoutMs))
        << "removed " << removed.join(QLatin1Char(' ')).toStdString() << "\n" << b->texts(10).join(QLatin1Char('|')).toStdString() << logs();
    EXPECT_TRUE(a->log().contains(QLatin1String("that this store wrote"))) << logs();
    EXPECT_FALSE(b->log().contains(QLatin1String("did not arrive")));
    EXPECT_EQ(deviceFolders(folder), 2);
}
