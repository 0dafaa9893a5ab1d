/*
 * These tests drive the loading of the persistent store, first through CoreDataManager and then
 * through PersistentContainer and raw SQL. The manager tests build a fixture over a private
 * profile, attach signal spies and a capture of the standard output, and trigger the load with the
 * first viewContext call, so spies and defaults have to be in place before it. The copy time tests
 * work in stages on one file: a seed container creates and closes it, a separate SQLite connection
 * writes values the model's setters would not take, and then a new load or a direct repair call
 * has to put them right.
 */
#include "ManagerFixture.h"

#include "foundation/ValueTransformer.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cmath>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace qv;
using qvtest::ManagerFixture;
using qvtest::TempProfile;

namespace {

// Captures what the code under test prints to the standard output.
class StdoutCapture {
public:
    // Works on the file descriptor rather than on the stdio stream, so output written below stdio
    // is caught too. The flush comes first because text still in the buffer from before the
    // capture would otherwise end up in the temporary file.
    StdoutCapture()
    {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        file_ = std::tmpfile();
        dup2(fileno(file_), STDOUT_FILENO);
    }
    // Ends the capture and returns what was written. Call it once per capture: it puts the real
    // standard output back and closes both the saved descriptor and the temporary file.
    QString finish()
    {
        // Pushes buffered text into the temporary file while the descriptor still points there;
        // after the next line it would go to the terminal and be missing from the result.
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        // The redirected descriptor shares its file offset with file_, so after the writes the
        // position is at the end and reading has to start over from the beginning.
        std::rewind(file_);
        QByteArray all;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0)
            all.append(buf, qsizetype(n));
        std::fclose(file_);
        return QString::fromUtf8(all);
    }

private:
    // Duplicate of the original standard output, kept so that finish() can restore it.
    int saved_ = -1;
    FILE *file_ = nullptr;
};

} // namespace

// A plain load from a file: two viewContext calls give one context, one signal, one note to the
// sync recorder and exactly four printed lines in a fixed order.
TEST(StoreLoading, NormalLoadPrintsMetricsTellsSyncAndAnnounces)
{
    ManagerFixture f;
    // Set before the first viewContext call, since the load reports the value as " cloud=false" in
    // its start line.
    UserDefaults::standard().set(QStringLiteral("isCloudSyncEnabled"), false);
    // The spy is attached after the manager exists and still has to count one signal, which shows
    // that the load happens in viewContext and not in the constructor.
    QSignalSpy loaded(f.manager.get(), &CoreDataManager::persistentStoreLoaded);
    StdoutCapture out;
    ManagedObjectContext *first = f.manager->viewContext();
    ManagedObjectContext *second = f.manager->viewContext();
    // Taken before the checks, because GoogleTest prints its failure messages to the standard
    // output as well and they would vanish into the capture.
    const QString text = out.finish();
    EXPECT_EQ(first, second); // built once
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(f.manager->loadState(), CoreDataManager::LoadState::Loaded);
    EXPECT_EQ(loaded.count(), 1);
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << text.toStdString();
    EXPECT_TRUE(lines[0].endsWith(QLatin1String("com.pelmoris.quorvella.mac/Storage.sqlite")));
    EXPECT_TRUE(lines[1].startsWith(QLatin1String("[StartupMetrics] persistent-store-load-start uptime=")));
    EXPECT_TRUE(lines[1].endsWith(QLatin1String(" cloud=false")));
    EXPECT_TRUE(lines[2].startsWith(QLatin1String("[StartupMetrics] persistent-store-loaded elapsed=")));
    EXPECT_TRUE(lines[2].endsWith(QLatin1String(" stores=1")));
    // The database file must have a size above zero, hence the leading [1-9], while the sizes of
    // the wal and shm files may be 0.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[CoreDataMetrics\\] label=store-loaded sqlite=[1-9][0-9]* wal=[0-9]+ shm=[0-9]+$"))
                    .match(lines[3])
                    .hasMatch())
        << lines[3].toStdString();
    EXPECT_EQ(f.sync.details(QStringLiteral("localStoreDidLoad")).size(), 1);
    EXPECT_EQ(first->transactionAuthor(), QLatin1String(CoreDataManager::kLocalTransactionAuthor));
    EXPECT_FALSE(f.manager->isCloudKitStoreConfigured());
    EXPECT_FALSE(f.manager->persistentContainer()->isInMemory());
}

// With uiTesting set the same viewContext call builds a working context in memory, and every
// outward effect of the normal load is absent: no output, no signal, no sync entry and no file on
// disk.
TEST(StoreLoading, UiTestingUsesMemoryQuietlyWithoutAnnouncing)
{
    ManagerFixture f(true);
    QSignalSpy loaded(f.manager.get(), &CoreDataManager::persistentStoreLoaded);
    StdoutCapture out;
    ManagedObjectContext *ctx = f.manager->viewContext();
    const QString text = out.finish();
    ASSERT_NE(ctx, nullptr);
    EXPECT_TRUE(f.manager->persistentContainer()->isInMemory());
    EXPECT_TRUE(text.isEmpty()) << text.toStdString();
    EXPECT_EQ(loaded.count(), 0);
    EXPECT_TRUE(f.sync.entries().isEmpty());
    EXPECT_FALSE(QFile::exists(f.profile.path() + QStringLiteral("/data/com.pelmoris.quorvella.mac/Storage.sqlite")));
    // Saves work; history monitoring is off, so no signals follow.
    ctx->insert<HistoryItem>();
    EXPECT_TRUE(f.manager->saveViewContext(QStringLiteral("view-context-save")));
}

// A store that cannot be read ends in the Failed state with one failure signal and a null context.
// The later calls check that this state holds: saving returns false and a background context is
// null as well.
TEST(StoreLoading, UnreadableStoreIsReportedAndLeavesNoContext)
{
    ManagerFixture f;
    const QString dir = f.profile.path() + QStringLiteral("/data/com.pelmoris.quorvella.mac");
    // The manager has not run yet, so the directory for the planted file has to be made here.
    QDir().mkpath(dir);
    QFile bad(dir + QStringLiteral("/Storage.sqlite"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // SQLite takes an empty file for a new database, so the file needs content without the SQLite
    // header to be refused.
    bad.write(QByteArray(8192, 'x'));
    // Closing flushes the bytes to disk before the load looks at the file.
    bad.close();

    QSignalSpy loaded(f.manager.get(), &CoreDataManager::persistentStoreLoaded);
    QSignalSpy failed(f.manager.get(), &CoreDataManager::persistentStoreLoadFailed);
    StdoutCapture out;
    EXPECT_EQ(f.manager->viewContext(), nullptr);
    const QString text = out.finish();
    EXPECT_TRUE(text.contains(QLatin1String("store load failed: file is not a database"))) << text.toStdString();
    EXPECT_EQ(f.manager->loadState(), CoreDataManager::LoadState::Failed);
    EXPECT_EQ(loaded.count(), 0);
    ASSERT_EQ(failed.count(), 1);
    EXPECT_TRUE(f.sync.entries().isEmpty());
    // The damaged file is left as it was for the user to recover.
    EXPECT_EQ(QFile(dir + QStringLiteral("/Storage.sqlite")).size(), 8192);
    // Nothing retries and nothing crashes afterwards.
    EXPECT_FALSE(f.manager->saveViewContext(QStringLiteral("view-context-save")));
    EXPECT_EQ(f.manager->newBackgroundContext(), nullptr);
}

// A FIFO or a device in the store file's place is named in the failure, never opened.
TEST(StoreLoading, AStoreFileThatIsNoRegularFileIsNamed)
{
    // The write-ahead log is tried as well as the main file, since SQLite opens it by name beside
    // the database. Each pass has its own fixture and so its own profile.
    for (const char *name : {"Storage.sqlite", "Storage.sqlite-wal"}) {
        SCOPED_TRACE(name);
        ManagerFixture f;
        const QString dir = f.profile.path() + QStringLiteral("/data/com.pelmoris.quorvella.mac");
        QDir().mkpath(dir);
        const QString path = dir + QLatin1Char('/') + QLatin1String(name);
        // Opening a FIFO can block until its other end is opened, so a load that tried to open it
        // could hang here instead of failing.
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        QSignalSpy failed(f.manager.get(), &CoreDataManager::persistentStoreLoadFailed);
        StdoutCapture out;
        EXPECT_EQ(f.manager->viewContext(), nullptr);
        out.finish();
        ASSERT_EQ(failed.count(), 1);
        EXPECT_EQ(failed.first().at(0).toString(), QStringLiteral("the store file %1 is a FIFO, not a regular file").arg(path));
        struct stat st {};
        // The FIFO must still be there afterwards: the failed load neither removes it nor puts a
        // regular file in its place.
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
}

namespace {
// A reversible transformer with a visible marker: "clip" becomes "clip|" and back. Bytes without
// the final bar give an invalid QVariant, which lets the test tell a failed reverse from an empty
// value.
struct Doubling : ValueTransformer {
    QByteArray transformedValue(const QVariant &v) const override { return v.toString().toUtf8() + "|"; }
    QVariant reverseTransformedValue(const QByteArray &b) const override
    {
        return b.endsWith('|') ? QVariant(QString::fromUtf8(b.chopped(1))) : QVariant();
    }
};
} // namespace

// The start-up callback has to run once, during the first viewContext call, and the transformer it
// registers then converts an item's custom data in both directions.
TEST(StoreLoading, TransformerRegistersOnceBeforeTheContainerAndServesCustomData)
{
    // The registry is shared by the whole process, so a registration left by an earlier test would
    // make registerOnce return false here.
    ValueTransformerRegistry::resetForTesting();
    int registrations = 0;
    ValueTransformerRegistry::setStartupRegistration([&] {
        ++registrations;
        ValueTransformerRegistry::registerOnce(QLatin1String(kFCPCustomDataTransformerName), [] { return std::make_unique<Doubling>(); },
                                               QStringLiteral("[FCPCustomDataTransformer] Registered successfully"));
    });
    // The in-memory path prints nothing of its own, so the captured text can be compared whole
    // with the one registration message.
    ManagerFixture f(true);
    StdoutCapture out;
    auto *item = f.manager->viewContext()->insert<HistoryItem>();
    // A second registration under the same name is refused and prints nothing, which is why the
    // message is expected a single time.
    const bool again = ValueTransformerRegistry::registerOnce(QLatin1String(kFCPCustomDataTransformerName),
                                                              [] { return std::make_unique<Doubling>(); },
                                                              QStringLiteral("[FCPCustomDataTransformer] Registered successfully"));
    const QString text = out.finish();
    EXPECT_FALSE(again);
    EXPECT_EQ(registrations, 1);
    EXPECT_EQ(text, QStringLiteral("[FCPCustomDataTransformer] Registered successfully\n"));
    ASSERT_TRUE(item->setCustomDataValue(QStringLiteral("clip")));
    EXPECT_EQ(item->customData(), QByteArray("clip|"));
    EXPECT_EQ(item->customDataValue().toString(), QStringLiteral("clip"));
    // Raw bytes bypass the transformer. "tampered" lacks the final bar, so reading it back through
    // the transformer yields an invalid value.
    item->setCustomData("tampered");
    EXPECT_FALSE(item->customDataValue().isValid());
    // The callback holds a reference to the local counter, so it has to be cleared before this
    // function returns.
    ValueTransformerRegistry::setStartupRegistration({});
    ValueTransformerRegistry::resetForTesting();
}

// The manager keeps a second, in-memory container beside the one over the file. It is built once,
// has its own store id, and an item saved in it does not show up in the main view context.
TEST(StoreLoading, MemoryContainerNeverReachesTheStoreFile)
{
    ManagerFixture f;
    PersistentContainer *memory = f.manager->memoryPersistentContainer();
    ASSERT_TRUE(memory->isLoaded());
    EXPECT_EQ(memory, f.manager->memoryPersistentContainer());
    memory->viewContext()->insert<HistoryItem>();
    ASSERT_TRUE(memory->viewContext()->save().saved);
    EXPECT_EQ(memory->viewContext()->count(FetchRequest(EntityKind::HistoryItem)), 1);
    EXPECT_EQ(f.manager->viewContext()->count(FetchRequest(EntityKind::HistoryItem)), 0);
    EXPECT_NE(memory->storeId(), f.manager->persistentContainer()->storeId());
}

// A store edited by hand or by another program may hold anything where a copy time
// belongs: text or bytes (SQLite sorts them above every number), no value, a negative
// number, an absurd one (1.5e300) or one decades ahead; any of these would keep an item
// the newest, or the oldest, for ever. Loading gives it its first copy time when that is
// a plausible time, or else the oldest plausible copy time there is.
TEST(StoreLoading, CopyTimesThatAreNoPlausibleTimesGetTheFirstCopyTimeOrTheOldest)
{
    TempProfile profile;
    PersistentContainer::Options o;
    o.storePath = profile.path() + QStringLiteral("/Storage.sqlite");
    const qint64 base = 1'700'000'000'000;
    // Measured from the running clock, so the value stays implausibly far ahead whenever the test
    // runs.
    const qint64 decadeAhead = QDateTime::currentMSecsSinceEpoch() + 10LL * 365 * 86'400'000;
    struct Row {
        const char *title;
        // QVariant lets one column receive numbers, text, bytes or no value.
        QVariant last, first; // what the store file holds
        qint64 expectedLast;  // after loading
    };
    // The rows stand in the order expected after loading, newest first, and are inserted in that
    // order too. The last four all end at base + 5 and must keep their insertion order. That time
    // is the oldest plausible one: it comes from "number in text", whose first copy time is base +
    // 5, and is lent to the three rows that have no usable time of their own.
    const Row rows[] = {
        {"newest", base + 30, base + 30, base + 30},
        {"a time held as a real number", double(base + 27) + 0.5, base + 27, base + 27},
        {"bytes, first time known", QByteArray("\x01\x02"), base + 25, base + 25},
        {"middle", base + 20, base + 20, base + 20},
        {"a decade ahead, first time known", decadeAhead, base + 18, base + 18},
        {"not a number (stored as none), first time known", std::nan(""), base + 16, base + 16},
        {"text, first time known", QStringLiteral("garbage"), base + 15, base + 15},
        {"negative, first time known", qint64(-5000), base + 14, base + 14},
        {"absurd real, first time known", 1.5e300, base + 12, base + 12},
        {"oldest", base + 10, base + 10, base + 10},
        {"text, no first time", QStringLiteral("garbage"), QStringLiteral("also garbage"), base + 5},
        {"number in text", QStringLiteral("1700000000005"), base + 5, base + 5},
        {"a decade ahead, first time too", decadeAhead, decadeAhead, base + 5},
        {"none, first time absurd", QVariant(), -1.5e300, base + 5},
    };
    {
        // Loading creates the schema, and the rows get only their titles, which serve as keys for
        // the raw update. The container is closed before the file is edited from outside.
        PersistentContainer seed(o);
        StoreError err;
        ASSERT_TRUE(seed.loadPersistentStores(&err)) << err.toString().toStdString();
        for (const Row &r : rows)
            seed.viewContext()->insert<HistoryItem>()->setTitle(QString::fromUtf8(r.title));
        ASSERT_TRUE(seed.viewContext()->save(QStringLiteral("seed")).saved);
        seed.close();
    }
    {
        StoreError err;
        auto db = SqliteDatabase::open(o.storePath, false, false, &err);
        ASSERT_TRUE(db) << err.toString().toStdString();
        for (const Row &r : rows) {
            // Plain SQL, because the item's setters take a QDateTime and could not store text,
            // bytes or 1.5e300.
            SqlStatement s = db->prepare(QStringLiteral("UPDATE HistoryItem SET lastCopiedAt = ?, firstCopiedAt = ? WHERE title = ?"));
            s.bind(1, r.last);
            s.bind(2, r.first);
            s.bind(3, QString::fromUtf8(r.title));
            ASSERT_TRUE(s.exec());
        }
    }

    PersistentContainer store(o);
    StoreError err;
    ASSERT_TRUE(store.loadPersistentStores(&err)) << err.toString().toStdString();
    FetchRequest newest(EntityKind::HistoryItem);
    newest.sortDescriptors = {{QStringLiteral("lastCopiedAt"), false}};
    QStringList order;
    for (HistoryItem *item : store.viewContext()->fetch<HistoryItem>(newest)) {
        order << item->title();
        for (const Row &r : rows) {
            if (item->title() != QString::fromUtf8(r.title))
                continue;
            EXPECT_EQ(item->lastCopiedAt().toMSecsSinceEpoch(), r.expectedLast) << r.title;
            // The first copy time is repaired along with the last: a row with both a decade ahead
            // ends at base + 5, so its first time must come down to that or below.
            EXPECT_LE(item->firstCopiedAt(), item->lastCopiedAt()) << r.title;
        }
    }
    QStringList expected;
    for (const Row &r : rows)
        expected << QString::fromUtf8(r.title);
    EXPECT_EQ(order, expected);
    // A new copy is the newest item.
    auto *fresh = store.viewContext()->insert<HistoryItem>();
    fresh->setTitle(QStringLiteral("new copy"));
    // base + 40 lies above the highest repaired time, base + 30. Text or bytes left in any row
    // would still sort above it and take the first place.
    fresh->setLastCopiedAt(QDateTime::fromMSecsSinceEpoch(base + 40, Qt::UTC));
    ASSERT_TRUE(store.viewContext()->save(QStringLiteral("copy")).saved);
    newest.fetchLimit = 1;
    EXPECT_EQ(store.viewContext()->fetch<HistoryItem>(newest).first()->title(), QStringLiteral("new copy"));
}

// A clock set back (reset at boot, before the network sets it) would take every copy made
// since for the future: behind the program's own build, only what is no time at all is
// repaired. A sound store is left as it is.
TEST(StoreLoading, AClockBehindTheProgramsBuildRepairsOnlyWhatIsNoTimeAtAll)
{
    TempProfile profile;
    PersistentContainer::Options o;
    o.storePath = profile.path() + QStringLiteral("/Storage.sqlite");
    const qint64 lastYear = QDateTime::currentMSecsSinceEpoch() - 365LL * 86'400'000;
    {
        PersistentContainer seed(o);
        StoreError err;
        ASSERT_TRUE(seed.loadPersistentStores(&err)) << err.toString().toStdString();
        // Both items start with the same times, so the later difference comes only from the value
        // written into "absurd".
        for (const char *title : {"copied last year", "absurd"}) {
            auto *item = seed.viewContext()->insert<HistoryItem>();
            item->setTitle(QString::fromUtf8(title));
            item->setFirstCopiedAt(QDateTime::fromMSecsSinceEpoch(lastYear - 1000, Qt::UTC));
            item->setLastCopiedAt(QDateTime::fromMSecsSinceEpoch(lastYear, Qt::UTC));
        }
        ASSERT_TRUE(seed.viewContext()->save(QStringLiteral("seed")).saved);
        seed.close();
    }
    StoreError err;
    // The repair is called directly on this connection instead of through a load, so that the test
    // can pass the current time it should assume.
    auto db = SqliteDatabase::open(o.storePath, false, false, &err);
    ASSERT_TRUE(db) << err.toString().toStdString();
    ASSERT_TRUE(db->exec(QStringLiteral("UPDATE HistoryItem SET lastCopiedAt = 1.5e300 WHERE title = 'absurd'")));
    // Gives -1 when no row has the title, a value neither expected time can equal.
    auto lastOf = [&](const char *title) {
        SqlStatement s = db->prepare(QStringLiteral("SELECT lastCopiedAt FROM HistoryItem WHERE title = ?"));
        s.bind(1, QString::fromUtf8(title));
        return s.step() ? s.int64(0) : -1;
    };
    const qint64 year2000 = 946'684'800'000;
    // With the clock at 2000 last year's copy lies in the future yet is kept. Only 1.5e300 is
    // replaced, by the item's first copy time, lastYear - 1000, and the count of repaired rows is
    // 1.
    EXPECT_EQ(PersistentContainer::repairCopyDates(*db, year2000), 1);
    EXPECT_EQ(lastOf("copied last year"), lastYear);
    EXPECT_EQ(lastOf("absurd"), lastYear - 1000);
    // With the true clock the same store needs nothing more: both times are plausible now, so the
    // count is 0.
    EXPECT_EQ(PersistentContainer::repairCopyDates(*db, QDateTime::currentMSecsSinceEpoch()), 0);
    EXPECT_EQ(lastOf("copied last year"), lastYear);
}
