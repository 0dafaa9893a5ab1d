/*
 * Checks how content files are written, read, removed, mirrored and fetched, using real folders on
 * disk that are thrown away after each test. Writes go either by plain name or with a reservation
 * taken beforehand, and it is the order of reservations and removals, not the order in which
 * writes run, that decides which bytes stay. Outcomes are compared with the state of the folder
 * itself: permission bits, the listing and the bytes read back. Tests that involve syncing hand
 * the storage a fake mirror, which records the calls made to it and can be told to fail.
 */
#include "store/ContentFileStorage.h"

#include "FakeContentMirror.h"
#include "testmain/PlantedFifo.h"
#include "testmain/SmallFileSystem.h"
#include "testmain/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureSynchronizer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

using qv::ContentFileStorage;
using Outcome = ContentFileStorage::WriteOutcome;

namespace {

// An identifier, a dot and a type that itself contains a dot, so the name cannot be split at its
// last dot.
const QString kName = QStringLiteral("3F2A9C4E-01B2-4C3D-8E9F-0A1B2C3D4E5F.public.png");

// Returns the permission bits alone, without the file type. A failed stat gives -1, which equals
// no real mode, so a file that is not there fails the comparison instead of passing by accident.
int modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

} // namespace

TEST(ContentFileStorage, WritesPrivateFilesInPrivateFoldersAndReadsThemBack)
{
    // Must come before the storage: a default-constructed storage is expected to place its folder
    // under this profile's path.
    qvtest::TempProfile profile;
    const ContentFileStorage storage;
    EXPECT_TRUE(storage.directory().endsWith(QStringLiteral("/PrivateData/HistoryItemContents")));
    EXPECT_TRUE(storage.directory().startsWith(profile.path()));
    EXPECT_FALSE(storage.read(kName).has_value());

    // The second content is shorter on purpose: 5 bytes over 4096. An overwrite that did not drop
    // the old tail would read back as "short" followed by 4091 letters 'a'.
    const QByteArray first(4096, 'a'), second("short");
    EXPECT_EQ(storage.write(kName, first), Outcome::written);
    EXPECT_EQ(storage.write(kName, second), Outcome::written);
    EXPECT_EQ(storage.read(kName), second);
    EXPECT_EQ(modeOf(storage.pathFor(kName)), 0600);
    EXPECT_EQ(modeOf(storage.directory()), 0700);
    EXPECT_EQ(modeOf(QFileInfo(storage.directory()).absolutePath()), 0700);
    // Only the file itself: no temporary left behind.
    EXPECT_EQ(QDir(storage.directory()).entryList(QDir::Files | QDir::Hidden), QStringList{kName});

    // Empty content is still a file. The read must give an optional holding zero bytes, which
    // differs from the empty optional that an absent file gives.
    EXPECT_EQ(storage.write(kName, QByteArray()), Outcome::written);
    EXPECT_EQ(storage.read(kName), QByteArray(""));
    EXPECT_EQ(storage.remove(kName), ContentFileStorage::RemoveOutcome::removed);
    EXPECT_EQ(storage.remove(kName), ContentFileStorage::RemoveOutcome::absent);
    EXPECT_FALSE(storage.exists(kName));
}

TEST(ContentFileStorage, LateWritesNeverUndoLaterWritesOrRemovals)
{
    QTemporaryDir dir;
    const ContentFileStorage storage(dir.path() + QStringLiteral("/c"));

    // The reservations fix the order here. The newer one is written first, so the older one
    // arrives late and must be turned away although its write runs last.
    const auto older = storage.reserve(kName);
    const auto newer = storage.reserve(kName);
    EXPECT_EQ(storage.write(newer, "new"), Outcome::written);
    EXPECT_EQ(storage.write(older, "old"), Outcome::superseded);
    EXPECT_EQ(storage.read(kName), QByteArray("new"));

    // A removal counts as later than any reservation taken before it, so this write must not bring
    // the file back.
    const auto beforeRemoval = storage.reserve(kName);
    storage.remove(kName);
    EXPECT_EQ(storage.write(beforeRemoval, "resurrected"), Outcome::superseded);
    EXPECT_FALSE(storage.exists(kName));

    // keepExisting leaves a file that is there alone.
    EXPECT_EQ(storage.write(storage.reserve(kName), "first", true), Outcome::written);
    // This reservation is the newest, so only the keepExisting flag holds the write back; hence
    // keptExisting and not superseded.
    EXPECT_EQ(storage.write(storage.reserve(kName), "second", true), Outcome::keptExisting);
    EXPECT_EQ(storage.read(kName), QByteArray("first"));
}

TEST(ContentFileStorage, BackgroundWritesOfOneFileEndWithTheLastOneWhole)
{
    QTemporaryDir dir;
    const ContentFileStorage storage(dir.path() + QStringLiteral("/c"),
                                     std::make_shared<qvtest::FakeContentMirror>(dir.path() + QStringLiteral("/m"), false));
    // Declared after the folder and the storage, so it is destroyed first, and its destructor
    // waits for the writes still running before the folder is deleted.
    QFutureSynchronizer<bool> sync;
    QByteArray last;
    for (int i = 0; i < 12; ++i) {
        // Each snapshot has its own length and letter, from 524288 bytes of 'a' to 524299 bytes of
        // 'l', so a stale or mixed file cannot equal the last one.
        last = QByteArray(512 * 1024 + i, char('a' + i));
        sync.addFuture(storage.saveSnapshotInBackground(kName, last));
    }
    sync.waitForFinished();
    // A snapshot overtaken by a later one must report success too, since the order in which the
    // writes run is not fixed.
    for (const auto &f : sync.futures())
        EXPECT_TRUE(f.result());
    EXPECT_EQ(storage.read(kName), last);
}

TEST(ContentFileStorage, NamesThatAreNoPlainFileNameAreRefused)
{
    QTemporaryDir dir;
    // Two levels deep, so that "../escape" would land in the folder "a", still inside the
    // temporary directory, where the check after the loop looks for it.
    const ContentFileStorage storage(dir.path() + QStringLiteral("/a/c"));
    // The explicit length 3 keeps the NUL inside the last name; without it the text would end at
    // "x", which is a plain file name.
    for (const QString &name : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../escape"),
                                QStringLiteral("x/y"), QString::fromLatin1("x\0y", 3)}) {
        EXPECT_EQ(storage.write(name, "x"), Outcome::failed) << name.toStdString();
        EXPECT_EQ(storage.remove(name), ContentFileStorage::RemoveOutcome::failed);
        EXPECT_FALSE(storage.read(name).has_value());
        EXPECT_FALSE(storage.exists(name));
    }
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/a/escape")));
}

TEST(ContentFileStorage, FailedWriteIsReportedAndLeavesNoFile)
{
    QTemporaryDir dir;
    // The content folder's place is taken by a plain file.
    const QString blocked = dir.path() + QStringLiteral("/c");
    // The unnamed QFile closes at the end of the statement and leaves an empty file where the
    // folder would have to be created.
    QFile(blocked).open(QIODevice::WriteOnly);
    const ContentFileStorage storage(blocked);
    QString error;
    EXPECT_EQ(storage.write(storage.reserve(kName), "x", false, &error), Outcome::failed);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(storage.saveSnapshot(storage.reserve(kName), "x", kName));
    EXPECT_FALSE(storage.read(kName).has_value());
}

// A full disk: the write fails in the system's own words, and the file that was there
// and the folder stay as they were.
TEST(ContentFileStorage, AWriteToAFullDiskSaysSoAndKeepsTheOldFile)
{
    qvtest::SmallFileSystem disk(64 * 1024);
    ASSERT_TRUE(disk.isMounted());
    const ContentFileStorage storage(disk.path() + QStringLiteral("/c"));
    ASSERT_EQ(storage.write(kName, "old"), Outcome::written);
    // 200 KiB is far more than the disk holds. 64 KiB equals its whole size and fails only because
    // the old file already takes up some of it.
    for (const qsizetype size : {qsizetype(200 * 1024), qsizetype(64 * 1024)}) {
        SCOPED_TRACE(size);
        QString error;
        EXPECT_EQ(storage.write(storage.reserve(kName), QByteArray(size, 'x'), false, &error), Outcome::failed);
        // Compared with strerror and not with a fixed text, because the wording depends on the
        // system's locale.
        EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(ENOSPC)));
        EXPECT_EQ(storage.read(kName), QByteArray("old"));
        // The listing includes hidden files, so a partly written temporary file would show up
        // here.
        EXPECT_EQ(QDir(storage.directory()).entryList(QDir::Files | QDir::Hidden), QStringList{kName});
    }
}

// Something else put in a content file's place (a FIFO, a device) is never waited on.
TEST(ContentFileStorage, OnlyRegularFilesAreRead)
{
    QTemporaryDir dir;
    const ContentFileStorage storage(dir.path());
    const qvtest::PlantedFifo fifo(storage.pathFor(kName));
    // Starts with a value, so the check for no value passes only if the read really ran and
    // returned nothing.
    std::optional<QByteArray> bytes = QByteArray("not read");
    // Opening a FIFO for reading normally blocks until a writer comes, so the read runs under a
    // time limit of five seconds.
    EXPECT_TRUE(fifo.returnsWithin(std::chrono::seconds(5), [&] { bytes = storage.read(kName); }));
    EXPECT_FALSE(bytes);
    // A device reached through a link: reading /dev/null yields zero bytes, which would otherwise
    // pass for a valid empty file.
    ASSERT_EQ(::symlink("/dev/null", QFile::encodeName(storage.pathFor(QStringLiteral("null"))).constData()), 0);
    EXPECT_FALSE(storage.read(QStringLiteral("null")));
}

TEST(ContentFileStorage, MirrorIsUsedOnlyWhenEnabled)
{
    QTemporaryDir dir;
    for (bool enabled : {false, true}) {
        // The flag becomes 0 or 1 in the folder names, so the two rounds use m0 with c0 and m1
        // with c1 and share no files.
        auto mirror = std::make_shared<qvtest::FakeContentMirror>(dir.path() + QStringLiteral("/m%1").arg(enabled), enabled);
        mirror->failSync = true;
        const ContentFileStorage storage(dir.path() + QStringLiteral("/c%1").arg(enabled), mirror);
        // The mirror failing does not undo a good local write.
        EXPECT_TRUE(storage.saveSnapshot(storage.reserve(kName), "bytes", kName));
        storage.deleteFiles(kName);
        // The deletion may still be running in the background; both the file and the mirror's list
        // of calls are looked at only once it is done.
        ContentFileStorage::waitForBackgroundWork();
        EXPECT_FALSE(storage.exists(kName));
        // The order counts: one sync in both directions from the save, then the removal. A
        // disabled mirror must receive no call at all.
        const QStringList expected = enabled
            ? QStringList{QStringLiteral("sync %1 down=1 up=1").arg(kName), QStringLiteral("remove ") + kName}
            : QStringList{};
        EXPECT_EQ(mirror->calls(), expected) << enabled;
    }
}

// Each kind of content-file error speaks with its own entry of the localisation table.
TEST(ContentFileStorage, CloudErrorsHaveTheirOwnTexts)
{
    using K = qv::CloudError::Kind;
    const struct {
        K kind;
        const char *key;
        const char *text;
    } cases[] = {
        {K::copyFailed, "cloud_file.error.copy_failed", "The file could not be copied to or from the sync folder: disk full"},
        {K::readFailed, "cloud_file.error.read_failed", "The file could not be read from the sync folder: disk full"},
        {K::localFileNotFound, "cloud_file.error.local_missing", "The file is missing on this computer."},
        {K::invalidFilePath, "cloud_file.error.invalid_path", "The file has no valid place on this computer."},
        {K::cloudFileNotFound, "cloud_file.error.cloud_missing", "The file is missing in the sync folder."},
        {K::cloudDisabled, "cloud_file.error.cloud_disabled", "Sync is turned off."},
    };
    // Every kind is given the detail "disk full", but only the copy and read failures show it; the
    // other four texts must leave it out.
    for (const auto &c : cases) {
        EXPECT_EQ(qv::CloudError::key(c.kind), QLatin1String(c.key));
        // The extra parentheses keep the macro from splitting its argument at the comma inside the
        // braces.
        EXPECT_EQ((qv::CloudError{c.kind, QStringLiteral("disk full")}.localizedDescription()), QString::fromUtf8(c.text)) << c.key;
    }
}

TEST(ContentFileStorage, RetrieveFromCloudCopiesTheSyncedFileIntoPlace)
{
    QTemporaryDir dir;
    auto mirror = std::make_shared<qvtest::FakeContentMirror>(dir.path() + QStringLiteral("/m"));
    const ContentFileStorage storage(dir.path() + QStringLiteral("/c"), mirror);

    qv::CloudError error;
    // Nothing has been put in the mirror yet. The mirror's own error is expected as the underlying
    // text of a readFailed, not as the kind cloudFileNotFound.
    EXPECT_FALSE(storage.retrieveFromCloud(kName, &error).has_value());
    EXPECT_EQ(error.kind, qv::CloudError::Kind::readFailed);
    EXPECT_TRUE(error.underlying.startsWith(QStringLiteral("fileNotFound"))) << error.underlying.toStdString();
    EXPECT_TRUE(error.localizedDescription().startsWith(QStringLiteral("The file could not be read from the sync folder: fileNotFound")))
        << error.localizedDescription().toStdString();
    // The name has to be refused before the mirror is asked, which the recorded calls confirm.
    EXPECT_FALSE(storage.retrieveFromCloud(QStringLiteral("../outside"), &error).has_value());
    EXPECT_EQ(error.kind, qv::CloudError::Kind::invalidFilePath);
    EXPECT_FALSE(mirror->calls().contains(QStringLiteral("retrieve ../outside"))) << "never asked for";

    QFile remote(mirror->pathOf(kName));
    ASSERT_TRUE(remote.open(QIODevice::WriteOnly));
    remote.write("from elsewhere");
    // QFile buffers its writes, so the bytes are sure to be in the file only after closing.
    remote.close();
    EXPECT_EQ(storage.retrieveFromCloud(kName, &error), QByteArray("from elsewhere"));
    EXPECT_EQ(storage.read(kName), QByteArray("from elsewhere"));
    // The fetched copy must be private like any local write, whatever mode the file in the mirror
    // has.
    EXPECT_EQ(modeOf(storage.pathFor(kName)), 0600);
}
