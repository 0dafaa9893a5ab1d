// The watch on the sync folder: devices/ and the folders of the devices that write, a
// bounded number of them, however many device folders someone makes.
#include "sync/HandWrittenDevice.h"
#include "sync/SyncFolderWatcher.h"

#include <QSignalSpy>

#include <unistd.h>

using namespace qv;
using namespace qvtest;

namespace {

// inotify watches this process holds now (the kernel's own count, over every descriptor).
int inotifyWatches()
{
    int n = 0;
    for (const QString &fd : QDir(QStringLiteral("/proc/self/fdinfo")).entryList(QDir::Files)) {
        QFile f(QStringLiteral("/proc/self/fdinfo/") + fd);
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray &line : f.readAll().split('\n'))
                n += line.startsWith("inotify wd:") ? 1 : 0;
    }
    return n;
}

QString makeDeviceFolder(const QString &base)
{
    const QString id = newId();
    QDir().mkpath(base + QStringLiteral("/devices/") + id + QStringLiteral("/changes"));
    return id;
}

} // namespace

TEST(SyncFolderWatch, ManyEmptyDeviceFoldersHoldNoWatchOfTheirOwn)
{
    SyncWorld world;
    for (int i = 0; i < 2000; ++i)
        makeDeviceFolder(world.base());
    const int before = inotifyWatches();
    SyncFolderWatcher watcher;
    QSignalSpy changed(&watcher, &SyncFolderWatcher::changed);
    QString detail;
    ASSERT_TRUE(watcher.watch(world.folder(), newId(), &detail)) << detail.toStdString();
    EXPECT_EQ(inotifyWatches() - before, 1); // devices/ only

    // A new device folder is news, and is watched while there is room.
    const QString fresh = makeDeviceFolder(world.base());
    ASSERT_TRUE(waitUntil([&] { return !changed.isEmpty(); }, 5000));
    EXPECT_TRUE(changed.first().first().toStringList().contains(QStringLiteral("devices")));
    EXPECT_EQ(watcher.watchedDevices(), QStringList{fresh});
    EXPECT_EQ(inotifyWatches() - before, 3); // devices/, its folder and its changes/
    changed.clear();
    HandWrittenDevice::writeFile(world.base() + QStringLiteral("/devices/") + fresh + QStringLiteral("/changes/") + ChangeSetCodec::changeSetName(1),
                                 "{}");
    ASSERT_TRUE(waitUntil([&] { return !changed.isEmpty(); }, 5000));
    EXPECT_EQ(changed.first().first().toStringList(), QStringList{QStringLiteral("devices/%1/changes").arg(fresh)});
    watcher.stop();
    EXPECT_EQ(inotifyWatches(), before);
}

TEST(SyncFolderWatch, TheDevicesThatWroteLastAreWatchedUpToTheCap)
{
    SyncWorld world;
    constexpr int cap = SyncFolderWatcher::kMaxWatchedDevices;
    QHash<QString, qint64> sets;
    for (int i = 0; i < cap + 40; ++i)
        sets.insert(makeDeviceFolder(world.base()), 1);
    const QString own = makeDeviceFolder(world.base());
    sets.insert(own, 5);
    const int before = inotifyWatches();
    SyncFolderWatcher watcher;
    ASSERT_TRUE(watcher.watch(world.folder(), own, nullptr));
    watcher.noteDevicesWithSets(world.folder(), sets);
    const QStringList first = watcher.watchedDevices();
    EXPECT_EQ(first.size(), cap);
    EXPECT_FALSE(first.contains(own)); // what this device writes is no news to it
    EXPECT_EQ(watcher.watchCount(), 1 + 2 * cap);
    EXPECT_EQ(inotifyWatches() - before, 1 + 2 * cap);

    // One that was left out writes again: the next pass finds it, and from then on it is
    // watched, in place of one that has been quiet.
    QString quiet;
    for (auto it = sets.begin(); it != sets.end() && quiet.isEmpty(); ++it)
        if (it.key() != own && !first.contains(it.key()))
            quiet = it.key();
    ASSERT_FALSE(quiet.isEmpty());
    sets[quiet] = 2;
    watcher.noteDevicesWithSets(world.folder(), sets);
    EXPECT_TRUE(watcher.watchedDevices().contains(quiet));
    EXPECT_EQ(watcher.watchedDevices().size(), cap);
    EXPECT_EQ(watcher.watchCount(), 1 + 2 * cap);
    QSignalSpy changed(&watcher, &SyncFolderWatcher::changed);
    HandWrittenDevice::writeFile(world.base() + QStringLiteral("/devices/%1/changes/").arg(quiet) + ChangeSetCodec::changeSetName(3), "{}");
    ASSERT_TRUE(waitUntil([&] { return !changed.isEmpty(); }, 5000));
    EXPECT_EQ(changed.first().first().toStringList(), QStringList{QStringLiteral("devices/%1/changes").arg(quiet)});

    // Devices the passes no longer find are let go of.
    watcher.noteDevicesWithSets(world.folder(), {{quiet, 2}});
    EXPECT_EQ(watcher.watchedDevices(), QStringList{quiet});
    EXPECT_EQ(inotifyWatches() - before, 3);
}

TEST(SyncFolderWatch, AFolderReachedThroughALinkIsNeverWatched)
{
    SyncWorld world;
    QDir().mkpath(world.base() + QStringLiteral("/devices"));
    const QString outside = world.profile.path() + QStringLiteral("/outside");
    QDir().mkpath(outside + QStringLiteral("/changes"));
    const QString linked = newId();
    ASSERT_EQ(::symlink(qPrintable(outside), qPrintable(world.base() + QStringLiteral("/devices/") + linked)), 0);
    // A real device whose changes/ is a link.
    const QString real = newId();
    QDir().mkpath(world.base() + QStringLiteral("/devices/") + real);
    ASSERT_EQ(::symlink(qPrintable(outside + QStringLiteral("/changes")), qPrintable(world.base() + QStringLiteral("/devices/%1/changes").arg(real))), 0);
    const int before = inotifyWatches();
    SyncFolderWatcher watcher;
    ASSERT_TRUE(watcher.watch(world.folder(), newId(), nullptr));
    watcher.noteDevicesWithSets(world.folder(), {{linked, 1}, {real, 1}});
    EXPECT_EQ(watcher.watchedDevices(), QStringList{real});
    EXPECT_EQ(inotifyWatches() - before, 2); // devices/ and the real device's own folder
}

TEST(SyncFolderWatch, AnotherDevicesNextSetIsNewsOnceAPassHasFoundItsFolder)
{
    SyncWorld world;
    auto a = world.device(QStringLiteral("a"));
    auto b = world.device(QStringLiteral("b"));
    a->addText(QStringLiteral("first"));
    a->save();
    a->sync();
    SyncFolderWatcher watcher;
    ASSERT_TRUE(watcher.watch(world.folder(), b->engine->deviceId(), nullptr));
    const SyncEngine::PassResult r = b->sync();
    ASSERT_TRUE(r.importRan);
    EXPECT_EQ(r.deviceSets.keys(), QStringList{a->engine->deviceId()});
    watcher.noteDevicesWithSets(world.folder(), r.deviceSets);
    EXPECT_EQ(watcher.watchedDevices(), QStringList{a->engine->deviceId()});

    QSignalSpy changed(&watcher, &SyncFolderWatcher::changed);
    a->addText(QStringLiteral("second"));
    a->save();
    a->sync();
    ASSERT_TRUE(waitUntil([&] { return !changed.isEmpty(); }, 5000));
    EXPECT_TRUE(changed.first().first().toStringList().contains(QStringLiteral("devices/%1/changes").arg(a->engine->deviceId())));
}

// A device that made its folder before this one's watch began (both programs started at
// once) was never seen appearing; a pass that finds the folder, still without sets, has it
// watched, so that its first set is news at once rather than at the next heartbeat.
TEST(SyncFolderWatch, AFolderMadeBeforeTheWatchIsWatchedOnceAPassHasFoundIt)
{
    SyncWorld world;
    auto a = world.device(QStringLiteral("a"));
    auto b = world.device(QStringLiteral("b"));
    SyncFolderWatcher watcher;
    ASSERT_TRUE(watcher.watch(world.folder(), b->engine->deviceId(), nullptr));
    EXPECT_TRUE(watcher.watchedDevices().isEmpty());
    const SyncEngine::PassResult r = b->sync();
    ASSERT_TRUE(r.importRan);
    EXPECT_EQ(r.deviceSets, (QHash<QString, qint64>{{a->engine->deviceId(), 0}}));
    watcher.noteDevicesWithSets(world.folder(), r.deviceSets);
    EXPECT_EQ(watcher.watchedDevices(), QStringList{a->engine->deviceId()});

    QSignalSpy changed(&watcher, &SyncFolderWatcher::changed);
    a->addText(QStringLiteral("first"));
    a->save();
    a->sync();
    ASSERT_TRUE(waitUntil([&] { return !changed.isEmpty(); }, 5000));
    EXPECT_TRUE(changed.first().first().toStringList().contains(QStringLiteral("devices/%1/changes").arg(a->engine->deviceId())));

    // Folders without sets only fill the room the devices that write leave: with those at
    // the cap, none of them is watched.
    QHash<QString, qint64> full{{a->engine->deviceId(), 0}};
    for (int i = 0; i < SyncFolderWatcher::kMaxWatchedDevices; ++i)
        full.insert(makeDeviceFolder(world.base()), 1);
    watcher.noteDevicesWithSets(world.folder(), full);
    EXPECT_EQ(watcher.watchedDevices().size(), SyncFolderWatcher::kMaxWatchedDevices);
    EXPECT_FALSE(watcher.watchedDevices().contains(a->engine->deviceId()));
}
