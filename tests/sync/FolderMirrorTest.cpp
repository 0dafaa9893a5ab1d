// The content files' copies in the sync folder: uploads land whole under their name, the
// folder is made again when it went, and bytes come back only when they are what a synced
// record names; newer copies never replace local bytes.
#include "sync/SyncFolderMirror.h"
#include "sync/ThreadIo.h"
#include "testmain/TestSupport.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/time.h>
#include <unistd.h>

using namespace qv;
using namespace qvtest;

namespace {

struct MirrorTest : ::testing::Test {
    MirrorTest()
    {
        QDir().mkpath(local);
        QDir().mkpath(base + QStringLiteral("/contents"));
        mirror.attach(*SafeDir::openPath(base, nullptr));
    }
    void write(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static SyncFolderMirror::Expected expected(const QByteArray &bytes)
    {
        return {bytes.size(), QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())};
    }
    QString localPath(const QString &name) const { return local + QLatin1Char('/') + name; }
    QString copyPath(const QString &name) const { return base + QStringLiteral("/contents/") + name; }

    TempProfile profile;
    QString local = profile.path() + QStringLiteral("/local");
    QString base = profile.path() + QStringLiteral("/sync/quorvella-sync/v1");
    SyncFolderMirror mirror{local};
    const QString name = QStringLiteral("0A1B2C3D-0000-4000-8000-000000000001.public.png");
};

} // namespace

TEST_F(MirrorTest, UploadsAreWholeAndMakeTheFolderAgain)
{
    write(localPath(name), "picture bytes");
    QDir(base + QStringLiteral("/contents")).removeRecursively(); // removed by someone meanwhile
    EXPECT_TRUE(mirror.syncFileIfNeeded(localPath(name), name, true, true).ok());
    EXPECT_EQ(read(copyPath(name)), QByteArray("picture bytes"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(base + QStringLiteral("/contents")).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    // A copy that exists is never replaced, whatever its time.
    write(localPath(name), "newer local bytes");
    EXPECT_TRUE(mirror.syncFileIfNeeded(localPath(name), name, true, true).ok());
    EXPECT_EQ(read(copyPath(name)), QByteArray("picture bytes"));
    // A failed upload (the local file cannot be read) leaves an existing copy alone.
    const QString other = QStringLiteral("0A1B2C3D-0000-4000-8000-000000000002.public.png");
    write(copyPath(other), "copy that stays");
    ASSERT_EQ(::symlink("/nonexistent", qPrintable(localPath(other))), 0);
    mirror.syncFileIfNeeded(localPath(other), other, false, true);
    EXPECT_EQ(read(copyPath(other)), QByteArray("copy that stays"));
}

TEST_F(MirrorTest, DownloadsOnlyWhatARecordNames)
{
    struct Case {
        const char *what;
        QByteArray copy;
        std::optional<QByteArray> record; // what the synced record describes
        bool localExists;
        bool downloaded;
    };
    const QList<Case> cases{
        {"the record's bytes", "bytes", QByteArray("bytes"), false, true},
        {"no record names it", "bytes", std::nullopt, false, false},
        {"a different digest", "bytez", QByteArray("bytes"), false, false},
        {"a newer copy over local bytes", "newer", QByteArray("newer"), true, false},
    };
    int n = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = QStringLiteral("0A1B2C3D-0000-4000-8000-0000000000%1.public.png").arg(n++);
        write(copyPath(file), c.copy);
        if (c.record)
            mirror.setExpected(file, expected(*c.record));
        if (c.localExists) {
            write(localPath(file), "local");
            // The copy is newer by far.
            struct timeval old[2] = {{1000, 0}, {1000, 0}};
            ::utimes(qPrintable(localPath(file)), old);
        }
        const auto r = mirror.retrieveFile(file);
        EXPECT_EQ(read(localPath(file)), c.downloaded ? c.copy : (c.localExists ? QByteArray("local") : QByteArray()));
        EXPECT_EQ(r.ok(), c.downloaded || c.localExists);
        mirror.syncFileIfNeeded(localPath(file), file, true, false);
        EXPECT_EQ(read(localPath(file)), c.downloaded ? c.copy : (c.localExists ? QByteArray("local") : QByteArray()));
    }
}

TEST_F(MirrorTest, DetachedNothingLeavesOrArrives)
{
    write(localPath(name), "bytes");
    mirror.detach();
    EXPECT_FALSE(mirror.isEnabled());
    EXPECT_EQ(mirror.syncFileIfNeeded(localPath(name), name, true, true).error, ContentCloudMirror::Error::cloudDirectoryUnavailable);
    EXPECT_FALSE(QFileInfo::exists(copyPath(name)));
    // Names that are not one plain component are refused.
    mirror.attach(*SafeDir::openPath(base, nullptr));
    EXPECT_FALSE(mirror.syncFileIfNeeded(local + QStringLiteral("/../x"), QStringLiteral("../x"), true, true).ok());
    EXPECT_FALSE(mirror.retrieveFile(QStringLiteral("../../etc/passwd")).ok());
}

TEST_F(MirrorTest, ACopyThatFailedItsDigestIsReadOnceAndNeverWrittenUntilItChanges)
{
    const QByteArray named(4 * kMiB, 'r');
    mirror.setExpected(name, expected(named));
    write(copyPath(name), QByteArray(named.size(), 'w'));
    const ThreadIo first = ThreadIo::of([&] { EXPECT_FALSE(mirror.retrieveFile(name).ok()); });
    EXPECT_GE(first.read, named.size());
    EXPECT_LT(first.written, kMiB);
    EXPECT_FALSE(QFileInfo::exists(localPath(name)));
    // Asked again (the store's repairs and reads do), the same copy is not read again.
    const ThreadIo again = ThreadIo::of([&] {
        EXPECT_FALSE(mirror.retrieveFile(name).ok());
        EXPECT_FALSE(mirror.syncFileIfNeeded(localPath(name), name, true, false).ok());
    });
    EXPECT_LT(again.read, kMiB);
    // Once the named bytes arrive, they are taken.
    write(copyPath(name), named);
    EXPECT_TRUE(mirror.retrieveFile(name).ok());
    EXPECT_TRUE(read(localPath(name)) == named);
}
