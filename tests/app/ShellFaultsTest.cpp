// What the shell does when things go wrong: saves that fail, a second clear while the
// first waits for the user, paths in copied content that lead to FIFOs and devices,
// links that try to forge log lines.
#include "ShellFixture.h"

#include "app/Quorvella.h"
#include "app/WindowManager.h"
#include "history/HistoryItems.h"
#include "history/ItemContents.h"
#include "store/ContentFileName.h"
#include "store/ContentFileStorage.h"
#include "store/PersistentContainer.h"
#include "store/SqliteDatabase.h"
#include "testmain/SmallFileSystem.h"
#include "testmain/TestImages.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QUrl>

#include <cstring>

#include <sys/stat.h>

using namespace qv;

namespace {

constexpr char kStoreSubPath[] = "/data/com.pelmoris.quorvella.mac/Storage.sqlite";

// Another connection to the store file that makes the store refuse new items, as a full
// disk or a read-only file would, with a real SQLite error.
class RefusingStore {
public:
    explicit RefusingStore(const QString &path)
    {
        StoreError error;
        db_ = SqliteDatabase::open(path, false, false, &error);
        EXPECT_TRUE(db_) << error.description.toStdString();
    }
    void refuse(bool on)
    {
        ASSERT_TRUE(db_->exec(on ? QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON HistoryItem "
                                                  "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END")
                                 : QStringLiteral("DROP TRIGGER refuse")));
    }

private:
    std::unique_ptr<SqliteDatabase> db_;
};

TEST(ShellFaults, ASaveFailureIsToldOnceUntilASaveGoesThroughAndQuittingWithLostChangesFails)
{
    ShellFixture f;
    f.launch();
    QSignalSpy told(f.delegate.get(), &AppDelegate::userNotified);
    f.addText(QStringLiteral("kept"), 30);
    RefusingStore db(f.profile.path() + QLatin1String(kStoreSubPath));

    db.refuse(true);
    f.addText(QStringLiteral("lost one"), 20);
    f.addText(QStringLiteral("lost two"), 10);
    EXPECT_TRUE(f.delegate->isSaveFailing());
    ASSERT_EQ(told.count(), 1);
    EXPECT_TRUE(told.first().at(0).toString().contains(QLatin1String("cannot save"))) << told.first().at(0).toString().toStdString();
    EXPECT_FALSE(told.first().at(0).toString().contains(QLatin1String("lost one")));

    // A save that goes through ends the failure; the next failure is told again.
    db.refuse(false);
    f.addText(QStringLiteral("saved again"), 5);
    EXPECT_FALSE(f.delegate->isSaveFailing());
    db.refuse(true);
    f.addText(QStringLiteral("lost three"), 1);
    EXPECT_EQ(told.count(), 2);

    f.delegate->applicationWillTerminate();
    EXPECT_EQ(f.delegate->exitStatus(), 1);

    ShellFixture g;
    g.launch();
    g.addText(QStringLiteral("all saved"));
    g.delegate->applicationWillTerminate();
    EXPECT_EQ(g.delegate->exitStatus(), 0);

    // A copy lost to a failed save stays lost when later saves go through.
    ShellFixture h;
    h.launch();
    RefusingStore hdb(h.profile.path() + QLatin1String(kStoreSubPath));
    hdb.refuse(true);
    h.addText(QStringLiteral("lost four"), 2);
    hdb.refuse(false);
    h.addText(QStringLiteral("saved later"), 1);
    EXPECT_FALSE(h.delegate->isSaveFailing());
    h.delegate->applicationWillTerminate();
    EXPECT_EQ(h.delegate->exitStatus(), 1);
}

// A full disk fails saves in the system's words; what they held waits for the next save,
// and once there is room and it goes through nothing is lost: the exit is clean.
TEST(ShellFaults, CopiesThatWaitedForRoomOnAFullDiskAreNotReportedLost)
{
    ShellFixture f;
    f.launch();
    qvtest::SmallFileSystem disk(64 * 1024);
    ASSERT_TRUE(disk.isMounted());
    const QString contents = f.profile.path() + QStringLiteral("/data/com.pelmoris.quorvella.mac/PrivateData/HistoryItemContents");
    QDir(contents).removeRecursively();
    QDir().mkpath(QFileInfo(contents).absolutePath());
    ASSERT_TRUE(QFile::link(disk.path(), contents));
    QSignalSpy failed(f.store.get(), &CoreDataManager::saveFailed);

    f.addText(QString(100 * 1024, QLatin1Char('a')), 20);
    EXPECT_TRUE(f.delegate->isSaveFailing());
    ASSERT_FALSE(failed.isEmpty());
    EXPECT_TRUE(failed.last().at(1).toString().endsWith(QString::fromLocal8Bit(std::strerror(ENOSPC))))
        << failed.last().at(1).toString().toStdString();

    ASSERT_TRUE(disk.resize(1 << 20));
    f.addText(QStringLiteral("room again"), 10);
    EXPECT_FALSE(f.delegate->isSaveFailing());
    EXPECT_EQ(f.itemCount(), 2);
    testing::internal::CaptureStderr();
    f.delegate->applicationWillTerminate();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(f.delegate->exitStatus(), 0);
    EXPECT_EQ(err.find("are lost"), std::string::npos) << err;
}

TEST(ShellFaults, TheTutorialFlagsAreSetOnlyWhenATutorialWasShown)
{
    auto flags = [] {
        return std::pair{UserDefaults::standard().hasStoredValue(QStringLiteral("tutorialShownV1")),
                         UserDefaults::standard().hasStoredValue(QStringLiteral("tutorialShownV2"))};
    };
    {
        ShellFixture f; // no tutorial window exists
        f.launch();
        EXPECT_EQ(flags(), std::pair(false, false));
    }
    ShellFixture g;
    int shown = 0;
    g.launch([&](AppDelegate &d) { d.windows().registerWindow(QLatin1String(WindowManager::kTutorial), [&](const QString &) { ++shown; }); });
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(flags(), std::pair(true, true));
    EXPECT_FALSE(g.delegate->quorvella()->isFirstLaunchOfVersion());
}

TEST(ShellFaults, OnlyOneClearWaitsForTheUserAtATime)
{
    ShellFixture f;
    f.launch();
    f.addText(QStringLiteral("to clear"));
    f.confirmation.defer = true;
    ShellCommands commands({*f.delegate->quendle(), *f.delegate->clipboard(), f.delegate->windows(), {}});
    QList<InstanceReply> first, second;
    commands.handle(InstanceRequest{{QStringLiteral("clear")}, {}}, [&](const InstanceReply &r) { first << r; });
    ASSERT_EQ(first.size(), 1);
    EXPECT_TRUE(first.first().pending); // the caller learns it may wait for the user

    commands.handle(InstanceRequest{{QStringLiteral("clear")}, {}}, [&](const InstanceReply &r) { second << r; });
    ASSERT_EQ(second.size(), 1);
    EXPECT_FALSE(second.first().pending);
    EXPECT_EQ(second.first().exitCode, 1);
    EXPECT_TRUE(second.first().err.contains("already waits")) << second.first().err.constData();
    f.delegate->quendle()->clear(false); // from the menu: no second question either
    EXPECT_EQ(f.confirmation.asked, 1);

    f.confirmation.answer(true);
    ASSERT_TRUE(qvtest::waitUntil([&] { return first.size() == 2; })); // once the clear is through
    EXPECT_EQ(first.last().exitCode, 0);
    EXPECT_EQ(f.itemCount(), 0);
    f.delegate->quendle()->clear(false);
    EXPECT_EQ(f.confirmation.asked, 2);
}

// A copy may name any path (a remote JPEG copy names its file): get never opens one that
// is not a regular file within the cap, and never blocks on it.
TEST(ShellFaults, GetOpensOnlyRegularFilesThatACopyNamesWithinTheCap)
{
    ShellFixture f;
    f.launch();
    const QString dir = f.profile.path();
    const QString fifo = dir + QStringLiteral("/fifo.jpeg");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = dir + QStringLiteral("/zero.jpeg");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    const QString huge = dir + QStringLiteral("/huge.jpeg");
    {
        QFile file(huge); // sparse: large on paper only
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(ItemContents::kMaxNamedImageFileBytes + 1));
    }
    const QString photo = dir + QStringLiteral("/photo.jpeg");
    {
        QFile file(photo);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(qvtest::solidImageBytes(6, 5, Qt::green, "JPEG"));
    }

    const struct {
        QString path;
        int exitCode;
    } cases[] = {{fifo, 1}, {zero, 1}, {huge, 1}, {photo, 0}};
    for (const auto &c : cases) {
        f.addText(QStringLiteral("placeholder"), 100); // keeps positions apart
        HistoryItems::insertNew(*f.view(),
                                QList<QPair<QString, QByteArray>>{{QStringLiteral("com.apple.is-remote-clipboard"), QByteArray("1")},
                                                                  {QStringLiteral("public.file-url"), QUrl::fromLocalFile(c.path).toEncoded()}},
                                std::nullopt);
        f.store->saveViewContext(QStringLiteral("view-context-save"));
        const InstanceReply r = command(f, {QStringLiteral("get"), QStringLiteral("1"), QStringLiteral("--image"), QStringLiteral("out.png")});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.path.toStdString() << r.err.constData();
        if (c.exitCode == 0) {
            EXPECT_EQ(QImage::fromData(r.out, "PNG").size(), QSize(6, 5));
        }
    }
}

TEST(ShellFaults, ASettingsLinkIsPrintedEncodedAndCut)
{
    ShellFixture f;
    f.launch();
    testing::internal::CaptureStdout();
    command(f, {QStringLiteral("qv://settings/general%0A[StartupMetrics]%20terminated%1B[31m")});
    command(f, {QStringLiteral("qv://settings/") + QString(100000, QLatin1Char('p'))});
    const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_FALSE(out.contains(QLatin1String("\n[StartupMetrics]"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QChar(0x1b)));
    EXPECT_TRUE(out.contains(QLatin1String("open url qv://settings/general%250A%5BStartupMetrics%5D%2520terminated%251B%5B31m"))) << out.toStdString();
    // The link's own lines are cut (other lines, such as the data-health summary, are long by design).
    for (const QString &line : out.split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("qv://settings/"))) {
            EXPECT_LT(line.size(), 200) << line.left(200).toStdString();
        }
    }
}

// A store edited by hand: items whose copy time is text. A new copy is still item 1.
TEST(ShellFaults, ANewCopyIsTheNewestItemAlsoBesideCopyTimesThatAreNoTimes)
{
    ShellFixture f;
    const QString path = f.profile.path() + QLatin1String(kStoreSubPath);
    {
        PersistentContainer::Options o;
        o.storePath = path;
        PersistentContainer seed(o);
        StoreError err;
        ASSERT_TRUE(seed.loadPersistentStores(&err)) << err.toString().toStdString();
        for (const char *text : {"edited one", "edited two", "sound one"}) {
            HistoryItem *item = HistoryItems::insertNew(*seed.viewContext(), QList<QPair<QString, QByteArray>>{{QStringLiteral("public.utf8-plain-text"), text}},
                                                        std::nullopt);
            item->setLastCopiedAt(QDateTime::currentDateTimeUtc().addSecs(-60));
        }
        ASSERT_TRUE(seed.viewContext()->save(QStringLiteral("seed")).saved);
        seed.close();
        auto db = SqliteDatabase::open(path, false, false, &err);
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->exec(QStringLiteral("UPDATE HistoryItem SET lastCopiedAt = 'garbage' WHERE title LIKE 'edited%'")));
    }
    f.launch();
    f.frontmost.activate(QStringLiteral("org.example.editor"), QStringLiteral("Editor"));
    f.pasteboard.simulateCopy(QList<PasteboardContent>{{QStringLiteral("public.utf8-plain-text"), QByteArray("a new copy")}});
    f.delegate->clipboard()->checkForChangesInPasteboard();
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.itemCount() == 4; }));
    EXPECT_EQ(command(f, {QStringLiteral("get"), QStringLiteral("1")}).out, "a new copy");
}

// Files no row names, left over from an earlier run `secondsAgo` ago.
QStringList leaveOverFiles(int count, int secondsAgo = 3600)
{
    const ContentFileStorage files;
    QStringList names;
    for (int i = 0; i < count; ++i) {
        names << *ContentFileName::make(ContentFileName::newPersistentId(), QStringLiteral("public.file-url"));
        EXPECT_EQ(files.write(names.last(), "file:///home/someone/private.txt"), ContentFileStorage::WriteOutcome::written);
        QFile old(files.pathFor(names.last()));
        EXPECT_TRUE(old.open(QIODevice::ReadWrite));
        EXPECT_TRUE(old.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime));
    }
    return names;
}

// The start-up repair goes over the content files on a worker. Whoever takes the shell down
// may take the store down right after it (as every test does): the repair has ended by
// the time the shell is gone.
TEST(ShellFaults, TheStartupRepairHasEndedOnceTheShellIsGone)
{
    ShellFixture f;
    constexpr int kLeftOvers = 400; // enough for the repair to take a while
    leaveOverFiles(kLeftOvers);
    testing::internal::CaptureStdout();
    f.launch();
    f.scheduler->advance(AppDelegate::kStartupRepairDelay);
    f.delegate.reset();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[DataHealth] reason=startup "), std::string::npos) << out;
    EXPECT_NE(out.find(" orphanFiles=400 "), std::string::npos) << out;
}

// The repair reads every file's name and every content row: it stays out of the start and
// runs once the start has settled; a run that ends before that leaves it to the next one.
TEST(ShellFaults, TheStartupRepairWaitsUntilTheStartHasSettled)
{
    ShellFixture f;
    const QStringList leftOvers = leaveOverFiles(3);
    const ContentFileStorage files;
    testing::internal::CaptureStdout();
    f.launch();
    f.scheduler->advance(AppDelegate::kStartupRepairDelay - std::chrono::milliseconds(1));
    f.delegate.reset();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("[DataHealth] reason=startup "), std::string::npos) << out;
    for (const QString &name : leftOvers)
        EXPECT_TRUE(files.exists(name));

    testing::internal::CaptureStdout();
    f.launch();
    f.scheduler->advance(AppDelegate::kStartupRepairDelay);
    f.delegate.reset();
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" orphanFiles=3 "), std::string::npos) << out;
    for (const QString &name : leftOvers)
        EXPECT_FALSE(files.exists(name));
}

// Files an earlier run left a moment before this one started are removed by this start's
// repair: those of a run killed while it wrote a long file list's files ahead of their rows,
// and those of a store file deleted by hand (its rows gone with it). A file this run wrote
// without a row, as a copy under way does, is left alone.
TEST(ShellFaults, TheStartupRepairRemovesFilesAnEarlierRunLeftAMomentAgo)
{
    for (const bool storeDeleted : {false, true}) {
        SCOPED_TRACE(storeDeleted ? "a store file deleted by hand" : "a run killed while it wrote a file list");
        ShellFixture f;
        const ContentFileStorage files;
        QStringList leftOvers;
        if (storeDeleted) {
            f.launch();
            QList<PasteboardItem> fileList;
            for (int i = 0; i < 3; ++i)
                fileList.append(PasteboardItem{{{QStringLiteral("public.file-url"), "file:///home/someone/" + QByteArray::number(i)}}});
            f.pasteboard.simulateCopy(fileList);
            f.delegate->clipboard()->checkForChangesInPasteboard();
            ASSERT_TRUE(qvtest::waitUntil([&] { return f.itemCount() == 1; }));
            f.delegate->applicationWillTerminate();
            f.delegate.reset();
            leftOvers = QDir(files.directory()).entryList(QDir::Files);
            ASSERT_EQ(leftOvers.size(), 3);
            f.store->waitForHistoryProcessing();
            f.store.reset();
            for (const char *suffix : {"", "-wal", "-shm"})
                QFile::remove(f.storePath + QLatin1String(suffix));
            f.openStore();
        } else {
            leftOvers = leaveOverFiles(3, 0);
        }
        testing::internal::CaptureStdout();
        f.launch();
        const QStringList ours = leaveOverFiles(1, 0); // this run's, on its way to a row
        f.scheduler->advance(AppDelegate::kStartupRepairDelay);
        f.delegate.reset();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(" orphanFiles=3 "), std::string::npos) << out;
        for (const QString &name : leftOvers)
            EXPECT_FALSE(files.exists(name)) << name.toStdString();
        EXPECT_TRUE(files.exists(ours.first()));
    }
}

} // namespace
