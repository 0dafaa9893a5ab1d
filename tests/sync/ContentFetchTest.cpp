// Content bytes that records from the folder name are fetched with bounded work: a copy
// that is not what its record names costs one read and no write, and is not read again
// until it changes.
#include "sync/HandWrittenDevice.h"
#include "sync/ThreadIo.h"

#include <QFileInfo>

#include <sqlite3.h>

using namespace qv;
using namespace qvtest;

namespace {

int linesWith(const QStringList &lines, const QString &a, const QString &b)
{
    return int(std::count_if(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(a) && l.contains(b); }));
}

} // namespace

TEST(SyncContentFetch, ACopyThatFailedItsDigestIsReadOnceAndNeverWrittenUntilItChanges)
{
    SyncWorld world;
    auto b = world.device(QStringLiteral("b"));
    b->sync();
    HandWrittenDevice d(world.base());
    // Every record names 8 MiB of 'r'; the folder holds 8 MiB of something else under each name.
    const QByteArray named(8 * kMiB, 'r');
    struct Case {
        const char *what;
        QByteArray later; // what the copy becomes after it was refused; empty: it stays
        bool taken;
        bool readAgain;
    };
    const QList<Case> cases{
        {"unchanged", {}, false, false},
        {"replaced by the named bytes", named, true, true},
        {"rewritten with other wrong bytes", QByteArray(8 * kMiB, 'w'), false, true},
    };
    QList<SyncChange> changes;
    QStringList names;
    const qint64 at = b->worker.wallClock().toMSecsSinceEpoch();
    for (int i = 0; i < cases.size(); ++i) {
        const QString itemId = newId(), contentId = newId();
        changes << HandWrittenDevice::item(itemId, at) << HandWrittenDevice::fileContent(contentId, itemId, named.size(), HandWrittenDevice::sha256(named), at);
        names << HandWrittenDevice::contentName(contentId);
        HandWrittenDevice::writeFile(d.contentPath(names.last()), QByteArray(8 * kMiB, '\0'));
    }
    d.writeSet(1, changes);

    // The first pass reads each copy once and writes none of them anywhere.
    const ThreadIo first = ThreadIo::of([&] { b->sync(); });
    EXPECT_GE(first.read, qint64(cases.size()) * 8 * kMiB);
    EXPECT_LT(first.written, kMiB);
    for (const QString &name : names)
        EXPECT_FALSE(QFileInfo::exists(b->contentDir + QLatin1Char('/') + name));
    // Unchanged, they are not read again, and not refused again.
    const ThreadIo second = ThreadIo::of([&] { b->sync(); });
    EXPECT_LT(second.read, kMiB);
    for (const QString &name : names)
        EXPECT_EQ(linesWith(b->traces, name, QStringLiteral("digest differs")), 1) << b->traces.join(QLatin1Char('\n')).toStdString();
    // Nor by the store's own reads of a missing file, which go through the mirror.
    const ThreadIo mirror = ThreadIo::of([&] { EXPECT_FALSE(b->mirror->retrieveFile(names[0]).ok()); });
    EXPECT_LT(mirror.read, kMiB);

    for (int i = 0; i < cases.size(); ++i)
        if (!cases[i].later.isEmpty())
            HandWrittenDevice::writeFile(d.contentPath(names[i]), cases[i].later);
    b->sync();
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        QFile local(b->contentDir + QLatin1Char('/') + names[i]);
        EXPECT_EQ(local.exists(), cases[i].taken);
        if (cases[i].taken) {
            ASSERT_TRUE(local.open(QIODevice::ReadOnly));
            EXPECT_TRUE(local.readAll() == named);
        }
        EXPECT_EQ(linesWith(b->traces, names[i], QStringLiteral("digest differs")), cases[i].readAgain && !cases[i].taken ? 2 : 1);
    }
    // And once more: nothing left to read.
    const ThreadIo last = ThreadIo::of([&] { b->sync(); });
    EXPECT_LT(last.read, kMiB);
}

TEST(SyncContentFetch, APassReadsWithinItsBudgetAndTheNextGoesOnSoonAfter)
{
    SyncWorld world;
    constexpr qint64 budget = 2 * kMiB;
    auto b = world.device(QStringLiteral("b"), 0, [](SyncEngine::Options &o) { o.readBytesPerPass = budget; });
    b->sync();
    HandWrittenDevice d(world.base());
    constexpr qint64 size = 400 * 1024;
    QList<SyncChange> changes;
    QStringList names;
    const qint64 at = b->worker.wallClock().toMSecsSinceEpoch();
    for (int i = 0; i < 5; ++i) {
        const QByteArray bytes(size, char('a' + i));
        const QString itemId = newId(), contentId = newId();
        changes << HandWrittenDevice::item(itemId, at) << HandWrittenDevice::fileContent(contentId, itemId, size, HandWrittenDevice::sha256(bytes), at);
        names << HandWrittenDevice::contentName(contentId);
        HandWrittenDevice::writeFile(d.contentPath(names.last()), bytes);
    }
    d.writeSet(1, changes);
    auto taken = [&] {
        return std::count_if(names.begin(), names.end(), [&](const QString &n) { return QFileInfo::exists(b->contentDir + QLatin1Char('/') + n); });
    };

    // Each file is read twice (its digest, then the copy): the budget holds three of them.
    const SyncEngine::PassResult r = b->sync();
    EXPECT_EQ(taken(), 3);
    EXPECT_EQ(r.fetched, 3);
    EXPECT_LE(r.bytesRead, budget + size);
    EXPECT_EQ(b->count(EntityKind::HistoryItemContent), 5); // the rows are all there
    // The rest comes with a pass of its own shortly after, without being asked for.
    b->advance(2000);
    EXPECT_EQ(taken(), 5);
    EXPECT_EQ(b->worker.pendingCount(), 0); // and then nothing more
}

TEST(SyncContentFetch, WhatARecordExpectsIsKeptWhileAnotherConnectionWrites)
{
    // The program's other connections (the windows' saves) write while the import plans;
    // what the import writes meanwhile must still land. Here another connection commits
    // in the middle of the planning (when the import says it drops a pin), and gives up at
    // once if it has to wait.
    SyncWorld world;
    std::function<void()> midway;
    auto b = world.device(QStringLiteral("b"), 0, [&midway](SyncEngine::Options &o) {
        o.trace = [inner = o.trace, &midway](const QString &line) {
            inner(line);
            if (line.contains(QLatin1String("pin of")) && midway)
                midway();
        };
    });
    b->addText(QStringLiteral("pinned here"))->setPin(QStringLiteral("a"));
    b->save();
    b->sync();
    midway = [&] {
        auto db = b->container->openConnection();
        sqlite3_busy_timeout(db->handle(), 0);
        db->exec(QStringLiteral("INSERT INTO store_metadata(key, value) VALUES ('test.other-writer', '1')"));
    };
    HandWrittenDevice d(world.base());
    const qint64 at = b->worker.wallClock().toMSecsSinceEpoch();
    const QByteArray bytes("bytes that come later");
    const QString itemId = newId(), contentId = newId();
    SyncChange pinned = HandWrittenDevice::item(newId(), at);
    pinned.fields.insert(QStringLiteral("pin"), QStringLiteral("a"));
    d.writeSet(1, {pinned, HandWrittenDevice::item(itemId, at),
                   HandWrittenDevice::fileContent(contentId, itemId, bytes.size(), HandWrittenDevice::sha256(bytes), at)});
    b->sync();
    ASSERT_TRUE(b->item(itemId));
    const QString name = HandWrittenDevice::contentName(contentId);
    EXPECT_EQ(b->scalar(QStringLiteral("SELECT COUNT(*) FROM sync_content_file WHERE name = '%1' AND have = 0").arg(name)), 1);
    // So the bytes are taken when they come.
    HandWrittenDevice::writeFile(d.contentPath(name), bytes);
    b->sync();
    QFile local(b->contentDir + QLatin1Char('/') + name);
    ASSERT_TRUE(local.open(QIODevice::ReadOnly));
    EXPECT_EQ(local.readAll(), bytes);
}
