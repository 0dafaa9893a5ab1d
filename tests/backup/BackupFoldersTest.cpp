/*
 * Checks how backup folders are named, parsed, listed, measured and deleted. The name tests work
 * on strings alone; the others plant real folders, links and special files in a temporary profile
 * and compare what BackupFolders reports or leaves behind. The decoys are mostly valid in all but
 * one respect, so each shows that one particular check is made. Deletion is judged twice, by the
 * error thrown and by the files that must still exist.
 */
#include "BackupFixture.h"

#include "backup/BackupFolders.h"
#include "testmain/PlantedFifo.h"

#include <QTimeZone>

#include <sys/stat.h>
#include <unistd.h>

using namespace qv;
using namespace qvtest;

namespace {

// A text with an offset is converted: 15:05:07+01:00 becomes 14:05:07Z.
QDateTime utc(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC();
}

// The members initialise in this order, and each needs the one before it: the profile gives the
// root, and the root gives the folders. The root itself is just a path at this point.
struct FoldersTest : ::testing::Test {
    TempProfile profile;
    QString root = profile.path() + QStringLiteral("/data/app/Backups");
    BackupFolders folders{root};
    QString autoDir() const { return root + QStringLiteral("/Auto"); }
};

} // namespace

TEST(BackupFolderNames, NamesCarryTheUtcSecondAndTheVersion)
{
    // The time's colons turn into dashes. The fraction in the next case is cut, not rounded:
    // 07.800 stays 07. The slash in its version becomes a dash too, as it would otherwise split
    // the name into two folders.
    EXPECT_EQ(BackupFolders::directoryName(utc("2025-03-09T14:05:07Z"), QStringLiteral("2.4.1")),
              QStringLiteral("2025-03-09T14-05-07Z_AppVersion_2.4.1"));
    // Another zone and a fraction of a second give the same UTC second.
    EXPECT_EQ(BackupFolders::directoryName(utc("2025-03-09T15:05:07.800+01:00"), QStringLiteral("2.4/beta")),
              QStringLiteral("2025-03-09T14-05-07Z_AppVersion_2.4-beta"));
    // Without a version there is no name at all, although parsing accepts a name whose version
    // part is empty.
    EXPECT_FALSE(BackupFolders::directoryName(utc("2025-03-09T14:05:07Z"), QString()));
}

TEST(BackupFolderNames, OnlyNamesWithOneSeparatorAndAReadableTimeParse)
{
    // A version may be empty, and an offset is applied: 15-05-07+01-00 is 14:05:07 UTC. The
    // refused names lack the separator or have it twice, hold a month 13 or a 30 February, leave
    // out the seconds, or have no time in them.
    const struct {
        const char *name;
        const char *time; // nullptr: not a backup
    } cases[] = {
        {"2025-03-09T14-05-07Z_AppVersion_2.4.1", "2025-03-09T14:05:07Z"},
        {"2025-03-09T14-05-07Z_AppVersion_", "2025-03-09T14:05:07Z"},
        {"2025-03-09T15-05-07+01-00_AppVersion_1", "2025-03-09T14:05:07Z"},
        {"2025-03-09T14-05-07Z", nullptr},
        {"2025-03-09T14-05-07Z_AppVersion_2_AppVersion_3", nullptr},
        {"2025-13-09T14-05-07Z_AppVersion_2.4.1", nullptr},
        {"2025-02-30T14-05-07Z_AppVersion_2.4.1", nullptr},
        {"2025-03-09T14-05Z_AppVersion_2.4.1", nullptr},
        {"yesterday_AppVersion_2.4.1", nullptr},
        {"", nullptr},
    };
    for (const auto &c : cases) {
        const auto parsed = BackupFolders::parseDirectoryName(QString::fromLatin1(c.name));
        // The time is compared as a moment in UTC, so the zone written in the name does not
        // matter.
        if (c.time)
            EXPECT_EQ(parsed, utc(c.time)) << c.name;
        else
            EXPECT_FALSE(parsed) << c.name;
    }
}

TEST_F(FoldersTest, ListingGivesValidBackupsNewestFirstWithWhatTheirMetadataHolds)
{
    ASSERT_TRUE(folders.typeDirectory(BackupType::automatic));
    // Kept for later: it is the one entry whose path and fields are all checked, and the target of
    // the link below.
    const QString full = makeBackupFolder(autoDir(), QStringLiteral("2025-03-09T14-05-07Z_AppVersion_2.4.1"), metadataJson(QStringLiteral("2.4.1")));
    makeBackupFolder(autoDir(), QStringLiteral("2025-03-10T08-00-00Z_AppVersion_2.5"));                     // no metadata
    makeBackupFolder(autoDir(), QStringLiteral("2025-03-08T08-00-00Z_AppVersion_2.3"), metadataJson(QString())); // empty version
    // The schema version here is proper text; the number beside it is what spoils the metadata.
    makeBackupFolder(autoDir(), QStringLiteral("2025-03-07T08-00-00Z_AppVersion_2.2"), R"({"appVersion": 3, "modelSchemaVersion": "1"})");
    makeBackupFolder(autoDir(), QStringLiteral("2025-03-06T08-00-00Z_AppVersion_2.1"), "not json");
    // Not backups: a bad name, a hidden folder, a plain file, a link to a real backup.
    makeBackupFolder(autoDir(), QStringLiteral("notes"));
    // This decoy and the two after it carry later dates than the real backups, so any one let
    // through would come first in the list.
    makeBackupFolder(autoDir(), QStringLiteral(".2025-03-11T08-00-00Z_AppVersion_9"));
    writeFile(autoDir() + QStringLiteral("/2025-03-12T08-00-00Z_AppVersion_9"));
    // The link's name is valid and it leads to a real backup, so it can be refused only for being
    // a link.
    ASSERT_EQ(::symlink(QFile::encodeName(full).constData(),
                        QFile::encodeName(autoDir() + QStringLiteral("/2025-03-13T08-00-00Z_AppVersion_9")).constData()),
              0);

    const QList<BackupInfo> list = folders.list(BackupType::automatic);
    QStringList names;
    for (const BackupInfo &b : list)
        names << b.name();
    // The 9 March folder was planted first but is listed second, so the order comes from the dates
    // and not from creation. Broken metadata does not keep a backup off the list.
    EXPECT_EQ(names, (QStringList{QStringLiteral("2025-03-10T08-00-00Z_AppVersion_2.5"), QStringLiteral("2025-03-09T14-05-07Z_AppVersion_2.4.1"),
                                  QStringLiteral("2025-03-08T08-00-00Z_AppVersion_2.3"), QStringLiteral("2025-03-07T08-00-00Z_AppVersion_2.2"),
                                  QStringLiteral("2025-03-06T08-00-00Z_AppVersion_2.1")}));
    // Stops here if entries are missing, because the checks below index up to 4.
    ASSERT_EQ(list.size(), 5);
    EXPECT_EQ(list[1].creationDate, utc("2025-03-09T14:05:07Z"));
    EXPECT_EQ(list[1].appVersion, QStringLiteral("2.4.1"));
    EXPECT_EQ(list[1].modelSchemaVersion, QStringLiteral("1"));
    EXPECT_EQ(list[1].path, full);
    // The store file's ten bytes alone; the metadata.json beside it is not counted.
    EXPECT_EQ(list[1].size, 10);
    EXPECT_FALSE(list[0].appVersion);
    EXPECT_FALSE(list[0].modelSchemaVersion);
    EXPECT_FALSE(list[2].appVersion);                                   // empty text
    // An empty version does not affect the other field, whereas a value of the wrong type, checked
    // next, makes both absent.
    EXPECT_EQ(list[2].modelSchemaVersion, QStringLiteral("1"));
    EXPECT_FALSE(list[3].appVersion || list[3].modelSchemaVersion);     // a number among the values
    EXPECT_FALSE(list[4].appVersion || list[4].modelSchemaVersion);
}

TEST_F(FoldersTest, ListingAMissingTypeFolderMakesItPrivateAndGivesNothing)
{
    // A type folder that does not exist yet is no error: listing creates it and returns an empty
    // list.
    EXPECT_TRUE(folders.list(BackupType::manual).isEmpty());
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/Manual")).isDir());
    // Owner access only, since backups hold copies of the clipboard history.
    EXPECT_EQ(modeOf(root + QStringLiteral("/Manual")), 0700);
    EXPECT_FALSE(BackupFolders(QString()).typeDirectory(BackupType::manual)); // a store without a file
}

TEST_F(FoldersTest, SizeCountsOnlyTheStoreFilesDirectlyInTheFolder)
{
    const QString a = root + QStringLiteral("/a");
    writeFile(a + QStringLiteral("/metadata.json"), "{}");
    // A folder without store files has no size, which is different from a size of 0.
    EXPECT_FALSE(BackupFolders::directorySize(a));
    writeFile(a + QStringLiteral("/a.sqlite"), QByteArray(1000, 'x'));
    writeFile(a + QStringLiteral("/a.sqlite-wal"), QByteArray(24, 'x'));
    writeFile(a + QStringLiteral("/notes.txt"), QByteArray(500, 'x'));
    writeFile(a + QStringLiteral("/PrivateData/HistoryItemContents/x.sqlite"), QByteArray(4000, 'x'));
    // 1000 + 24 = 1024: the database and its write-ahead log. The 500 bytes of text do not count,
    // nor do the 4000 in the subfolder, even though that file ends in .sqlite.
    EXPECT_EQ(BackupFolders::directorySize(a), 1024);
    EXPECT_FALSE(BackupFolders::directorySize(root + QStringLiteral("/missing")));
}

TEST_F(FoldersTest, DeletionRemovesOnlyBackupsOfThisFolderAndNeverFollowsALink)
{
    ASSERT_TRUE(folders.typeDirectory(BackupType::automatic));
    const QString outside = profile.path() + QStringLiteral("/precious");
    writeFile(outside + QStringLiteral("/keep.txt"), "keep");
    const QByteArray outsideName = QFile::encodeName(outside);

    // A backup holding links to the outside: the links go, their targets stay.
    const QString backup = makeBackupFolder(autoDir(), QStringLiteral("2025-03-09T14-05-07Z_AppVersion_2.4.1"));
    QDir().mkpath(backup + QStringLiteral("/PrivateData"));
    // One link leads to a folder from inside a subfolder, the other to a file from the top level.
    // A recursive removal that entered the first would delete keep.txt.
    ASSERT_EQ(::symlink(outsideName.constData(), QFile::encodeName(backup + QStringLiteral("/PrivateData/dir")).constData()), 0);
    ASSERT_EQ(::symlink((outsideName + "/keep.txt").constData(), QFile::encodeName(backup + QStringLiteral("/file")).constData()), 0);
    // Goes through parse(), the way a listed backup would; the refused cases below pass a bare
    // path instead.
    folders.deleteBackup(*folders.parse(backup));
    EXPECT_FALSE(QFileInfo::exists(backup));
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep.txt")));

    struct Refused {
        QString path;
        BackupError::Kind kind;
        const char *message;
    };
    // The name and the place are valid, so only the link itself gives a reason to refuse.
    const QString linkNamedLikeABackup = autoDir() + QStringLiteral("/2025-03-10T08-00-00Z_AppVersion_1");
    ASSERT_EQ(::symlink(outsideName.constData(), QFile::encodeName(linkNamedLikeABackup).constData()), 0);
    const QString file = autoDir() + QStringLiteral("/2025-03-11T08-00-00Z_AppVersion_1");
    writeFile(file);
    const QString notABackupName = makeBackupFolder(autoDir(), QStringLiteral("notes"));
    // The parent folder is called Auto and the name is valid, but it lies beside the data folder
    // and not under the root. Comparing the parent's name alone would let it through.
    const QString elsewhere = makeBackupFolder(profile.path() + QStringLiteral("/Auto"), QStringLiteral("2025-03-12T08-00-00Z_AppVersion_1"));
    // Adding x/sub to the old backup's path puts this two levels below Auto. The path still starts
    // with the type folder, so a prefix comparison would accept it; a backup must be a direct
    // child.
    const QString deeper = makeBackupFolder(backup + QStringLiteral("x/sub"), QStringLiteral("2025-03-12T08-00-00Z_AppVersion_1"));
    const Refused refused[] = {
        {autoDir() + QStringLiteral("/2025-01-01T00-00-00Z_AppVersion_1"), BackupError::Kind::backupFileNotFound,
         "Backup File Not Found: Backup directory does not exist at the specified URL."},
        {file, BackupError::Kind::fileOperationError, "File Operation Error: Path exists but is not a directory."},
        {linkNamedLikeABackup, BackupError::Kind::fileOperationError, "File Operation Error: Path is a symbolic link, not a directory."},
        {notABackupName, BackupError::Kind::fileOperationError, "File Operation Error: Path is not a backup in the backups folder."},
        {elsewhere, BackupError::Kind::fileOperationError, "File Operation Error: Path is not a backup in the backups folder."},
        {deeper, BackupError::Kind::fileOperationError, "File Operation Error: Path is not a backup in the backups folder."},
    };
    for (const Refused &r : refused) {
        try {
            folders.deleteBackupDirectory(r.path);
            // Reached only when nothing was thrown. The failure is not fatal, so the remaining
            // paths are still tried.
            ADD_FAILURE() << "deleted " << r.path.toStdString();
        } catch (const BackupError &e) {
            EXPECT_EQ(e.kind(), r.kind) << r.path.toStdString();
            EXPECT_EQ(e.localizedDescription(), QString::fromLatin1(r.message)) << r.path.toStdString();
        }
    }
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep.txt")));
    // An error alone would not prove that nothing was removed before the throw, so the refused
    // folders are looked at as well.
    EXPECT_TRUE(QFileInfo::exists(elsewhere + QStringLiteral("/Storage.sqlite")));
    EXPECT_TRUE(QFileInfo::exists(notABackupName));
    EXPECT_TRUE(QFileInfo::exists(deeper));

    // The type folder itself replaced by a link: nothing is removed through it.
    const QString linkedRoot = profile.path() + QStringLiteral("/other/Backups");
    // A real folder with a valid name, reached through a linked Auto. The path looks like a direct
    // child of the type folder and its last part is no link, so the type folder itself has to be
    // checked.
    const QString target = makeBackupFolder(profile.path() + QStringLiteral("/real"), QStringLiteral("2025-03-12T08-00-00Z_AppVersion_1"));
    QDir().mkpath(linkedRoot);
    ASSERT_EQ(::symlink(QFile::encodeName(profile.path() + QStringLiteral("/real")).constData(),
                        QFile::encodeName(linkedRoot + QStringLiteral("/Auto")).constData()),
              0);
    EXPECT_THROW(BackupFolders(linkedRoot).deleteBackupDirectory(linkedRoot + QStringLiteral("/Auto/2025-03-12T08-00-00Z_AppVersion_1")),
                 BackupError);
    // The store file must survive too: a deletion that failed halfway could throw and still have
    // emptied the folder.
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/Storage.sqlite")));
}

// A FIFO or a device named metadata.json (put there by anyone who can write the data
// folder) is never opened to be waited on: the backup lists without versions.
TEST_F(FoldersTest, AMetadataFileThatIsNoRegularFileIsNotWaitedOn)
{
    ASSERT_TRUE(folders.typeDirectory(BackupType::automatic));
    const QString fifoFolder = makeBackupFolder(autoDir(), QStringLiteral("2025-03-09T14-05-07Z_AppVersion_2.4.1"));
    // Opening a FIFO for reading normally blocks until a writer appears, so a plain open of this
    // file would hang the listing.
    const PlantedFifo fifo(fifoFolder + QStringLiteral("/metadata.json"));
    const QString deviceFolder = makeBackupFolder(autoDir(), QStringLiteral("2025-03-08T14-05-07Z_AppVersion_2.4.1"));
    // Here a device is reached through a link. It opens at once and reads as empty, so it tests
    // the result and not the waiting.
    ASSERT_EQ(::symlink("/dev/null", QFile::encodeName(deviceFolder + QStringLiteral("/metadata.json")).constData()), 0);

    QList<BackupInfo> list;
    // Five seconds is a limit for a listing that hangs, not an expected duration. The list is
    // declared outside the lambda so that its result can be checked afterwards.
    EXPECT_TRUE(fifo.returnsWithin(std::chrono::seconds(5), [&] { list = folders.list(BackupType::automatic); }));
    ASSERT_EQ(list.size(), 2);
    for (const BackupInfo &b : list) {
        EXPECT_FALSE(b.appVersion || b.modelSchemaVersion) << b.name().toStdString();
        // The store file is still measured, so unusable metadata costs a backup its versions but
        // not its size.
        EXPECT_EQ(b.size, 10);
    }
}
