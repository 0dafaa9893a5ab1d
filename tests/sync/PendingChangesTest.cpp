// Changes that wait for an object that has not come (a content whose item is not here) are
// kept for a while, capped, and counted in the pass's diagnostics line.
#include "store/SyncDiagnostics.h"
#include "sync/HandWrittenDevice.h"
#include "sync/SyncTables.h"

using namespace qv;
using namespace qvtest;

namespace {

constexpr qint64 kDayMs = 24LL * 3600 * 1000;

// The "sync-folder-pass" diagnostics lines written while it lives.
struct PassLines {
    PassLines()
    {
        SyncDiagnostics::setEnabledOverride(true);
        SyncDiagnostics::setSink([this](const QString &line) {
            if (line.contains(QLatin1String("event=sync-folder-pass")))
                lines << line;
        });
    }
    ~PassLines()
    {
        SyncDiagnostics::setSink({});
        SyncDiagnostics::setEnabledOverride(std::nullopt);
    }
    QStringList lines;
};

// Contents of items that never come, from a hand-written device.
QList<SyncChange> orphanContents(int count, qint64 atMs, QStringList *itemIds = nullptr)
{
    QList<SyncChange> out;
    for (int i = 0; i < count; ++i) {
        const QString itemId = newId();
        if (itemIds)
            *itemIds << itemId;
        out << HandWrittenDevice::fileContent(newId(), itemId, 4, HandWrittenDevice::sha256("none"), atMs);
    }
    return out;
}

} // namespace

TEST(SyncPendingChanges, WaitingChangesExpireAfterSevenDaysAndThePassLineCountsThem)
{
    SyncWorld world;
    auto b = world.device(QStringLiteral("b"));
    b->sync();
    PassLines diagnostics;
    HandWrittenDevice d(world.base());
    QStringList itemIds;
    d.writeSet(1, orphanContents(4, b->worker.wallClock().toMSecsSinceEpoch(), &itemIds));
    b->sync();
    const QString pending = QStringLiteral("SELECT COUNT(*) FROM sync_pending");
    EXPECT_EQ(b->scalar(pending), 4);
    ASSERT_FALSE(diagnostics.lines.isEmpty());
    EXPECT_TRUE(diagnostics.lines.last().contains(QLatin1String(" pending=4"))) << diagnostics.lines.last().toStdString();

    // Six days on, one item comes: its content is applied; the others still wait.
    b->advance(6 * kDayMs);
    d.writeSet(2, {HandWrittenDevice::item(itemIds[0], b->worker.wallClock().toMSecsSinceEpoch())});
    b->sync();
    EXPECT_EQ(b->scalar(pending), 3);
    ASSERT_TRUE(b->item(itemIds[0]));
    EXPECT_EQ(b->item(itemIds[0])->contents().size(), 1);

    // Seven days after they were set aside, the rest are gone, and the line says so.
    b->advance(kDayMs + 60 * 1000);
    b->sync();
    EXPECT_EQ(b->scalar(pending), 0);
    EXPECT_TRUE(diagnostics.lines.last().contains(QLatin1String(" pending=0"))) << diagnostics.lines.last().toStdString();
    EXPECT_TRUE(diagnostics.lines.last().contains(QLatin1String(" pendingExpired=3"))) << diagnostics.lines.last().toStdString();
    // An item that comes after that is taken without the contents that waited for it.
    d.writeSet(3, {HandWrittenDevice::item(itemIds[1], b->worker.wallClock().toMSecsSinceEpoch())});
    b->sync();
    ASSERT_TRUE(b->item(itemIds[1]));
    EXPECT_TRUE(b->item(itemIds[1])->contents().isEmpty());
}

TEST(SyncPendingChanges, EachDeviceKeepsItsNewestWaitingChangesWithinTheCaps)
{
    struct Case {
        const char *what;
        int sets;
        int perSet;
        qint64 previewBytes; // carried by each change
    };
    for (const Case &c : {Case{"many small changes", 3, 5000, 0}, Case{"fewer large ones", 3, 70, 150 * 1024}}) {
        SCOPED_TRACE(c.what);
        SyncWorld world;
        auto b = world.device(QStringLiteral("b"));
        b->sync();
        PassLines diagnostics;
        HandWrittenDevice flood(world.base()), other(world.base());
        const qint64 at = b->worker.wallClock().toMSecsSinceEpoch();
        QStringList newest;
        for (int seq = 1; seq <= c.sets; ++seq) {
            QList<SyncChange> changes = orphanContents(c.perSet, at, seq == c.sets ? &newest : nullptr);
            if (c.previewBytes > 0)
                for (SyncChange &change : changes)
                    change.fields.insert(QStringLiteral("previewData"), QString::fromLatin1(QByteArray(c.previewBytes, 'p').toBase64()));
            flood.writeSet(seq, changes);
        }
        other.writeSet(1, orphanContents(10, at));
        b->sync();
        auto of = [&](const HandWrittenDevice &d, const QString &what) {
            return b->scalar(QStringLiteral("SELECT %1 FROM sync_pending WHERE device = '%2'").arg(what, d.id));
        };
        const qint64 rows = of(flood, QStringLiteral("COUNT(*)"));
        const qint64 bytes = of(flood, QStringLiteral("SUM(length(change))"));
        const qint64 largest = of(flood, QStringLiteral("MAX(length(change))"));
        EXPECT_LE(rows, SyncTables::kPendingPerDevice);
        EXPECT_LE(bytes, SyncTables::kPendingBytesPerDevice);
        // Kept up to a cap, not fewer.
        EXPECT_TRUE(rows == SyncTables::kPendingPerDevice || bytes + largest > SyncTables::kPendingBytesPerDevice) << rows << " " << bytes;
        // The other device keeps its own, and the newest set's changes are among those kept.
        EXPECT_EQ(of(other, QStringLiteral("COUNT(*)")), 10);
        EXPECT_EQ(b->scalar(QStringLiteral("SELECT COUNT(*) FROM sync_pending WHERE waitFor = 'HistoryItem/%1'").arg(newest.last())), 1);
        ASSERT_FALSE(diagnostics.lines.isEmpty());
        EXPECT_TRUE(diagnostics.lines.last().contains(QStringLiteral(" pendingDropped=%1").arg(c.sets * c.perSet - rows)))
            << diagnostics.lines.last().toStdString();
    }
}

TEST(SyncPendingChanges, AStoreFromBeforeKeepsItsWaitingChangesAndCountsTheirWeekFromNow)
{
    SyncWorld world;
    auto b = world.device(QStringLiteral("b"));
    HandWrittenDevice d(world.base());
    const qint64 at = b->worker.wallClock().toMSecsSinceEpoch();
    QStringList itemIds;
    const QList<SyncChange> waiting = orphanContents(1, at, &itemIds);
    {
        // The table as stores kept it before waiting changes had a time, with one row.
        auto db = b->container->openConnection();
        ASSERT_TRUE(db->exec(QStringLiteral("DROP TABLE sync_pending")));
        ASSERT_TRUE(db->exec(QStringLiteral("CREATE TABLE sync_pending(row INTEGER PRIMARY KEY AUTOINCREMENT, waitFor TEXT NOT NULL, "
                                            "device TEXT NOT NULL, change BLOB NOT NULL)")));
        SqlStatement s = db->prepare(QStringLiteral("INSERT INTO sync_pending(waitFor, device, change) VALUES (?, ?, ?)"));
        s.bind(1, QStringLiteral("HistoryItem/") + itemIds.first());
        s.bind(2, d.id);
        s.bind(3, ChangeSetCodec::encode({d.id, 1, 0, 0, waiting}));
        ASSERT_TRUE(s.exec());
    }
    const QString pending = QStringLiteral("SELECT COUNT(*) FROM sync_pending");
    b->sync();
    EXPECT_EQ(b->scalar(pending), 1);
    // New waiting changes are kept beside it.
    d.writeSet(1, orphanContents(2, at));
    b->sync();
    EXPECT_EQ(b->scalar(pending), 3);
    b->advance(7 * kDayMs + 60 * 1000);
    b->sync();
    EXPECT_EQ(b->scalar(pending), 0);
}
