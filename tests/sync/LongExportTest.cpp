// A long export (a clear of thousands of items goes out as thousands of deletes): it stops
// between two change sets when sync is let go of or the program quits, goes on at the next
// start with nothing lost or written twice, and lets what other computers write in between
// its sets instead of after the whole of it.
#include "sync/SyncFixture.h"

#include <QRegularExpression>

using namespace qv;
using namespace qvtest;

namespace {

// Items enough for a clear of three change sets: an item and its content are two deletes.
constexpr int kClearedItems = SyncLimits::kChangesPerSet + SyncLimits::kChangesPerSet / 4;
constexpr int kClearDeletes = 2 * kClearedItems;
static_assert(kClearDeletes > 2 * SyncLimits::kChangesPerSet && kClearDeletes <= 3 * SyncLimits::kChangesPerSet);
constexpr int kClearStepItems = 1000;

// The change sets a device said it wrote, and the changes each held, in order.
struct WrittenSets {
    void take(const QString &line)
    {
        static const QRegularExpression written(QStringLiteral("^\\[SyncFolder\\] change set (\\d+) written \\((\\d+) changes\\)"));
        if (const auto m = written.match(line); m.hasMatch())
            changes << m.captured(2).toInt();
    }
    int count() const { return int(changes.size()); }
    int changesAfter(int set) const
    {
        int n = 0;
        for (qsizetype k = set; k < changes.size(); ++k)
            n += changes[k];
        return n;
    }
    QList<int> changes;
};

// A store whose kClearedItems items every device holds, then cleared on `a` in steps (not
// yet exported).
struct ClearedOnA {
    explicit ClearedOnA(const std::function<void(SyncEngine::Options &)> &tune)
    {
        a = world.device(QStringLiteral("a"), 0, [&](SyncEngine::Options &o) {
            o.trace = [this, keep = o.trace](const QString &line) {
                keep(line);
                sets.take(line);
                if (onSet && line.contains(QLatin1String("] change set")))
                    onSet();
            };
            tune(o);
        });
        // Short texts whose summary holds them whole: no content file each.
        for (int i = 0; i < kClearedItems; ++i) {
            HistoryItem *item = a->addItem({}, QStringLiteral("copy %1 before the clear").arg(i));
            auto *content = a->view()->insert<HistoryItemContent>();
            content->setPersistentId(newId());
            content->setType(QStringLiteral("public.utf8-plain-text"));
            content->setMetadata(item->title());
            content->setIsMetadataFull(true);
            item->addContentsObject(content);
        }
        a->save();
        a->sync();
        b = world.device(QStringLiteral("b"));
        b->advance(1000);
        b->sync();
        EXPECT_EQ(b->count(EntityKind::HistoryItem), kClearedItems);
        // The clear deletes in steps, each a transaction of its own, as the program's does.
        FetchRequest step(EntityKind::HistoryItem);
        step.fetchLimit = kClearStepItems;
        for (QList<HistoryItem *> items; !(items = a->view()->fetch<HistoryItem>(step)).isEmpty();) {
            for (HistoryItem *item : std::as_const(items))
                a->view()->deleteObject(item);
            a->save();
        }
        setsBefore = sets.count();
    }

    SyncWorld world;
    std::unique_ptr<SyncDevice> a, b;
    WrittenSets sets;
    int setsBefore = 0;
    std::function<void()> onSet;
};

} // namespace

// Sync let go of (turned off, or the program ends) or the program quitting while the clear's
// deletes go out: the pass stops after the set it is writing, with no fold; the next start
// writes the rest, each delete once, and folds the own files so that no cleared text stays
// readable in the folder, also when the end came after the last set, before the fold; the
// other computer ends with the clear whole.
TEST(SyncLongExport, StopsBetweenItsSetsAndTheNextStartWritesTheRestOnce)
{
    struct Case {
        const char *name;
        bool quit;     // the program quits (the engine's stop), else sync is let go of (detach)
        int afterSets; // of the clear's three
    };
    const QList<Case> cases{
        {"sync let go of after the first set", false, 1},
        {"the program quits after the first set", true, 1},
        {"the program quits after the last set, before the fold", true, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool quitting = false;
        ClearedOnA w([&](SyncEngine::Options &o) { o.stop = [&] { return quitting; }; });
        w.onSet = [&] {
            if (w.sets.count() == w.setsBefore + c.afterSets) {
                if (c.quit)
                    quitting = true;
                else
                    w.a->engine->detach();
            }
        };
        const SyncEngine::PassResult stopped = w.a->sync();
        w.onSet = {};
        EXPECT_FALSE(stopped.error.has_value()) << stopped.error.value_or(QString()).toStdString();
        EXPECT_EQ(w.sets.count(), w.setsBefore + c.afterSets) << w.a->traces.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(stopped.compacted);
        // Nothing more is written after the end, whatever the worker still had waiting.
        w.a->advance(5000);
        EXPECT_EQ(w.sets.count(), w.setsBefore + c.afterSets);

        // The next start.
        quitting = false;
        w.a.reset();
        w.a = w.world.device(QStringLiteral("a"), 0, [&](SyncEngine::Options &o) {
            o.trace = [&, keep = o.trace](const QString &line) {
                keep(line);
                w.sets.take(line);
            };
        });
        const SyncEngine::PassResult rest = w.a->sync();
        EXPECT_FALSE(rest.error.has_value());
        EXPECT_TRUE(rest.compacted);
        // Every delete written once: the sets of the clear hold all of them and no more (the
        // fold's empty set after the snapshot aside).
        EXPECT_EQ(w.sets.changesAfter(w.setsBefore), kClearDeletes) << w.a->traces.join(QLatin1Char('\n')).toStdString();

        EXPECT_FALSE(anyFileHolds(w.world.base(), "before the clear"));

        w.b->advance(1000);
        w.b->sync();
        EXPECT_EQ(w.b->count(EntityKind::HistoryItem), 0);
        EXPECT_EQ(w.b->count(EntityKind::HistoryItemContent), 0);
    }
}

// The clear's deletes take a while to go out (each set "takes" 0.6 s here, the pass's
// export 1 s at most): the other computer's copy, in the folder before the export began, is
// in this store before the last of the clear's sets is written, and a pass right after
// each goes on with the rest until the clear is out and folded.
TEST(SyncLongExport, AnotherComputersCopyIsTakenInBetweenTheSetsOfALongExport)
{
    ClearedOnA w([](SyncEngine::Options &o) { ASSERT_EQ(o.exportTimePerPass, std::chrono::milliseconds(1000)); });
    const QString fromB = w.b->addText(QStringLiteral("copied on b while a clears"))->persistentId();
    w.b->save();
    w.b->advance(1000);
    w.b->sync();

    int held = -1; // whether a held b's copy as the clear's last set was written
    w.onSet = [&] {
        w.a->worker.elapse(600);
        if (w.sets.count() == w.setsBefore + 3)
            held = int(w.a->scalar(QStringLiteral("SELECT COUNT(*) FROM HistoryItem WHERE persistentId = '%1'").arg(fromB)));
    };
    const SyncEngine::PassResult first = w.a->sync();
    EXPECT_TRUE(first.moreToExport);
    EXPECT_EQ(first.exported, 2);
    EXPECT_TRUE(w.a->item(fromB)) << "taken in before the rest of the clear went out";
    EXPECT_GT(w.a->worker.pendingCount(), 0) << "a pass goes on with the rest";

    // The passes after it, on the worker, as the program runs them.
    for (int turn = 0; turn < 5 && w.a->worker.pendingCount() > 0; ++turn)
        w.a->worker.runPending();
    w.onSet = {};
    EXPECT_EQ(held, 1) << w.a->traces.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(w.sets.changesAfter(w.setsBefore), kClearDeletes) << w.a->traces.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(w.a->item(fromB));
    EXPECT_EQ(w.a->count(EntityKind::HistoryItem), 1);

    w.b->advance(1000);
    w.b->sync();
    EXPECT_EQ(w.b->count(EntityKind::HistoryItem), 1);
    EXPECT_TRUE(w.b->item(fromB));
}
