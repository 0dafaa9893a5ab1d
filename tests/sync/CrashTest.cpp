// An export killed for real (SIGKILL) in the middle loses nothing and writes nothing twice.
#include "sync/ChangeSet.h"
#include "sync/SyncExporter.h"
#include "sync/SyncFixture.h"

#include <QProcess>

using namespace qv;
using namespace qvtest;

namespace {

constexpr int kItems = 4500;
constexpr int kWithContent = 200;

// Runs the export child; with killAtLine > 0 it is killed as soon as it has written that
// many change sets. True when it ran to its end (or was killed as asked).
bool runChild(const QString &home, const QString &folder, int killAtLine, QStringList *written)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QStringLiteral(QV_SYNC_EXPORT_CHILD),
                {home, folder, QString::number(kItems), QString::number(kWithContent)});
    if (!child.waitForStarted(30000))
        return false;
    int seen = 0;
    QByteArray pending;
    while (child.state() != QProcess::NotRunning) {
        child.waitForReadyRead(1000);
        pending += child.readAllStandardOutput();
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(nl);
            pending.remove(0, nl + 1);
            if (!line.contains("change set"))
                continue;
            *written << QString::fromUtf8(line);
            if (++seen == killAtLine) {
                child.kill(); // SIGKILL: no clean-up of any kind
                child.waitForFinished(30000);
                return true;
            }
        }
    }
    child.waitForFinished(30000);
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

// Puts per object id over every change set and snapshot part of one device.
QHash<QString, int> putsPerObject(const QString &deviceDir, const QString &device)
{
    QHash<QString, int> out;
    QDir changes(deviceDir + QStringLiteral("/changes"));
    for (const QString &name : changes.entryList(QDir::Files)) {
        const auto seq = ChangeSetCodec::parseChangeSetName(name);
        if (!seq)
            continue;
        QFile f(changes.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const auto file = ChangeSetCodec::decode(f.readAll(), device, *seq, 0, nullptr, nullptr);
        EXPECT_TRUE(file.has_value()) << name.toStdString();
        if (!file)
            continue;
        for (const SyncChange &c : file->changes)
            if (c.op == SyncChange::Op::put && c.entity == QLatin1String("HistoryItem"))
                out[c.id] += 1;
    }
    return out;
}

} // namespace

TEST(SyncCrash, AnExportKilledMidwayLosesAndDuplicatesNothing)
{
    SyncWorld world;
    const QString home = world.profile.path() + QStringLiteral("/child");
    QStringList written;
    // Killed after its first change set, again after the next, then left to finish.
    ASSERT_TRUE(runChild(home, world.folder(), 1, &written));
    ASSERT_TRUE(runChild(home, world.folder(), 1, &written));
    ASSERT_TRUE(runChild(home, world.folder(), 0, &written));
    EXPECT_GE(written.size(), 3) << written.join(QLatin1Char('\n')).toStdString();

    const QStringList devices = QDir(world.base() + QStringLiteral("/devices")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(devices.size(), 1);
    const QHash<QString, int> puts = putsPerObject(world.base() + QStringLiteral("/devices/") + devices.first(), devices.first());
    EXPECT_EQ(puts.size(), kItems);
    for (auto it = puts.begin(); it != puts.end(); ++it)
        ASSERT_EQ(it.value(), 1) << it.key().toStdString();

    auto b = world.device(QStringLiteral("b"));
    b->sync();
    EXPECT_EQ(b->count(EntityKind::HistoryItem), kItems);
    EXPECT_EQ(b->scalar(QStringLiteral("SELECT COUNT(DISTINCT persistentId) FROM HistoryItem")), kItems);
    EXPECT_EQ(b->count(EntityKind::HistoryItemContent), kWithContent);
    EXPECT_EQ(b->scalar(QStringLiteral("SELECT COUNT(*) FROM sync_content_file WHERE have = 1")), kWithContent);
}

// The narrow window of a crash: the file is in place but its commit is not. The next pass
// finds its note, commits that file and writes nothing again.
TEST(SyncCrash, AFileWrittenButNotCommittedIsFinishedByTheNextPass)
{
    SyncWorld world;
    auto a = world.device(QStringLiteral("a"));
    a->sync();
    for (int i = 0; i < 3; ++i)
        a->addText(QStringLiteral("text %1").arg(i));
    a->save();
    ASSERT_EQ(a->sync().exported, 1);
    const QString seq = QString::number(a->scalar(QStringLiteral("SELECT value FROM store_metadata WHERE key = 'sync.export.seq'")));
    // Back to the moment before the commit: the note says what the file covers.
    {
        auto db = a->container->openConnection();
        SqlStatement state = db->prepare(QStringLiteral("SELECT value FROM store_metadata WHERE key = 'sync.export.state'"));
        ASSERT_TRUE(state.step());
        const QString after = state.text(0);
        ASSERT_TRUE(db->exec(QStringLiteral("UPDATE store_metadata SET value = '%1' WHERE key = 'sync.export.seq'").arg(seq.toLongLong() - 1)));
        ASSERT_TRUE(db->exec(QStringLiteral("UPDATE store_metadata SET value = '{\"consumer\":0}' WHERE key = 'sync.export.state'")));
        ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM sync_stamp")));
        SqlStatement note = db->prepare(QStringLiteral("INSERT INTO store_metadata(key, value) VALUES ('sync.export.pending', ?)"));
        note.bind(1, QStringLiteral("{\"seq\":%1,\"state\":%2}").arg(seq, after));
        ASSERT_TRUE(note.exec());
    }
    const auto again = a->sync();
    EXPECT_EQ(again.exported, 0);
    EXPECT_EQ(a->scalar(QStringLiteral("SELECT COUNT(*) FROM store_metadata WHERE key = 'sync.export.pending'")), 0);
    EXPECT_GT(a->scalar(QStringLiteral("SELECT COUNT(*) FROM sync_stamp")), 0);
    auto b = world.device(QStringLiteral("b"));
    b->sync();
    EXPECT_EQ(b->count(EntityKind::HistoryItem), 3);
}
