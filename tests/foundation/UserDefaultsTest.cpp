#include "foundation/UserDefaults.h"
#include "testmain/TestSupport.h"

#include <QFile>
#include <QLockFile>
#include <QSettings>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

using namespace qv;
using namespace std::chrono_literals;

// A write syncs the settings file under its lock file, so holding that lock keeps a writer
// in the middle of its flush for as long as the test likes.
TEST(UserDefaults, ReadsDoNotWaitForAWriteFlushingTheFile)
{
    qvtest::TempProfile profile;
    UserDefaults d(profile.path() + QStringLiteral("/flush/settings.ini"));
    d.set(QStringLiteral("kept"), 7);
    d.registerDefaults({{QStringLiteral("registered"), true}});
    d.waitForWrites();

    QLockFile fileLock(d.filePath() + QStringLiteral(".lock"));
    ASSERT_TRUE(fileLock.tryLock(0));
    std::thread writer([&] { d.set(QStringLiteral("token"), QByteArray("new")); });

    // The reader sees the new value while the writer still waits to write the file.
    auto reads = std::async(std::launch::async, [&] {
        while (d.storedObject(QStringLiteral("token")).toByteArray() != "new")
            std::this_thread::sleep_for(1ms);
        return std::make_tuple(d.integerValue(QStringLiteral("kept")), d.boolValue(QStringLiteral("registered")),
                               d.hasStoredValue(QStringLiteral("token")));
    });
    const bool readWhileFlushing = reads.wait_for(20s) == std::future_status::ready;
    fileLock.unlock();
    writer.join();
    ASSERT_TRUE(readWhileFlushing);
    EXPECT_EQ(reads.get(), std::make_tuple(qint64(7), true, true));

    // And the write reached the file once the lock was free.
    const QString text = [&] {
        QFile f(d.filePath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }();
    EXPECT_TRUE(text.contains(QStringLiteral("token=@ByteArray(new)"))) << text.toStdString();
}

// Values another process writes into the file show after the next sync, as they always did;
// names are found however their groups are spelled.
TEST(UserDefaults, TheFileIsReadAgainAtEverySync)
{
    qvtest::TempProfile profile;
    const QString path = profile.path() + QStringLiteral("/other/settings.ini");
    UserDefaults d(path);
    d.set(QStringLiteral("mine"), QStringLiteral("a"));
    d.set(QStringLiteral("group/inner"), 3);
    EXPECT_EQ(d.integerValue(QStringLiteral("/group//inner/")), 3);
    d.waitForWrites();

    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("\n[General]\ntheirs=from another process\n");
    }
    EXPECT_FALSE(d.hasStoredValue(QStringLiteral("theirs")));
    d.sync();
    EXPECT_EQ(d.stringValue(QStringLiteral("theirs")), QStringLiteral("from another process"));
    EXPECT_EQ(d.stringValue(QStringLiteral("mine")), QStringLiteral("a"));

    d.remove(QStringLiteral("group"));
    EXPECT_FALSE(d.hasStoredValue(QStringLiteral("group/inner")));
    d.set(QStringLiteral("later"), true);
    EXPECT_TRUE(d.boolValue(QStringLiteral("later")));
    EXPECT_EQ(d.stringValue(QStringLiteral("theirs")), QStringLiteral("from another process"));
}

// A write asked "soon", or by set() on the GUI thread, returns while the file cannot be
// written (its lock held here), is read at once, loses to a later set() of its name on
// another thread whatever the order the two reach the file in, and is in the file once
// waitForWrites() returns.
TEST(UserDefaults, AWriteAskedSoonIsReadAtOnceAndReachesTheFileLater)
{
    qvtest::TempProfile profile;
    const QString path = profile.path() + QStringLiteral("/soon/settings.ini");
    UserDefaults d(path);
    d.set(QStringLiteral("gone"), 1);
    d.waitForWrites();

    QLockFile fileLock(d.filePath() + QStringLiteral(".lock"));
    ASSERT_TRUE(fileLock.tryLock(0));
    // A write that waits for the file has it let go after a while: the test fails then
    // rather than hangs.
    std::mutex m;
    std::condition_variable cv;
    bool asked = false;
    bool letGo = false;
    std::thread guard([&] {
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return asked; })) {
            letGo = true;
            fileLock.unlock();
        }
    });
    d.setSoon(QStringLiteral("list"), QStringList{QStringLiteral("a"), QStringLiteral("b")});
    d.setSoon(QStringLiteral("superseded"), 1);
    d.removeSoon(QStringLiteral("gone"));
    d.set(QStringLiteral("guiThread"), 3);
    {
        std::lock_guard lock(m);
        asked = true;
    }
    cv.notify_all();
    guard.join();
    EXPECT_FALSE(letGo) << "a write on the GUI thread waited for the settings file";
    EXPECT_EQ(d.object(QStringLiteral("list")).toStringList(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(d.integerValue(QStringLiteral("superseded")), 1);
    EXPECT_FALSE(d.hasStoredValue(QStringLiteral("gone")));
    EXPECT_EQ(d.integerValue(QStringLiteral("guiThread")), 3);
    std::thread writer([&] { d.set(QStringLiteral("superseded"), 2); });
    fileLock.unlock();
    writer.join();
    d.waitForWrites();

    UserDefaults reread(path);
    for (const UserDefaults *u : {&d, &reread}) {
        EXPECT_EQ(u->object(QStringLiteral("list")).toStringList(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        EXPECT_EQ(u->integerValue(QStringLiteral("superseded")), 2);
        EXPECT_FALSE(u->hasStoredValue(QStringLiteral("gone")));
        EXPECT_EQ(u->integerValue(QStringLiteral("guiThread")), 3);
    }
}
