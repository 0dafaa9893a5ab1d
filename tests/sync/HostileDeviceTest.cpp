// One broken or hostile computer on the sync folder: a clock far ahead, copy dates in the
// future, a planted snapshot or change set, a lost file, a copied data folder. None of them
// may stop sync between the others, change what this computer keeps, or leave deleted
// text readable in the folder.
#include "history/History.h"
#include "history/ItemFetches.h"
#include "store/CoreDataManager.h"
#include "store/SyncManager.h"
#include "sync/ChangeSet.h"
#include "sync/SyncExporter.h"
#include "sync/SyncFixture.h"
#include "sync/SyncImporter.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

using namespace qv;
using namespace qvtest;

namespace {

constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

// A device that exists only as files someone put in the folder.
struct Planted {
    explicit Planted(const QString &base) : id(newId()), dir(base + QStringLiteral("/devices/") + id)
    {
        QDir().mkpath(dir + QStringLiteral("/changes"));
    }
    void writeSet(qint64 seq, const QList<SyncChange> &changes) const
    {
        write(dir + QStringLiteral("/changes/") + ChangeSetCodec::changeSetName(seq), ChangeSetCodec::encode({id, seq, 0, 0, changes}));
    }
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QString id;
    QString dir;
};

SyncChange itemPut(const QString &id, const QString &title, HlcStamp at, const QDateTime &copied = {})
{
    QJsonObject f;
    f.insert(QStringLiteral("title"), title);
    f.insert(QStringLiteral("numberOfCopies"), 1);
    if (copied.isValid()) {
        f.insert(QStringLiteral("firstCopiedAt"), copied.toUTC().toString(Qt::ISODateWithMs));
        f.insert(QStringLiteral("lastCopiedAt"), copied.toUTC().toString(Qt::ISODateWithMs));
    }
    return {QStringLiteral("HistoryItem"), id, SyncChange::Op::put, at, f};
}

qint64 nowOf(const SyncDevice &d) { return d.worker.wallClock().toMSecsSinceEpoch(); }

QString ownFolder(const SyncWorld &world, const SyncDevice &d)
{
    return world.base() + QStringLiteral("/devices/") + d.engine->deviceId();
}

// A store's data folder copied whole, as a backup restored on a second computer.
void copyDataFolder(const SyncWorld &world, const QString &fromName, const QString &toName)
{
    const QString from = world.profile.path() + QLatin1Char('/') + fromName, to = world.profile.path() + QLatin1Char('/') + toName;
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(file);
        QDir().mkpath(QFileInfo(target).path());
        ASSERT_TRUE(QFile::copy(file, target));
    }
}

// The change set files in a device's changes folder, oldest first.
QStringList changeSetFiles(const QString &changes)
{
    return QDir(changes).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
}

// A device whose first copy has gone out to the folder; `tune` changes its engine's options.
std::unique_ptr<SyncDevice> syncedDevice(SyncWorld &world, const QString &name,
                                         const std::function<void(SyncEngine::Options &)> &tune = {})
{
    auto d = world.device(name, 0, tune);
    d->addText(QStringLiteral("shared start"));
    d->save();
    d->sync();
    return d;
}

// A device that reads the folder once, a second on, and is then away.
std::unique_ptr<SyncDevice> awayDevice(SyncWorld &world, const QString &name)
{
    auto d = world.device(name);
    d->advance(1000);
    d->sync();
    return d;
}

// The engine's trace goes to `onTrace` too (when set), besides the device's own record,
// so that a test can act at a line the engine writes.
void alsoTraceTo(SyncEngine::Options &o, const std::function<void(const QString &)> &onTrace)
{
    o.trace = [&onTrace, keep = o.trace](const QString &line) {
        keep(line);
        if (onTrace)
            onTrace(line);
    };
}

// Three copies of `a` saved and synced as one change set: their ids, and the set's file name
// in `set`.
QStringList threeCopiesInOneSet(SyncWorld &world, SyncDevice &a, QString *set)
{
    QStringList ids;
    for (int i = 0; i < 3; ++i)
        ids << a.addText(QStringLiteral("copy %1 of the lost set").arg(i))->persistentId();
    a.save();
    a.advance(1000);
    a.sync();
    *set = changeSetFiles(ownFolder(world, a) + QStringLiteral("/changes")).last();
    return ids;
}

bool traced(const SyncDevice &d, const QString &part)
{
    for (const QString &line : d.traces)
        if (line.contains(part))
            return true;
    return false;
}

// The reader's next pass, `ms` later, takes in every one of `ids` that the writer wrote, and
// waits at no gap for any of them.
void expectNextPassTakesAll(SyncDevice &reader, qint64 ms, const QStringList &ids, const SyncDevice &writer)
{
    reader.advance(ms);
    reader.sync();
    for (const QString &id : ids)
        EXPECT_TRUE(reader.item(id)) << writer.traces.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(traced(reader, QStringLiteral("did not arrive")));
}

int tracedCount(const SyncDevice &d, const QString &part)
{
    int n = 0;
    for (const QString &line : d.traces)
        n += line.contains(part) ? 1 : 0;
    return n;
}

void exec(const SyncDevice &d, const QString &sql)
{
    auto db = d.container->openConnection();
    ASSERT_TRUE(db->exec(sql)) << sql.toStdString();
}

// The stamps of every change in the device's change sets.
QList<HlcStamp> stampsWritten(const QString &deviceFolder)
{
    QList<HlcStamp> out;
    QDirIterator it(deviceFolder, {QStringLiteral("*.json")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QJsonValue &c : QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("changes")).toArray())
            if (const auto at = HlcStamp::parse(c.toObject().value(QStringLiteral("at")).toString()))
                out << *at;
    }
    return out;
}

// Two stores that have exchanged a copy each.
struct SyncTwoDevices : ::testing::Test {
    void SetUp() override
    {
        a = world.device(QStringLiteral("a"));
        b = world.device(QStringLiteral("b"));
        fromA = a->addText(QStringLiteral("copied on a"))->persistentId();
        a->save();
        fromB = b->addText(QStringLiteral("copied on b"))->persistentId();
        b->save();
        roundTrip();
        ASSERT_TRUE(a->item(fromB));
        ASSERT_TRUE(b->item(fromA));
    }
    void advance(qint64 ms)
    {
        a->advance(ms);
        b->advance(ms);
    }
    void roundTrip()
    {
        advance(1000);
        a->sync();
        b->sync();
        a->sync();
    }
    // A new copy on each side crosses to the other, refused by none.
    void expectCopiesCrossBothWays(const QString &tag)
    {
        advance(1000);
        const QString x = a->addText(QStringLiteral("a ") + tag)->persistentId();
        a->save();
        const QString y = b->addText(QStringLiteral("b ") + tag)->persistentId();
        b->save();
        advance(1000);
        EXPECT_EQ(a->sync().refused, 0);
        EXPECT_EQ(b->sync().refused, 0);
        EXPECT_EQ(a->sync().refused, 0);
        EXPECT_TRUE(b->item(x)) << b->traces.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(a->item(y)) << a->traces.join(QLatin1Char('\n')).toStdString();
    }

    SyncWorld world;
    std::unique_ptr<SyncDevice> a, b;
    QString fromA, fromB;
};

} // namespace

TEST(SyncHybridClock, NeverTicksToAStampThatReadingRefuses)
{
    const qint64 t = 1'800'000'000'000;
    struct Case {
        const char *name;
        std::optional<HlcStamp> seen; // observed at t
        qint64 physical;              // the wall clock at the tick
        HlcStamp expected;
    };
    const QList<Case> cases{
        {"the wall clock moved on", HlcStamp{t - 10, 5}, t, {t, 0}},
        {"the same millisecond counts up", HlcStamp{t, 5}, t, {t, 6}},
        {"a full counter rolls into the next millisecond", HlcStamp{t, HybridClock::kMaxCounter}, t, {t + 1, 0}},
        {"a stamp a little ahead is kept", HlcStamp{t + kDayMs - 5, 3}, t, {t + kDayMs - 5, 4}},
        {"a full counter at the bound does not cross it", HlcStamp{t + kDayMs, HybridClock::kMaxCounter}, t, {t, 0}},
        {"a wall clock set back by days starts again from it", HlcStamp{t, 9}, t - 3 * kDayMs, {t - 3 * kDayMs, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HybridClock clock;
        if (c.seen) {
            ASSERT_TRUE(clock.observe(*c.seen, t));
        }
        const HlcStamp got = clock.tick(c.physical);
        EXPECT_EQ(got, c.expected) << got.text().toStdString();
        EXPECT_TRUE(HybridClock::isAcceptable(got, c.physical));
        EXPECT_EQ(HlcStamp::parse(got.text()), std::optional<HlcStamp>(got));
    }

    // A stamp too far ahead is never taken in.
    HybridClock clock;
    EXPECT_FALSE(clock.observe(HlcStamp{999999999999999, 1073741824}, t));
    EXPECT_FALSE(clock.observe(HlcStamp{t + kDayMs + 1, 0}, t));
    EXPECT_EQ(clock.tick(t), (HlcStamp{t, 0}));
}

TEST_F(SyncTwoDevices, AStampFarAheadIsRefusedWithAReasonAndSyncGoesOnBothWays)
{
    const qint64 now = nowOf(*b);
    struct Case {
        const char *name;
        HlcStamp at;
        bool taken;
    };
    const QList<Case> cases{
        {"the largest stamp the format allows", {999999999999999, 1073741824}, false},
        {"a day and a minute ahead", {now + kDayMs + 60000, 0}, false},
        {"a few hours ahead", {now + 5 * 60 * 60 * 1000, 0}, true},
    };
    Planted planted(world.base());
    QList<SyncChange> changes;
    QStringList ids;
    for (const Case &c : cases) {
        ids << newId();
        changes << itemPut(ids.last(), QString::fromLatin1(c.name), c.at);
    }
    planted.writeSet(1, changes);
    b->sync();
    a->sync();
    for (SyncDevice *d : {a.get(), b.get()}) {
        for (int i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(std::string(cases[i].name) + " on " + d->home.toStdString());
            EXPECT_EQ(d->item(ids[i]) != nullptr, cases[i].taken);
        }
        EXPECT_EQ(tracedCount(*d, QStringLiteral("stamp more than a day ahead of this computer's clock")), 2)
            << d->traces.join(QLatin1Char('\n')).toStdString();
    }

    expectCopiesCrossBothWays(QStringLiteral("after the stamp"));
    // Nothing either store wrote since is beyond the bound.
    for (SyncDevice *d : {a.get(), b.get()})
        for (const HlcStamp &s : stampsWritten(ownFolder(world, *d)))
            EXPECT_TRUE(HybridClock::isAcceptable(s, nowOf(*d))) << s.text().toStdString();
}

TEST_F(SyncTwoDevices, AStoreWhoseClockRanAwayWritesAgainWhatOthersRefused)
{
    // What an earlier version left behind after taking in a far-future stamp: its clock and
    // the versions of what it wrote since far ahead, and an edit of the shared item that
    // the other store refused (so it still shows the old title).
    exec(*a, QStringLiteral("UPDATE store_metadata SET value = '999999999999999:1073741824' WHERE key = 'sync.hlc'"));
    exec(*a, QStringLiteral("UPDATE sync_stamp SET ms = 999999999999999, ctr = 3 WHERE id = '%1'").arg(fromA));
    exec(*a, QStringLiteral("UPDATE HistoryItem SET title = 'edited while the clock ran ahead' WHERE persistentId = '%1'").arg(fromA));

    advance(1000);
    const QString later = a->addText(QStringLiteral("copied after the upgrade"))->persistentId();
    a->save();
    advance(1000);
    a->sync();
    EXPECT_TRUE(traced(*a, QStringLiteral("more than a day ahead of the wall clock"))) << a->traces.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(b->sync().refused, 0) << b->traces.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(b->item(later));
    EXPECT_EQ(b->item(fromA)->title(), QStringLiteral("edited while the clock ran ahead"));
    // The versions ahead are brought back, so a later edit on either side wins again.
    EXPECT_EQ(a->scalar(QStringLiteral("SELECT count(*) FROM sync_stamp WHERE ms > %1").arg(nowOf(*a) + kDayMs)), 0);
    advance(1000);
    b->item(fromA)->setTitle(QStringLiteral("edited on b"));
    b->save();
    advance(1000);
    b->sync();
    a->sync();
    EXPECT_EQ(a->item(fromA)->title(), QStringLiteral("edited on b"));
    expectCopiesCrossBothWays(QStringLiteral("after the recovery"));
}

TEST_F(SyncTwoDevices, CopyDatesInTheFutureAreTakenAsTheImportTime)
{
    const QDateTime future(QDate(2099, 1, 1), QTime(12, 0), Qt::UTC);
    Planted planted(world.base());
    QList<SyncChange> changes;
    QStringList ids;
    const HlcStamp stamp{nowOf(*b), 7};
    for (int i = 0; i < 25; ++i) {
        ids << newId();
        changes << itemPut(ids.last(), QStringLiteral("dated 2099 #%1").arg(i), stamp, future);
    }
    planted.writeSet(1, changes);
    advance(1000);
    const qint64 importedAt = nowOf(*b);
    b->sync();
    for (const QString &id : std::as_const(ids)) {
        ASSERT_TRUE(b->item(id));
        EXPECT_LE(b->item(id)->lastCopiedAt().toMSecsSinceEpoch(), importedAt);
        EXPECT_LE(b->item(id)->firstCopiedAt().toMSecsSinceEpoch(), importedAt);
    }
    // The stamps stay as written: the conflict order is the writer's.
    EXPECT_EQ(b->scalar(QStringLiteral("SELECT count(DISTINCT id) FROM sync_stamp WHERE device = '%1' AND ms = %2 AND ctr = 7")
                            .arg(planted.id)
                            .arg(stamp.ms)),
              25);

    // A copy made after it is the newest item.
    advance(1000);
    const QString fresh = b->addText(QStringLiteral("fresh copy"))->persistentId();
    b->save();
    FetchRequest newest(EntityKind::HistoryItem);
    newest.sortDescriptors = {SortDescriptor{QStringLiteral("lastCopiedAt"), false}};
    newest.fetchLimit = 1;
    const auto top = b->view()->fetch<HistoryItem>(newest);
    ASSERT_EQ(top.size(), 1);
    EXPECT_EQ(top.first()->persistentId(), fresh);
}

TEST_F(SyncTwoDevices, DeletedTextLeavesTheFolderWithinOnePass)
{
    // B has written data of A's copy too (an alias), so A's copy is in B's files.
    b->item(fromA)->setAlias(QStringLiteral("alias set on b"));
    b->save();
    QStringList more;
    for (const char *t : {"second copy on a", "third copy on a"})
        more << a->addText(QString::fromLatin1(t))->persistentId();
    a->save();
    const QString soloB = b->addText(QStringLiteral("only copy of b's own"))->persistentId();
    b->save();
    roundTrip();
    ASSERT_TRUE(a->item(soloB));
    for (const char *text : {"copied on b", "only copy of b's own", "alias set on b", "second copy on a"})
        ASSERT_FALSE(filesHolding(world.base(), text).isEmpty()) << text;

    // One delete on A of an item that B made: one pass of each later, B's files no longer
    // hold it, and B keeps no rewrite waiting for a copy of its own.
    a->view()->deleteObject(a->item(soloB));
    a->save();
    advance(1000);
    a->sync();
    b->sync();
    EXPECT_EQ(b->item(soloB), nullptr);
    EXPECT_EQ(filesHolding(world.base(), "only copy of b's own"), QStringList());
    EXPECT_EQ(b->scalar(QStringLiteral("SELECT count(*) FROM store_metadata WHERE key = '%1'").arg(QLatin1String(SyncExporter::kRewriteKey))), 0);
    EXPECT_TRUE(filesHolding(world.base(), "copied on b").size() > 0);

    // A clear on A: after one pass of each, no copied text is left anywhere in the folder.
    FetchRequest all(EntityKind::HistoryItem);
    for (HistoryItem *item : a->view()->fetch<HistoryItem>(all))
        a->view()->deleteObject(item);
    a->save();
    advance(1000);
    a->sync();
    b->sync();
    EXPECT_EQ(a->count(EntityKind::HistoryItem), 0);
    EXPECT_EQ(b->count(EntityKind::HistoryItem), 0);
    for (const char *text : {"copied on a", "copied on b", "second copy on a", "third copy on a", "alias set on b"})
        EXPECT_EQ(filesHolding(world.base(), text), QStringList()) << text;

    // Copies go on crossing after the rewrite, and a store joining now gets only them.
    expectCopiesCrossBothWays(QStringLiteral("after the clear"));
    auto c = world.device(QStringLiteral("c"));
    EXPECT_EQ(c->sync().refused, 0);
    EXPECT_EQ(c->count(EntityKind::HistoryItem), 2);
}

TEST_F(SyncTwoDevices, ASnapshotThatDoesNotFitTheDevicesSetsIsRefused)
{
    const QString aFolder = ownFolder(world, *a);
    auto newestSet = [&] { return SyncFolder::changeSets(*SafeDir::openPath(aFolder + QStringLiteral("/changes"), nullptr)).last(); };
    struct Case {
        const char *name;
        qint64 beyondNewest; // 0: at 2^53
    };
    const QList<Case> cases{
        {"at 2^53", 0},
        {"just beyond the slack", SyncImporter::kSnapshotSlack + 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 newest = newestSet();
        const qint64 seq = c.beyondNewest ? newest + c.beyondNewest : 9007199254740992LL;
        const QString name = ChangeSetCodec::snapshotName(seq, 1);
        Planted::write(aFolder + QLatin1Char('/') + name, ChangeSetCodec::encode({a->engine->deviceId(), seq, 1, 1, {}}));
        advance(1000);
        b->sync();
        EXPECT_TRUE(traced(*b, QStringLiteral("snapshot beyond the device's newest change set"))) << b->traces.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(b->scalar(QStringLiteral("SELECT value FROM store_metadata WHERE key = 'sync.cursor.%1'").arg(a->engine->deviceId())), newest);
        // A's next copies still arrive.
        expectCopiesCrossBothWays(QString::fromLatin1(c.name));
        QFile::remove(aFolder + QLatin1Char('/') + name);
    }
    // Refused once, not at every pass.
    b->traces.clear();
    Planted::write(aFolder + QLatin1Char('/') + ChangeSetCodec::snapshotName(9007199254740992LL, 1),
                   ChangeSetCodec::encode({a->engine->deviceId(), 9007199254740992LL, 1, 1, {}}));
    for (int i = 0; i < 3; ++i) {
        advance(1000);
        b->sync();
    }
    EXPECT_EQ(tracedCount(*b, QStringLiteral("snapshot beyond")), 1);
}

TEST_F(SyncTwoDevices, AMissingSetIsWaitedForABoundedTimeThenGoneOverAndReported)
{
    QStringList ids;
    for (int i = 0; i < 3; ++i) {
        advance(1000);
        ids << a->addText(QStringLiteral("copy %1 of three").arg(i))->persistentId();
        a->save();
        a->sync();
    }
    // The first of the three never arrives (yet).
    const QString changes = ownFolder(world, *a) + QStringLiteral("/changes");
    const QStringList sets = changeSetFiles(changes);
    ASSERT_GE(sets.size(), 3);
    const QString lost = sets[sets.size() - 3];
    ASSERT_TRUE(QFile::rename(changes + QLatin1Char('/') + lost, world.profile.path() + QStringLiteral("/lost.json")));

    b->sync();
    EXPECT_EQ(b->item(ids[2]), nullptr); // waits behind the gap
    b->advance(SyncImporter::kGapWaitMs - 60000);
    b->sync();
    EXPECT_EQ(b->item(ids[2]), nullptr);
    EXPECT_FALSE(traced(*b, QStringLiteral("did not arrive")));
    b->advance(120000);
    b->sync();
    EXPECT_EQ(b->item(ids[0]), nullptr);
    EXPECT_TRUE(b->item(ids[1]));
    EXPECT_TRUE(b->item(ids[2]));
    EXPECT_EQ(tracedCount(*b, QStringLiteral("did not arrive in 10 minutes")), 1) << b->traces.join(QLatin1Char('\n')).toStdString();

    // The set that came late after all is still applied.
    ASSERT_TRUE(QFile::rename(world.profile.path() + QStringLiteral("/lost.json"), changes + QLatin1Char('/') + lost));
    b->advance(1000);
    b->sync();
    EXPECT_TRUE(b->item(ids[0]));
    expectCopiesCrossBothWays(QStringLiteral("after the gap"));
}

TEST_F(SyncTwoDevices, ASetFarBeyondAGapIsNotGoneOnTo)
{
    // A device whose only set after its first is numbered 10^12: the reader never jumps
    // there (it would skip every set the device writes after), and says so once.
    Planted planted(world.base());
    const HlcStamp at{nowOf(*b), 0};
    const QString first = newId(), far = newId();
    planted.writeSet(1, {itemPut(first, QStringLiteral("first"), at)});
    planted.writeSet(1000000000000LL, {itemPut(far, QStringLiteral("far ahead"), at)});
    for (int i = 0; i < 3; ++i) {
        b->advance(SyncImporter::kGapWaitMs);
        b->sync();
    }
    EXPECT_TRUE(b->item(first));
    EXPECT_EQ(b->item(far), nullptr);
    EXPECT_EQ(b->scalar(QStringLiteral("SELECT value FROM store_metadata WHERE key = 'sync.cursor.%1'").arg(planted.id)), 1);
    EXPECT_EQ(tracedCount(*b, QStringLiteral("too far ahead of the last change set read")), 1) << b->traces.join(QLatin1Char('\n')).toStdString();
    // The device's real next set is still read when it comes.
    const QString second = newId();
    planted.writeSet(2, {itemPut(second, QStringLiteral("second"), at)});
    b->sync();
    EXPECT_TRUE(b->item(second));
}

TEST_F(SyncTwoDevices, ASetPlantedInADevicesOwnFolderDoesNotCutItOff)
{
    // Someone puts a set numbered far ahead into B's own folder: B's next sets are not
    // numbered after it, and A does not wait for a gap.
    const QString bFolder = ownFolder(world, *b);
    Planted::write(bFolder + QStringLiteral("/changes/00000001000000000000.json"),
                   ChangeSetCodec::encode({b->engine->deviceId(), 1000000000000LL, 0, 0, {}}));
    advance(1000);
    const QString next = b->addText(QStringLiteral("copied on b after the planted set"))->persistentId();
    b->save();
    b->sync();
    a->sync();
    EXPECT_TRUE(a->item(next)) << a->traces.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(bFolder + QStringLiteral("/changes/00000001000000000001.json")));
    expectCopiesCrossBothWays(QStringLiteral("after the planted set"));
}

TEST(SyncHostileDevice, ACopiedDataFolderTakesANewDeviceIdOnceAndBothSyncWithEachOther)
{
    SyncWorld world;
    auto a = world.device(QStringLiteral("a"));
    const QString before = a->addText(QStringLiteral("copied before the data folder was copied"))->persistentId();
    a->save();
    a->sync();
    const QString sharedId = a->engine->deviceId();
    a.reset();
    copyDataFolder(world, QStringLiteral("a"), QStringLiteral("copy"));
    ASSERT_FALSE(HasFatalFailure());
    a = world.device(QStringLiteral("a"));
    auto copy = world.device(QStringLiteral("copy"));
    ASSERT_EQ(copy->engine->deviceId(), sharedId);
    ASSERT_TRUE(copy->item(before));

    // Each writes a copy; whichever reads the other's set in its own folder first moves.
    const QString onA = a->addText(QStringLiteral("copied on the first computer"))->persistentId();
    a->save();
    a->advance(1000);
    a->sync();
    const QString onCopy = copy->addText(QStringLiteral("copied on the second computer"))->persistentId();
    copy->save();
    copy->advance(1000);
    copy->sync();
    a->advance(1000);
    a->sync();
    EXPECT_TRUE(copy->item(onA));
    EXPECT_TRUE(a->item(onCopy));
    EXPECT_EQ(a->engine->deviceId(), sharedId);
    EXPECT_NE(copy->engine->deviceId(), sharedId);
    EXPECT_EQ(tracedCount(*copy, QStringLiteral("this store is now device")), 1) << copy->traces.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(tracedCount(*a, QStringLiteral("this store is now device")), 0);

    // Both keep working, and nobody moves again.
    for (int round = 0; round < 2; ++round) {
        const QString x = a->addText(QStringLiteral("first, round %1").arg(round))->persistentId();
        a->save();
        const QString y = copy->addText(QStringLiteral("second, round %1").arg(round))->persistentId();
        copy->save();
        a->advance(1000);
        copy->advance(1000);
        a->sync();
        copy->sync();
        a->sync();
        EXPECT_TRUE(copy->item(x));
        EXPECT_TRUE(a->item(y));
    }
    EXPECT_EQ(tracedCount(*copy, QStringLiteral("this store is now device")) + tracedCount(*a, QStringLiteral("this store is now device")), 1);
}

// The original and its copy started at once: the copy looks at its folder, then the
// original writes its next set, then the copy writes under the same number -- in the copy's
// first pass (which reads before it writes) or a later one. The original's set stays as it
// was, the copy moves to a new id and takes in the original's set in that same pass, and
// every copy made on either side reaches the other, also when the copy writes on before
// the original looks again.
TEST(SyncHostileDevice, TwoStoresOfOneDeviceWritingTheSameSetAtOnceLoseNothing)
{
    for (const bool inFirstPass : {false, true}) {
        SCOPED_TRACE(inFirstPass ? "in the copy's first pass" : "in a later pass");
        SyncWorld world;
        auto a = syncedDevice(world, QStringLiteral("a"));
        const QString sharedId = a->engine->deviceId();
        a.reset();
        copyDataFolder(world, QStringLiteral("a"), QStringLiteral("copy"));
        a = world.device(QStringLiteral("a"));
        auto copy = world.device(QStringLiteral("copy"));
        ASSERT_EQ(copy->engine->deviceId(), sharedId);
        const QString changes = ownFolder(world, *a) + QStringLiteral("/changes");
        const QStringList before = changeSetFiles(changes);
        if (!inFirstPass) {
            // The passes that follow attaching, with nothing to write yet.
            a->advance(1000);
            copy->advance(1000);
        }
        const QString onA = a->addText(QStringLiteral("copied on the first computer"))->persistentId();
        a->save();
        const QString onCopy = copy->addText(QStringLiteral("copied on the second computer"))->persistentId();
        copy->save();
        // The copy's pass asks for the time only after its look at its folder.
        bool ran = false;
        copy->worker.onNextWallClock([&] {
            a->engine->runPass(false);
            ran = true;
        });
        copy->sync();
        ASSERT_TRUE(ran);
        ASSERT_EQ(tracedCount(*a, QStringLiteral("change set %1 written").arg(before.size() + 1)), 1) << a->traces.join(QLatin1Char('\n')).toStdString();
        // The original's set is still the original's, and the copy has it already.
        const QStringList after = changeSetFiles(changes);
        ASSERT_EQ(after.size(), before.size() + 1);
        QFile set(changes + QLatin1Char('/') + after.last());
        ASSERT_TRUE(set.open(QIODevice::ReadOnly));
        const QByteArray setBytes = set.readAll();
        EXPECT_TRUE(setBytes.contains(onA.toUtf8()));
        EXPECT_FALSE(setBytes.contains(onCopy.toUtf8()));
        EXPECT_TRUE(traced(*copy, QStringLiteral("written by another store meanwhile"))) << copy->traces.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(copy->item(onA));

        // The copy goes on before the original looks again.
        const QString later = copy->addText(QStringLiteral("copied later on the second computer"))->persistentId();
        copy->save();
        copy->advance(1000);
        copy->sync();
        for (int round = 0; round < 2; ++round) {
            a->advance(1000);
            copy->advance(1000);
            a->sync();
            copy->sync();
        }
        EXPECT_TRUE(copy->item(onA)) << copy->traces.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(a->item(onCopy)) << a->traces.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(a->item(later));
        EXPECT_EQ(a->engine->deviceId(), sharedId);
        EXPECT_NE(copy->engine->deviceId(), sharedId);
        EXPECT_EQ(tracedCount(*copy, QStringLiteral("this store is now device")) + tracedCount(*a, QStringLiteral("this store is now device")), 1);
    }
}

TEST(SyncHostileDevice, ASetReplacedByAnotherWriterOfTheSameIdIsNoticedAndItsChangesWrittenAgain)
{
    SyncWorld world;
    auto a = syncedDevice(world, QStringLiteral("a"));
    a.reset();
    copyDataFolder(world, QStringLiteral("a"), QStringLiteral("copy"));
    ASSERT_FALSE(HasFatalFailure());
    a = world.device(QStringLiteral("a"));
    auto copy = world.device(QStringLiteral("copy"));
    const QString changes = ownFolder(world, *a) + QStringLiteral("/changes");

    // Both write the same next number before either sees the other's; the replication
    // keeps the copy's file.
    const QString onA = a->addText(QStringLiteral("lost in the race"))->persistentId();
    a->save();
    a->advance(1000);
    a->sync();
    const QStringList aSets = changeSetFiles(changes);
    ASSERT_TRUE(QFile::rename(changes + QLatin1Char('/') + aSets.last(), world.profile.path() + QStringLiteral("/a-set.json")));
    const QString onCopy = copy->addText(QStringLiteral("won the race"))->persistentId();
    copy->save();
    copy->advance(1000);
    copy->sync();
    ASSERT_EQ(changeSetFiles(changes).last(), aSets.last());

    a->advance(1000);
    a->sync();
    copy->advance(1000);
    copy->sync();
    EXPECT_TRUE(traced(*a, QStringLiteral("holds what this store did not write"))) << a->traces.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(a->item(onCopy));
    EXPECT_TRUE(copy->item(onA));
}

// The replication resolves a conflict between this store's newest set and another
// writer's of the same number and id by keeping the other's file, or the other removes it
// when it folds "its" sets into a snapshot, and the other's sets go on beyond it. This
// store's changes in that set are written again under its new id, once; the other's sets
// are all read, the one in this set's place too; nothing else changes.
TEST(SyncHostileDevice, ANewestSetLostToAnotherWriterThatWroteOnIsWrittenAgainOnce)
{
    for (const bool replaced : {true, false}) {
        SCOPED_TRACE(replaced ? "replaced by the other's set" : "removed");
        SyncWorld world;
        auto a = syncedDevice(world, QStringLiteral("a"));
        auto b = world.device(QStringLiteral("b"));
        b->advance(1000);
        b->sync();
        const QString sharedId = a->engine->deviceId();
        const QString onA = a->addText(QStringLiteral("in the set that is lost"))->persistentId();
        a->save();
        a->advance(1000);
        a->sync();
        const QString changes = ownFolder(world, *a) + QStringLiteral("/changes");
        const QStringList sets = changeSetFiles(changes);
        ASSERT_FALSE(sets.isEmpty());
        const qint64 lost = sets.last().section(QLatin1Char('.'), 0, 0).toLongLong();
        ASSERT_TRUE(QFile::remove(changes + QLatin1Char('/') + sets.last()));
        const HlcStamp at{nowOf(*a), 0};
        const QString inPlace = newId(), beyond = newId();
        if (replaced)
            Planted::write(changes + QLatin1Char('/') + sets.last(),
                           ChangeSetCodec::encode({sharedId, lost, 0, 0, {itemPut(inPlace, QStringLiteral("the other's set in its place"), at)}}));
        Planted::write(changes + QLatin1Char('/') + ChangeSetCodec::changeSetName(lost + 1),
                       ChangeSetCodec::encode({sharedId, lost + 1, 0, 0, {itemPut(beyond, QStringLiteral("the other's next set"), at)}}));

        // A removed set is a gap for those that had not read it: gone over after a while.
        for (int round = 0; round < 3; ++round) {
            a->advance(11 * 60 * 1000);
            b->advance(11 * 60 * 1000);
            a->sync();
            b->sync();
        }
        EXPECT_NE(a->engine->deviceId(), sharedId);
        EXPECT_EQ(tracedCount(*a, QStringLiteral("this store is now device")), 1) << a->traces.join(QLatin1Char('\n')).toStdString();
        const qint64 items = replaced ? 4 : 3;
        for (SyncDevice *d : {a.get(), b.get()}) {
            SCOPED_TRACE(d == a.get() ? "a" : "b");
            EXPECT_TRUE(d->item(onA)) << b->traces.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(d->item(beyond));
            EXPECT_EQ(bool(d->item(inPlace)), replaced);
            EXPECT_EQ(d->count(EntityKind::HistoryItem), items);
        }
        // Written again under the new id, once.
        EXPECT_EQ(filesHolding(ownFolder(world, *a), onA.toUtf8()).size(), 1);
        // And both go on.
        const QString later = a->addText(QStringLiteral("copied after"))->persistentId();
        a->save();
        a->advance(1000);
        a->sync();
        b->advance(1000);
        b->sync();
        EXPECT_TRUE(b->item(later));
        EXPECT_EQ(tracedCount(*a, QStringLiteral("this store is now device")), 1);
    }
}

// A change set is removed from this store's own folder while no other store writes there
// (by hand, or by a replication told of a delete elsewhere). What it said is written again,
// once and no more, and the store folds its files into a snapshot, so that a reader that
// had not read the set goes on at once instead of waiting at the gap for a set that is gone
// for good. The store's record of its sets finds the loss, so a restart between the loss and
// the next pass changes nothing.
TEST(SyncHostileDevice, AnOwnSetRemovedFromTheFolderIsWrittenAgainOnceAndReadWithoutAWait)
{
    struct Case {
        const char *name;
        bool newest;  // the newest set, or one with a later set after it
        bool restart; // the store restarts after the loss
    };
    const QList<Case> cases{
        {"the newest", true, false},
        {"the newest, across a restart", true, true},
        {"an older one", false, false},
        {"an older one, across a restart", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncWorld world;
        auto a = syncedDevice(world, QStringLiteral("a"));
        auto b = world.device(QStringLiteral("b"));
        b->advance(1000);
        b->sync();
        QString lostSet;
        const QStringList lost = threeCopiesInOneSet(world, *a, &lostSet);
        const QString changes = ownFolder(world, *a) + QStringLiteral("/changes");
        QString between;
        if (!c.newest) {
            between = a->addText(QStringLiteral("copied after the lost set"))->persistentId();
            a->save();
            a->advance(1000);
            a->sync();
        }
        ASSERT_TRUE(QFile::remove(changes + QLatin1Char('/') + lostSet));
        if (c.restart) {
            a.reset();
            a = world.device(QStringLiteral("a"));
        }
        const QString later = a->addText(QStringLiteral("copied after the loss"))->persistentId();
        a->save();
        a->advance(1000);
        a->sync();

        // One pass of the reader, a second later: everything, and no gap.
        b->advance(1000);
        b->sync();
        for (const QString &id : lost)
            EXPECT_TRUE(b->item(id)) << a->traces.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(b->item(later));
        if (!between.isEmpty()) {
            EXPECT_TRUE(b->item(between));
        }
        EXPECT_FALSE(traced(*b, QStringLiteral("did not arrive"))) << b->traces.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(b->count(EntityKind::HistoryItem), a->count(EntityKind::HistoryItem));

        // Written again once: the set's three items and their contents, nothing of the sets
        // that stand, and not again at the next passes.
        for (int round = 0; round < 2; ++round) {
            a->advance(1000);
            a->sync();
            b->advance(1000);
            b->sync();
        }
        EXPECT_EQ(tracedCount(*a, QStringLiteral("written again")), 1) << a->traces.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(traced(*a, QStringLiteral("6 objects"))) << a->traces.join(QLatin1Char('\n')).toStdString();
        for (const QString &id : lost)
            EXPECT_EQ(filesHolding(ownFolder(world, *a), id.toUtf8()).size(), 1);
        EXPECT_EQ(a->engine->deviceId(), ownFolder(world, *a).section(QLatin1Char('/'), -1));
        EXPECT_EQ(tracedCount(*a, QStringLiteral("this store is now device")), 0);
    }
}

// The pass that writes a lost set's changes again fails to write its file (the folder went
// away for a moment): the next pass writes them again, they are not forgotten.
TEST(SyncHostileDevice, WhatALostSetSaidIsWrittenAgainAfterAPassThatCouldNotWrite)
{
    SyncWorld world;
    auto a = syncedDevice(world, QStringLiteral("a"));
    auto b = world.device(QStringLiteral("b"));
    b->advance(1000);
    b->sync();
    QString lostSet;
    const QStringList lost = threeCopiesInOneSet(world, *a, &lostSet);
    const QString changes = ownFolder(world, *a) + QStringLiteral("/changes");
    ASSERT_TRUE(QFile::remove(changes + QLatin1Char('/') + lostSet));

    // The folder goes once the pass has begun (the pass holds it open), and comes back.
    const QString saved = world.profile.path() + QStringLiteral("/saved");
    QDir().mkpath(saved);
    for (const QString &name : changeSetFiles(changes))
        ASSERT_TRUE(QFile::copy(changes + QLatin1Char('/') + name, saved + QLatin1Char('/') + name));
    a->advance(1000);
    a->worker.onNextWallClock([&] { QDir(changes).removeRecursively(); });
    EXPECT_TRUE(a->sync().error.has_value()) << a->traces.join(QLatin1Char('\n')).toStdString();
    ASSERT_FALSE(QFileInfo::exists(changes));
    ASSERT_TRUE(QDir().rename(saved, changes));

    a->advance(1000);
    EXPECT_FALSE(a->sync().error.has_value()) << a->traces.join(QLatin1Char('\n')).toStdString();
    expectNextPassTakesAll(*b, 1000, lost, *a);
}

// Many of the store's own sets are removed from the folder at once (a replication told of
// deletes elsewhere, a folder put back from an older copy) while others still stand. What
// they said is written again and the store folds its files into a snapshot, as after a
// smaller loss: a computer that was away reads every copy at its next pass, without a wait
// at the gap.
TEST(SyncHostileDevice, ManyOwnSetsGoneFromTheFolderAreAllReadWithoutAWait)
{
    constexpr int kCopies = 110, kRemoved = 100;
    static_assert(kRemoved > SyncExporter::kMaxResendRanges, "more sets lost than the note keeps ranges for");
    SyncWorld world;
    auto a = syncedDevice(world, QStringLiteral("a"));
    auto b = awayDevice(world, QStringLiteral("b"));
    QStringList copies;
    for (int i = 0; i < kCopies; ++i) {
        copies << a->addText(QStringLiteral("copy %1 while b was away").arg(i))->persistentId();
        a->save();
        a->advance(1000);
        a->sync();
    }
    const QString changes = ownFolder(world, *a) + QStringLiteral("/changes");
    const QStringList sets = changeSetFiles(changes);
    ASSERT_EQ(sets.size(), kCopies + 1);
    for (const QString &name : sets.mid(sets.size() - kRemoved))
        ASSERT_TRUE(QFile::remove(changes + QLatin1Char('/') + name));
    copies << a->addText(QStringLiteral("copied after the loss"))->persistentId();
    a->save();
    a->advance(1000);
    a->sync();

    b->advance(1000);
    b->sync();
    const qsizetype held = std::count_if(copies.begin(), copies.end(), [&](const QString &id) { return b->item(id) != nullptr; });
    EXPECT_EQ(held, copies.size()) << a->traces.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(traced(*b, QStringLiteral("did not arrive"))) << b->traces.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(b->count(EntityKind::HistoryItem), a->count(EntityKind::HistoryItem));

    // Written again once, the id kept; the folder holds each copy once, in the snapshot.
    for (int round = 0; round < 2; ++round) {
        a->advance(1000);
        a->sync();
    }
    EXPECT_EQ(tracedCount(*a, QStringLiteral("written again")), 1) << a->traces.join(QLatin1Char('\n')).toStdString();
    const qsizetype once = std::count_if(copies.begin(), copies.end(),
                                         [&](const QString &id) { return filesHolding(ownFolder(world, *a), id.toUtf8()).size() == 1; });
    EXPECT_EQ(once, copies.size());
    EXPECT_EQ(a->engine->deviceId(), ownFolder(world, *a).section(QLatin1Char('/'), -1));
}

// A replication takes the store's own sets away one file at a time (a batch of deletes made
// elsewhere) while the store's pass runs: one is gone when the pass looks at its folder, the
// next goes between that look and the fold into a snapshot. What both said is written again:
// the snapshot never stands for a set of the store's record that it neither read nor has
// written again, also when the program quits right after the fold.
TEST(SyncHostileDevice, AnOwnSetRemovedBetweenTheLookAndTheFoldIsWrittenAgain)
{
    struct Case {
        const char *name;
        bool newestMeanwhile; // the set removed meanwhile is the newest (else an older one)
        bool quitAfterFold;   // the program quits once the fold is made, and starts again
    };
    const QList<Case> cases{
        {"an older set removed meanwhile", false, false},
        {"the newest set removed meanwhile", true, false},
        {"a quit right after the fold", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncWorld world;
        std::function<void()> meanwhile;
        std::function<void(const QString &)> onTrace;
        auto tune = [&](SyncEngine::Options &o) {
            o.afterOwnFolderLook = [&] {
                if (meanwhile)
                    std::exchange(meanwhile, {})();
            };
            alsoTraceTo(o, onTrace);
        };
        auto a = syncedDevice(world, QStringLiteral("a"), tune);
        auto b = awayDevice(world, QStringLiteral("b"));
        QString olderSet, newerSet;
        QStringList copies = threeCopiesInOneSet(world, *a, &olderSet);
        copies << threeCopiesInOneSet(world, *a, &newerSet);
        const QString changes = ownFolder(world, *a) + QStringLiteral("/changes");
        const QString first = c.newestMeanwhile ? olderSet : newerSet;
        const QString second = c.newestMeanwhile ? newerSet : olderSet;
        ASSERT_TRUE(QFile::remove(changes + QLatin1Char('/') + first));
        meanwhile = [&] { ASSERT_TRUE(QFile::remove(changes + QLatin1Char('/') + second)); };
        if (c.quitAfterFold)
            onTrace = [&](const QString &line) {
                if (line.contains(QLatin1String("folded into snapshot")))
                    a->engine->detach();
            };
        copies << a->addText(QStringLiteral("copied after the loss"))->persistentId();
        a->save();
        a->advance(1000);
        a->sync();
        ASSERT_FALSE(meanwhile) << "the pass never looked at its folder";
        ASSERT_TRUE(traced(*a, QStringLiteral("folded into snapshot"))) << a->traces.join(QLatin1Char('\n')).toStdString();
        onTrace = {};
        if (c.quitAfterFold) {
            a.reset();
            a = world.device(QStringLiteral("a"), 0, tune);
            a->advance(2000);
            a->sync();
        }

        expectNextPassTakesAll(*b, 1000, copies, *a);
        EXPECT_EQ(b->count(EntityKind::HistoryItem), a->count(EntityKind::HistoryItem));
        // Each copy stands once in the folder, and stays so over the next passes.
        for (int round = 0; round < 2; ++round) {
            a->advance(1000);
            a->sync();
        }
        for (const QString &id : std::as_const(copies))
            EXPECT_EQ(filesHolding(ownFolder(world, *a), id.toUtf8()).size(), 1) << a->traces.join(QLatin1Char('\n')).toStdString();
    }
}

// The snapshot that stands in for lost sets is kept on record as the sets are, by name and
// digest: gone from the folder, or holding other bytes than the store wrote (another
// writer's in its place), it is written again, also after a restart. A computer that had
// not read it gets the store's earlier history without a wait, and nothing of the bytes
// that stood in its place.
TEST(SyncHostileDevice, AnOwnSnapshotGoneOrReplacedIsWrittenAgain)
{
    struct Case {
        const char *name;
        bool replaced; // another writer's snapshot in its place, or none
        bool restart;  // the store restarts after the loss
    };
    const QList<Case> cases{
        {"removed", false, false},
        {"removed, across a restart", false, true},
        {"replaced by other bytes", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncWorld world;
        auto a = syncedDevice(world, QStringLiteral("a"));
        auto b = awayDevice(world, QStringLiteral("b"));
        QString lostSet;
        QStringList copies = threeCopiesInOneSet(world, *a, &lostSet);
        const QString own = ownFolder(world, *a);
        ASSERT_TRUE(QFile::remove(own + QStringLiteral("/changes/") + lostSet));
        copies << a->addText(QStringLiteral("copied after the set was lost"))->persistentId();
        a->save();
        a->advance(1000);
        a->sync();
        const QStringList snapshots = QDir(own).entryList({QStringLiteral("snapshot-*.json")}, QDir::Files);
        ASSERT_EQ(snapshots.size(), 1) << a->traces.join(QLatin1Char('\n')).toStdString();

        const QString planted = newId();
        ASSERT_TRUE(QFile::remove(own + QLatin1Char('/') + snapshots.first()));
        if (c.replaced) {
            const auto seqPart = ChangeSetCodec::parseSnapshotName(snapshots.first());
            ASSERT_TRUE(seqPart);
            Planted::write(own + QLatin1Char('/') + snapshots.first(),
                           ChangeSetCodec::encode({a->engine->deviceId(), seqPart->first, 1, 1,
                                                   {itemPut(planted, QStringLiteral("in the snapshot's place"), HlcStamp{nowOf(*a), 0})}}));
        }
        if (c.restart) {
            a.reset();
            a = world.device(QStringLiteral("a"));
        }
        copies << a->addText(QStringLiteral("copied after the snapshot was lost"))->persistentId();
        a->save();
        a->advance(1000);
        a->sync();

        b->advance(1000);
        b->sync();
        for (const QString &id : copies)
            EXPECT_TRUE(b->item(id)) << a->traces.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(traced(*b, QStringLiteral("did not arrive"))) << b->traces.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(b->item(planted));
        EXPECT_FALSE(a->item(planted));
        EXPECT_TRUE(filesHolding(own, planted.toUtf8()).isEmpty());
        EXPECT_EQ(b->count(EntityKind::HistoryItem), a->count(EntityKind::HistoryItem));
        EXPECT_EQ(a->engine->deviceId(), own.section(QLatin1Char('/'), -1));
        // Noticed once, not at every pass after.
        for (int round = 0; round < 2; ++round) {
            a->advance(1000);
            a->sync();
        }
        EXPECT_EQ(tracedCount(*a, QStringLiteral("that this store wrote")), c.restart ? 1 : 2)
            << a->traces.join(QLatin1Char('\n')).toStdString();
    }
}

// A store that folded its files under an earlier version, which kept no record of its
// snapshot: the first start of this version takes that snapshot in, so the next fold (after
// a delete) starts from it, and a computer that was away still gets every copy but the one
// deleted.
TEST(SyncHostileDevice, TheSnapshotOfAnEarlierVersionIsWhereTheNextFoldStarts)
{
    SyncWorld world;
    auto a = syncedDevice(world, QStringLiteral("a"));
    auto b = awayDevice(world, QStringLiteral("b"));
    QString lostSet;
    const QStringList copies = threeCopiesInOneSet(world, *a, &lostSet);
    const QString own = ownFolder(world, *a);
    ASSERT_TRUE(QFile::remove(own + QStringLiteral("/changes/") + lostSet));
    a->addText(QStringLiteral("copied after the set was lost"));
    a->save();
    a->advance(1000);
    a->sync();
    ASSERT_EQ(QDir(own).entryList({QStringLiteral("snapshot-*.json")}, QDir::Files).size(), 1);
    exec(*a, QStringLiteral("DELETE FROM sync_own_snapshot"));
    exec(*a, QStringLiteral("DELETE FROM store_metadata WHERE key = '%1'").arg(QLatin1String(SyncExporter::kSnapshotRecordKey)));

    a.reset();
    a = world.device(QStringLiteral("a"));
    a->advance(1000);
    a->sync();
    HistoryItem *deleted = a->item(copies.first());
    ASSERT_TRUE(deleted);
    a->view()->deleteObject(deleted);
    a->save();
    a->advance(1000);
    a->sync();

    b->advance(1000);
    b->sync();
    EXPECT_FALSE(b->item(copies.first()));
    for (const QString &id : copies.mid(1))
        EXPECT_TRUE(b->item(id)) << a->traces.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(b->count(EntityKind::HistoryItem), a->count(EntityKind::HistoryItem));
    EXPECT_EQ(a->scalar(QStringLiteral("SELECT COUNT(*) FROM sync_own_snapshot")), 1);
}

// Two computers write one object. A value that this store writes again from a lost set
// keeps the stamp it was first written with, so a newer change that the other computer made
// to the same object, and that this store had not read yet, still wins: here, there, and at
// a third computer that joins later.
TEST(SyncHostileDevice, WhatIsWrittenAgainKeepsItsFirstStampsSoANewerChangeElsewhereWins)
{
    SyncWorld world;
    auto a = syncedDevice(world, QStringLiteral("a"));
    auto b = world.device(QStringLiteral("b"));
    b->advance(1000);
    b->sync();
    const QString id = a->addText(QStringLiteral("as copied on a"))->persistentId();
    a->save();
    a->advance(1000);
    a->sync();
    const QString changes = ownFolder(world, *a) + QStringLiteral("/changes");
    const QString lostSet = changeSetFiles(changes).last();
    b->advance(2000);
    b->sync();
    ASSERT_TRUE(b->item(id));
    b->item(id)->setTitle(QStringLiteral("renamed on b"));
    b->save();
    b->advance(1000);
    b->sync();

    // a's set goes before a has read b's change; a's clock is further on than b's, so that
    // a fresh stamp would outrank b's change.
    ASSERT_TRUE(QFile::remove(changes + QLatin1Char('/') + lostSet));
    a->advance(5000);
    a->addText(QStringLiteral("copied after the loss"));
    a->save();
    a->advance(1000);
    a->sync();
    b->advance(1000);
    b->sync();
    auto c = world.device(QStringLiteral("c"), 10000);
    c->sync();
    for (SyncDevice *d : {a.get(), b.get(), c.get()}) {
        SCOPED_TRACE(d->home.section(QLatin1Char('/'), -1).toStdString());
        ASSERT_TRUE(d->item(id)) << a->traces.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(d->item(id)->title(), QStringLiteral("renamed on b"));
    }
    EXPECT_TRUE(traced(*a, QStringLiteral("written again"))) << a->traces.join(QLatin1Char('\n')).toStdString();
}

// The program quits while the store folds its files into a snapshot after a loss: the fold
// stops between its steps, leaves no snapshot half written, and is made at the next start;
// a computer that was away then reads everything without a wait.
TEST(SyncHostileDevice, AFoldStoppedByAQuitIsMadeAtTheNextStart)
{
    SyncWorld world;
    std::function<void(const QString &)> onTrace;
    auto tune = [&](SyncEngine::Options &o) { alsoTraceTo(o, onTrace); };
    auto a = syncedDevice(world, QStringLiteral("a"), tune);
    auto b = awayDevice(world, QStringLiteral("b"));
    QString lostSet;
    QStringList copies = threeCopiesInOneSet(world, *a, &lostSet);
    const QString own = ownFolder(world, *a);
    ASSERT_TRUE(QFile::remove(own + QStringLiteral("/changes/") + lostSet));

    // The quit comes once the fold has begun writing (its empty set after the snapshot).
    onTrace = [&](const QString &line) {
        if (line.contains(QLatin1String("(0 changes)")))
            a->engine->detach();
    };
    copies << a->addText(QStringLiteral("copied after the loss"))->persistentId();
    a->save();
    a->advance(1000);
    a->sync();
    onTrace = {};
    ASSERT_TRUE(traced(*a, QStringLiteral("(0 changes)"))) << a->traces.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(QDir(own).entryList({QStringLiteral("snapshot-*.json")}, QDir::Files).isEmpty());

    a.reset();
    a = world.device(QStringLiteral("a"), 0, tune);
    a->advance(3000);
    a->sync();
    EXPECT_EQ(QDir(own).entryList({QStringLiteral("snapshot-*.json")}, QDir::Files).size(), 1)
        << a->traces.join(QLatin1Char('\n')).toStdString();
    expectNextPassTakesAll(*b, 5000, copies, *a);
}

// Written again as first written, an object can take more than one change (one per stamp it
// was written with): the sets they go into still hold no more than a reader takes, so that a
// computer that reads them before the fold into a snapshot (a quit came between, and it went
// over the gap) takes them all.
TEST(SyncHostileDevice, WhatIsWrittenAgainFitsInSetsTheOthersRead)
{
    constexpr int kItems = SyncLimits::kChangesPerSet; // written at three stamps each: more than a set may hold
    static_assert(3 * kItems > ChangeSetCodec::kMaxChanges);
    SyncWorld world;
    std::function<void(const QString &)> onTrace;
    auto a = syncedDevice(world, QStringLiteral("a"), [&](SyncEngine::Options &o) { alsoTraceTo(o, onTrace); });
    auto b = awayDevice(world, QStringLiteral("b"));
    for (int i = 0; i < kItems; ++i) {
        auto *item = a->view()->insert<HistoryItem>();
        item->setPersistentId(newId());
        item->setTitle(QStringLiteral("item %1").arg(i));
        item->setFirstCopiedAt(a->worker.wallClock());
        item->setLastCopiedAt(a->worker.wallClock());
        item->setNumberOfCopies(1);
    }
    a->save();
    a->advance(1000);
    a->sync();
    for (int round = 0; round < 2; ++round) {
        for (HistoryItem *item : a->view()->fetch<HistoryItem>(FetchRequest(EntityKind::HistoryItem))) {
            if (round == 0)
                item->setAlias(QStringLiteral("alias"));
            else
                item->setTitle(QStringLiteral("renamed ") + item->title());
        }
        a->save();
        a->advance(1000);
        a->sync();
    }
    const QString own = ownFolder(world, *a);
    const QStringList sets = changeSetFiles(own + QStringLiteral("/changes"));
    for (const QString &name : sets.mid(1))
        ASSERT_TRUE(QFile::remove(own + QStringLiteral("/changes/") + name));

    // The quit comes once the last of what is written again is in a set, before the fold.
    bool allRead = false;
    onTrace = [&](const QString &line) {
        if (line.contains(QLatin1String("are written again")))
            allRead = true;
        else if (allRead && line.contains(QLatin1String("] change set")))
            a->engine->detach();
    };
    a->advance(1000);
    a->sync();
    ASSERT_TRUE(traced(*a, QStringLiteral("are written again")));
    ASSERT_TRUE(QDir(own).entryList({QStringLiteral("snapshot-*.json")}, QDir::Files).isEmpty());

    // Without the snapshot the reader goes over the gap after its wait, and reads them.
    for (int round = 0; round < 2; ++round) {
        b->advance(11 * 60 * 1000);
        b->sync();
    }
    EXPECT_EQ(b->scalar(QStringLiteral("SELECT COUNT(*) FROM HistoryItem WHERE alias = 'alias' AND title LIKE 'renamed item %'")), kItems)
        << b->traces.join(QLatin1Char('\n')).toStdString();
}

// Sets written again only where the folder still holds something of the store's: one that
// holds none of its files (emptied, or newly chosen) is not this store's to fill, and once
// said, that is not said again. A store of an earlier version, which kept only its newest
// set's record, still finds that set gone.
TEST(SyncHostileDevice, LostSetsAreWrittenAgainOnlyWhereTheFolderHoldsSomethingOfTheStores)
{
    enum class Loss { everything, newestOfAnEarlierVersion };
    struct Case {
        const char *name;
        Loss loss;
        int sets; // written before the loss, after the first
    };
    const QList<Case> cases{
        {"the folder emptied", Loss::everything, 2},
        {"the newest set of a store of an earlier version", Loss::newestOfAnEarlierVersion, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncWorld world;
        auto a = syncedDevice(world, QStringLiteral("a"));
        QStringList copies;
        for (int i = 0; i < c.sets; ++i) {
            copies << a->addText(QStringLiteral("copy %1").arg(i))->persistentId();
            a->save();
            a->advance(1000);
            a->sync();
        }
        const QString changes = ownFolder(world, *a) + QStringLiteral("/changes");
        const QStringList sets = changeSetFiles(changes);
        ASSERT_EQ(sets.size(), c.sets + 1);
        if (c.loss == Loss::newestOfAnEarlierVersion) {
            // What an earlier version kept: "<seq> <SHA-256> <earliest stamp>" of the newest set.
            auto db = a->container->openConnection();
            SqlStatement newest = db->prepare(QStringLiteral("SELECT seq, sha256, first FROM sync_own_set ORDER BY seq DESC LIMIT 1"));
            ASSERT_TRUE(newest.step());
            SqlStatement old = db->prepare(QStringLiteral("INSERT INTO store_metadata(key, value) VALUES (?, ?)"));
            old.bind(1, QLatin1String(SyncExporter::kLastSetKey));
            old.bind(2, QStringLiteral("%1 %2 %3").arg(newest.int64(0)).arg(newest.text(1), newest.text(2)));
            ASSERT_TRUE(old.exec());
            ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM sync_own_set")));
        }
        const QStringList removed = c.loss == Loss::everything ? sets : sets.mid(sets.size() - 1);
        for (const QString &name : removed)
            ASSERT_TRUE(QFile::remove(changes + QLatin1Char('/') + name));
        for (int round = 0; round < 3; ++round) {
            a->addText(QStringLiteral("copied after the loss %1").arg(round));
            a->save();
            a->advance(1000);
            a->sync();
        }
        const bool writtenAgain = c.loss == Loss::newestOfAnEarlierVersion;
        EXPECT_EQ(tracedCount(*a, QStringLiteral("written again")), writtenAgain ? 1 : 0) << a->traces.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(tracedCount(*a, QStringLiteral("that this store wrote")), 1) << a->traces.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(filesHolding(ownFolder(world, *a), copies.last().toUtf8()).size(), writtenAgain ? 1 : 0);
        EXPECT_EQ(a->engine->deviceId(), ownFolder(world, *a).section(QLatin1Char('/'), -1));
    }
}

namespace {

// A store as the program has it (the history's size limit works on it), with sync.
struct ProgramStore {
    explicit ProgramStore(const SyncWorld &world)
    {
        CoreDataManager::Options o;
        o.storePath = world.profile.path() + QStringLiteral("/b/Storage.sqlite");
        o.uiTesting = false;
        o.scheduler = clock;
        o.syncManager = &syncManager;
        store = std::make_unique<CoreDataManager>(o);
        EXPECT_TRUE(store->persistentContainer());
        SyncEngine::Options eo;
        eo.folder = world.folder();
        eo.mirror = std::make_shared<SyncFolderMirror>(world.profile.path() + QStringLiteral("/b/HistoryItemContents"));
        eo.worker = clock.get();
        eo.deviceName = QStringLiteral("b");
        eo.trace = [this](const QString &line) { traces << line; };
        engine = std::make_unique<SyncEngine>(*store->persistentContainer(), eo);
        QString error;
        EXPECT_TRUE(engine->attach(&error)) << error.toStdString();
    }
    ~ProgramStore()
    {
        engine.reset();
        ContentFileStorage::waitForBackgroundWork();
    }
    QString copy(const QString &text)
    {
        clock->advance(1000);
        auto *item = store->viewContext()->insert<HistoryItem>();
        item->setPersistentId(newId());
        item->setTitle(text);
        item->setFirstCopiedAt(clock->wallClock());
        item->setLastCopiedAt(clock->wallClock());
        item->setNumberOfCopies(1);
        EXPECT_TRUE(store->saveViewContext(QStringLiteral("view-context-save")));
        return item->persistentId();
    }
    HistoryItem *item(const QString &id) const
    {
        FetchRequest r(EntityKind::HistoryItem);
        r.predicate = Predicate::equals(QStringLiteral("persistentId"), id);
        const auto items = store->viewContext()->fetch<HistoryItem>(r);
        return items.isEmpty() ? nullptr : items.first();
    }

    std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
    SyncManager syncManager;
    std::unique_ptr<CoreDataManager> store;
    std::unique_ptr<SyncEngine> engine;
    QStringList traces;
};

} // namespace

// Copies from a computer whose clock is ahead take the time they arrive as their copy time;
// they still never push a copy made here out of the history's size limit.
TEST(HostileCopyDates, CopiesDatedInTheFuturePushNoCopyMadeHereOutOfTheSizeLimit)
{
    constexpr int kLimit = 20;
    struct Case {
        const char *name;
        std::function<QDateTime(qint64 nowMs)> date;
    };
    const Case cases[] = {
        {"a day and a millisecond ahead", [](qint64 nowMs) { return QDateTime::fromMSecsSinceEpoch(nowMs + kDayMs + 1, Qt::UTC); }},
        {"2099", [](qint64) { return QDateTime(QDate(2099, 1, 1), QTime(12, 0), Qt::UTC); }},
        {"9999", [](qint64) { return QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncWorld world;
        ProgramStore b(world);
        QStringList local;
        for (int i = 0; i < 8; ++i)
            local << b.copy(QStringLiteral("copied here #%1").arg(i));

        Planted planted(world.base());
        QList<SyncChange> changes;
        QStringList foreign;
        const qint64 nowMs = b.clock->wallClock().toMSecsSinceEpoch();
        for (int i = 0; i < 25; ++i) {
            foreign << newId();
            changes << itemPut(foreign.last(), QStringLiteral("dated ahead #%1").arg(i), HlcStamp{nowMs, 7}, c.date(nowMs));
        }
        planted.writeSet(1, changes);
        b.clock->advance(1000);
        ContentFileStorage::waitForBackgroundWork();
        b.engine->runPass(false);
        QCoreApplication::processEvents();
        ASSERT_TRUE(b.item(foreign.first())) << b.traces.join(QLatin1Char('\n')).toStdString();

        // Copied here after the import: one of the foreign items again (its copy time is
        // now a real one), and a new copy.
        b.clock->advance(1000);
        HistoryItem *again = b.item(foreign.last());
        again->setLastCopiedAt(b.clock->wallClock());
        again->setNumberOfCopies(2);
        local << foreign.takeLast();
        local << b.copy(QStringLiteral("copied after the import"));

        History history(*b.store);
        bool removed = false;
        history.removeExpired(false, false, 0, kLimit, [&removed] { removed = true; });
        ASSERT_TRUE(qvtest::waitUntil([&] { return removed; }, 30000));
        for (const QString &id : std::as_const(local))
            EXPECT_TRUE(b.item(id)) << id.toStdString();
        EXPECT_EQ(ItemFetches::count(*b.store->viewContext()), kLimit);
    }
}
