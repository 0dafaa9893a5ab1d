// SIGTERM, as a session sends it at logout, while the program's long work runs: the
// start-up repair over tens of thousands of left-over content files, a backup of a large
// history, the deletes of a large clear going out to the sync folder. The real program
// ends at once with status 0, and every item it showed is still there (what a clear
// deleted is said deleted in the sync folder once the next start is through).
#include "ShellProcess.h"

#include "history/HistoryItems.h"
#include "store/ContentFileName.h"
#include "store/CoreDataManager.h"
#include "store/SqliteDatabase.h"
#include "store/SyncManager.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace qvshell;

const QStringList kShownTexts{QStringLiteral("first copy"), QStringLiteral("second copy"), QStringLiteral("third copy")};

QString dataFolder(const Shell &shell)
{
    return QFileInfo(shell.storePath()).path();
}

QString contentFolder(const Shell &shell)
{
    return dataFolder(shell) + QStringLiteral("/PrivateData/HistoryItemContents");
}

// The items the user saw, made through the store as the program makes them.
void seedShownItems(const Shell &shell)
{
    qv::SyncManager sync;
    qv::CoreDataManager::Options o;
    o.storePath = shell.storePath();
    o.uiTesting = false;
    o.syncManager = &sync;
    qv::CoreDataManager store(o);
    ASSERT_TRUE(store.viewContext());
    for (const QString &text : kShownTexts)
        qv::HistoryItems::insertNew(*store.viewContext(), {{QStringLiteral("public.utf8-plain-text"), text.toUtf8()}},
                                    QStringLiteral("org.example.editor"));
    ASSERT_TRUE(store.saveViewContext(QStringLiteral("test")));
    store.waitForHistoryProcessing();
    store.closeStore();
}

// What each item of a long history holds: a picture (its file is the caller's to write
// under the name "<persistentId>.public.png"), or a short text its summary holds whole.
enum class LongContent { Picture, Text };

// A long history written straight into the store in one transaction: `count` items a day
// old and older, titled `title` and their number, item i's content with the persistent id
// "%08X-1111-4000-8000-%012X" of i.
void seedLongHistory(const Shell &shell, int count, const QByteArray &title, LongContent content)
{
    qv::StoreError error;
    auto db = qv::SqliteDatabase::open(shell.storePath(), false, false, &error);
    ASSERT_TRUE(db) << error.toString().toStdString();
    ASSERT_TRUE(db->begin());
    qv::SqlStatement items = db->prepare(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
        "INSERT INTO HistoryItem(id, application, firstCopiedAt, lastCopiedAt, numberOfCopies, title, persistentId) "
        "SELECT 1000000 + i, 'org.example.seed', ?2 - i * 1000, ?2 - i * 1000, 1, ?3 || i, "
        "printf('%08X-0000-4000-8000-%012X', i, i) FROM n"));
    items.bindInt(1, count);
    items.bindInt(2, QDateTime::currentMSecsSinceEpoch() - 86'400'000);
    items.bindText(3, title);
    ASSERT_TRUE(items.exec()) << db->lastError().toString().toStdString();
    qv::SqlStatement contents = db->prepare(
        content == LongContent::Picture
            ? QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                             "INSERT INTO HistoryItemContent(id, type, persistentId, isMetadataFull, item_id) "
                             "SELECT 1000000 + i, 'public.png', printf('%08X-1111-4000-8000-%012X', i, i), 0, 1000000 + i FROM n")
            : QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                             "INSERT INTO HistoryItemContent(id, type, persistentId, isMetadataFull, metadata, item_id) "
                             "SELECT 1000000 + i, 'public.utf8-plain-text', printf('%08X-1111-4000-8000-%012X', i, i), 1, "
                             "?2 || i, 1000000 + i FROM n"));
    contents.bindInt(1, count);
    if (content == LongContent::Text)
        contents.bindText(2, title);
    ASSERT_TRUE(contents.exec()) << db->lastError().toString().toStdString();
    ASSERT_TRUE(db->commit());
}

// Content files dated an hour ago, written plainly (a flush each would make the fixture
// slower than the test). Each thousand names are links of one file: tens of thousands of
// files of their own each get a block of the disk once written back, and freeing those
// blocks when the profile goes took one to two minutes on a disk that others keep busy
// (the test ran into its time limit there). The program sees a regular file of its own
// under every name, and removes names one by one as it would remove files.
void writeContentFiles(const QString &folder, const QStringList &names)
{
    constexpr qsizetype kNamesPerFile = 1000;
    ASSERT_TRUE(QDir().mkpath(folder));
    const timespec anHourAgo[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    QByteArray first;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + names.at(i));
        if (i % kNamesPerFile != 0) {
            ASSERT_EQ(::link(first.constData(), path.constData()), 0) << names.at(i).toStdString();
            continue;
        }
        first = path;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << names.at(i).toStdString();
        ASSERT_EQ(::write(fd, "content bytes", 13), 13);
        ::futimens(fd, anHourAgo);
        ::close(fd);
    }
}

qint64 filesIn(const QString &folder)
{
    qint64 n = 0;
    if (DIR *d = ::opendir(QFile::encodeName(folder).constData())) {
        while (const dirent *e = ::readdir(d))
            n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

// The texts of the store's items, newest first, read from the file the program left.
QStringList storedTexts(const Shell &shell)
{
    qv::StoreError error;
    auto db = qv::SqliteDatabase::open(shell.storePath(), false, false, &error);
    QStringList out;
    if (!db)
        return out;
    qv::SqlStatement s = db->prepare(QStringLiteral(
        "SELECT c.metadata FROM HistoryItem i JOIN HistoryItemContent c ON c.item_id = i.id "
        "WHERE c.type = 'public.utf8-plain-text' ORDER BY i.lastCopiedAt DESC, i.id DESC"));
    while (s.step())
        out << s.text(0);
    return out;
}

// SIGTERM; the exit status once the program has ended, and how long that took.
std::pair<int, qint64> terminateTimed(Shell &shell)
{
    QElapsedTimer t;
    t.start();
    const int status = shell.terminate();
    return {status, t.elapsed()};
}

} // namespace

// After a start over tens of thousands of left-over content files, the start-up repair is
// removing them: SIGTERM ends the program at once (the repair stops at its next step, the
// next start goes on with the rest) with every item it showed.
TEST(QuitRoad, SigtermDuringTheStartUpRepairEndsTheProgramAtOnceAndKeepsEveryItem)
{
    Shell shell;
    seedShownItems(shell);
    const qint64 named = filesIn(contentFolder(shell));
    constexpr int kLeftOvers = 30000;
    QStringList leftOvers;
    for (int i = 0; i < kLeftOvers; ++i)
        leftOvers << *qv::ContentFileName::make(qv::ContentFileName::newPersistentId(), QStringLiteral("public.png"));
    writeContentFiles(contentFolder(shell), leftOvers);
    ASSERT_EQ(filesIn(contentFolder(shell)), named + kLeftOvers);

    shell.start();
    ASSERT_TRUE(shell.waitFor("services-started"));
    // The repair begins once the start has settled (30 s): files start to go.
    ASSERT_TRUE(qvtest::waitUntil([&] { return filesIn(contentFolder(shell)) < named + kLeftOvers; }, 90000))
        << "the repair never began";
    const QStringList shown = storedTexts(shell);
    for (const QString &text : kShownTexts)
        ASSERT_TRUE(shown.contains(text)) << shown.join(QLatin1Char('|')).toStdString();
    const auto [status, ms] = terminateTimed(shell);
    EXPECT_EQ(status, 0) << shell.errors().constData();
    EXPECT_LT(ms, kEndLimitMs) << "the program ended " << ms << " ms after SIGTERM";
    EXPECT_TRUE(shell.output().contains("[DataHealth] stopped reason=startup")) << shell.output().constData();
    EXPECT_GT(filesIn(contentFolder(shell)), kLeftOvers / 2) << "the repair ran on after SIGTERM";
    EXPECT_EQ(storedTexts(shell), shown);
}

// The start-up backup of a history with tens of thousands of content files is being made:
// SIGTERM ends the program at once without finishing it, leaves nothing that lists as a
// backup, and the next start clears what the stopped backup had made.
TEST(QuitRoad, SigtermDuringABackupEndsTheProgramAtOnceAndLeavesNoHalfBackup)
{
    Shell shell;
    seedShownItems(shell);
    // A long history, written straight into the store and its content folder.
    constexpr int kItems = 20000;
    ASSERT_NO_FATAL_FAILURE(seedLongHistory(shell, kItems, "seeded ", LongContent::Picture));
    QStringList names;
    for (int i = 1; i <= kItems; ++i)
        names << QString::asprintf("%08X-1111-4000-8000-%012X.public.png", i, i);
    writeContentFiles(contentFolder(shell), names);
    const QString automatic = dataFolder(shell) + QStringLiteral("/Backups/Auto");
    auto entries = [&] { return QDir(automatic).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot); };
    auto backups = [&] { return QDir(automatic).entryList(QDir::Dirs | QDir::NoDotAndDotDot); };

    // No automatic backup yet: the start-up check makes one 60 s after the start.
    shell.start();
    ASSERT_TRUE(shell.waitFor("services-started"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return !entries().isEmpty(); }, 120000)) << "no backup began";
    const QStringList shown = storedTexts(shell);
    const qint64 files = filesIn(contentFolder(shell));
    const auto [status, ms] = terminateTimed(shell);
    EXPECT_EQ(status, 0) << shell.errors().constData();
    EXPECT_LT(ms, kEndLimitMs) << "the program ended " << ms << " ms after SIGTERM";
    EXPECT_TRUE(backups().isEmpty()) << "the backup ran to its end after SIGTERM, or one cut short lists as a backup: "
                                     << backups().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(storedTexts(shell), shown);

    // The next start removes what the stopped backup made; the history is all there.
    shell.start();
    ASSERT_TRUE(shell.waitFor("services-started"));
    EXPECT_TRUE(qvtest::waitUntil([&] { return entries().isEmpty(); }, 60000)) << "the stopped backup's folder stays";
    // Every item in its place (the welcome items share one date, so the store's own order
    // is compared rather than which of them the program names first).
    EXPECT_EQ(storedTexts(shell), shown);
    EXPECT_EQ(terminateTimed(shell).first, 0);
    EXPECT_EQ(filesIn(contentFolder(shell)), files);
    EXPECT_EQ(storedTexts(shell), shown);
}

namespace {

// Whether the program's export to its sync folder is through, read in its store: the whole
// store written once, the history read to its last transaction, no set half made and no
// fold of its own files waiting.
bool syncExportThrough(const Shell &shell)
{
    qv::StoreError error;
    auto db = qv::SqliteDatabase::open(shell.storePath(), false, false, &error);
    if (!db)
        return false;
    qv::SqlStatement s = db->prepare(QStringLiteral(
        "SELECT (SELECT instr(value, 'fullEntity') = 0 FROM store_metadata WHERE key = 'sync.export.state') "
        "AND (SELECT CAST(substr(value, 1, instr(value, ':') - 1) AS INTEGER) FROM store_metadata "
        "     WHERE key = 'history_consumer:sync-export') >= (SELECT MAX(token) FROM history_transaction) "
        "AND NOT EXISTS (SELECT 1 FROM store_metadata WHERE key IN ('sync.export.rewrite', 'sync.export.pending'))"));
    return s.step() && s.int64(0) == 1;
}

} // namespace

// A clear of thousands of items with a sync folder set: while its deletes go out to the
// folder, SIGTERM ends the program at once (the export stops between two change sets); the
// next start writes the rest, and the folder then says every item of the clear deleted and
// holds none of their text.
TEST(QuitRoad, SigtermWhileAClearGoesOutToTheSyncFolderEndsAtOnceAndTheNextStartWritesTheRest)
{
    QTemporaryDir syncFolder;
    ASSERT_TRUE(syncFolder.isValid());
    Shell shell(QStringLiteral("suppressClearAlert=true\nisCloudSyncEnabled=true\nisAutoBackupEnabled=false\nsyncFolderPath=%1\n")
                    .arg(syncFolder.path())
                    .toUtf8());
    seedShownItems(shell);
    // A long history of short texts (their summaries hold them whole: no content files).
    constexpr int kItems = 10000;
    ASSERT_NO_FATAL_FAILURE(seedLongHistory(shell, kItems, "cleared text ", LongContent::Text));

    shell.start();
    ASSERT_TRUE(shell.waitFor("services-started", 30000));
    ASSERT_TRUE(qvtest::waitUntil([&] { return syncExportThrough(shell); }, 180000)) << "the first export never ended\n"
                                                                                     << shell.output().constData();
    const auto setsWritten = [&] { return shell.output().count("] change set "); };
    const qsizetype before = setsWritten();
    const Finished cleared = shell.run({QStringLiteral("clear")}, 120000);
    ASSERT_EQ(cleared.exitCode, 0) << cleared.err.constData();
    // SIGTERM once the clear's deletes have begun to go out (a fast machine may have written
    // them all by then: the end must come at once all the same).
    ASSERT_TRUE(qvtest::waitUntil([&] { return setsWritten() > before; }, 60000)) << shell.output().constData();
    const auto [status, ms] = terminateTimed(shell);
    EXPECT_EQ(status, 0) << shell.errors().constData();
    EXPECT_LT(ms, kEndLimitMs) << "the program ended " << ms << " ms after SIGTERM";

    // The next start writes what was left and folds its files.
    shell.start();
    ASSERT_TRUE(shell.waitFor("services-started", 30000));
    ASSERT_TRUE(qvtest::waitUntil([&] { return syncExportThrough(shell); }, 180000)) << "the export never ended\n"
                                                                                     << shell.output().constData();
    const QString devices = syncFolder.filePath(QStringLiteral("quorvella-sync/v1/devices"));
    QSet<QString> deleted;
    QStringList holding;
    QDirIterator it(devices, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        if (bytes.contains("cleared text "))
            holding << f.fileName();
        for (const QJsonValue &c : QJsonDocument::fromJson(bytes).object().value(QStringLiteral("changes")).toArray()) {
            const QJsonObject change = c.toObject();
            if (change.value(QStringLiteral("op")).toString() == QLatin1String("delete")
                && change.value(QStringLiteral("entity")).toString() == QLatin1String("HistoryItem"))
                deleted.insert(change.value(QStringLiteral("id")).toString());
        }
    }
    EXPECT_TRUE(holding.isEmpty()) << holding.join(QLatin1Char('\n')).toStdString();
    int said = 0;
    for (int i = 1; i <= kItems; ++i)
        said += deleted.contains(QString::asprintf("%08X-0000-4000-8000-%012X", i, i)) ? 1 : 0;
    EXPECT_EQ(said, kItems);
    EXPECT_EQ(shell.terminate(), 0);
}
