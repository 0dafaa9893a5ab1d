/*
 * Maps each backup to a folder whose name carries its UTC time and app version, and works on those
 * folders directly, so the disk is the only record and root_ the only state. Listing resolves the
 * type's folder, parses each child's name, then adds the metadata texts and a size. Deletion
 * checks a path's shape and place first, then works through open folder descriptors instead of
 * paths. That recursive removal also serves unfinished folders, where a stop request can end it
 * early. Deletion throws on failure, while the other operations log or return an empty result.
 */
#include "backup/BackupFolders.h"

#include "backup/BackupLog.h"
#include "platform/AppPaths.h"
#include "platform/RegularFile.h"
#include "platform/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qv {

namespace {

// metadata.json holds two short texts.
constexpr qint64 kMaxMetadataBytes = 64 * 1024;

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Removes `name` inside the open folder `dirFd`: a folder with everything in it, anything
// else (a file, a link) by unlinking it. Links are never followed. Gives errno or 0;
// ECANCELED when `stop` ended it between two entries.
int removeAt(int dirFd, const char *name, const WorkerShutdown::StopRequested &stop = {})
{
    // Opening as a folder without following links doubles as the type test: a file or a link fails
    // with ENOTDIR or ELOOP and is unlinked by name. Working relative to dirFd means that a rename
    // higher up the path cannot redirect the removal.
    const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOTDIR || errno == ELOOP)
            return ::unlinkat(dirFd, name, 0) == 0 ? 0 : errno;
        return errno;
    }
    // On success the DIR owns fd, so closedir is the one close. On failure fd is still ours, and
    // errno is saved first because close may overwrite it.
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        const int e = errno;
        ::close(fd);
        return e;
    }
    // Names first: removing while reading a folder may skip entries.
    std::vector<std::pair<std::string, bool>> entries;
    while (dirent *e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        bool isDir = e->d_type == DT_DIR;
        // Some file systems give no type in the entry, so it is looked up without following links.
        // If that lookup fails the entry counts as a non-folder, and the unlink below reports the
        // error.
        if (e->d_type == DT_UNKNOWN) {
            struct stat st {};
            isDir = ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        entries.emplace_back(e->d_name, isDir);
    }
    int failure = 0;
    std::size_t removed = 0;
    for (const auto &[entry, isDir] : entries) {
        // The count is per folder and asks before every 64th entry: with 200 entries stop is asked
        // before the 64th, 128th and 192nd. A folder with fewer than 64 entries does not ask at
        // its own level, which is why removeIncomplete also asks between folders.
        if (stop && ++removed % 64 == 0 && stop()) {
            ::closedir(dir);
            return ECANCELED;
        }
        // The folder stays open during the recursion because its descriptor anchors the names
        // below it, so one descriptor is held per level of depth.
        const int r = isDir ? removeAt(fd, entry.c_str(), stop) : (::unlinkat(fd, entry.c_str(), 0) == 0 ? 0 : errno);
        if (r == ECANCELED) {
            ::closedir(dir);
            return r;
        }
        // An entry that has already gone counts as removed. Other failures do not end the loop: as
        // much as possible is removed and the first error is the one kept.
        if (r && r != ENOENT && !failure)
            failure = r;
    }
    ::closedir(dir); // closes fd
    // The folder itself can go only once it is empty. After an earlier failure this call usually
    // fails too, but the earlier error is kept since it names the real cause.
    if (::unlinkat(dirFd, name, AT_REMOVEDIR) != 0 && errno != ENOENT && !failure)
        failure = errno;
    return failure;
}

// Uses lstat, so a link that points to a folder gives false, as does a path that cannot be
// examined.
bool isRealDirectory(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

// cleanPath drops a trailing slash, so paths can be built as root_ + "/" + type. An empty path
// stays empty and stands for having no backups.
BackupFolders::BackupFolders(QString backupsDirectory) : root_(QDir::cleanPath(std::move(backupsDirectory))) {}

std::optional<QString> BackupFolders::typeDirectory(BackupType type) const
{
    const QString raw = backupTypeRawValue(type);
    if (root_.isEmpty())
        return std::nullopt; // a store without a file has no backups
    const QString path = root_ + QLatin1Char('/') + raw;
    struct stat st {};
    // lstat looks at the entry itself, so a link in the type folder's place is refused even when
    // it leads to a real folder.
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            qCCritical(lcBackup, "Error finding or creating base backup directory for type %s: %s", qPrintable(raw),
                       "the path is not a folder");
            return std::nullopt;
        }
        qCDebug(lcBackup, "Base backup directory for type %s already exists at: %s", qPrintable(raw), qPrintable(path));
        return path;
    }
    // The root comes first because the type folder lies inside it; if the root fails, the second
    // call is skipped.
    if (!AppPaths::ensurePrivateDir(root_) || !AppPaths::ensurePrivateDir(path)) {
        qCCritical(lcBackup, "Error finding or creating base backup directory for type %s: %s", qPrintable(raw),
                   "the folder cannot be made");
        return std::nullopt;
    }
    qCInfo(lcBackup, "Created base backup directory for type %s at: %s", qPrintable(raw), qPrintable(path));
    return path;
}

// The name has a resolution of one second, so two calls within the same second and with the same
// version give the same name. Replacing "/" in the version keeps the result a single path
// component.
std::optional<QString> BackupFolders::directoryName(const QDateTime &time, const QString &version)
{
    if (version.isEmpty()) {
        qCCritical(lcBackup, "Could not retrieve CFBundleShortVersionString from Info.plist");
        return std::nullopt;
    }
    // Converting to UTC first is what makes the literal Z true. The colons then become dashes, so
    // 14:05:07 is written 14-05-07, which parseDirectoryName reverses.
    QString stamp = time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
    stamp.replace(QLatin1Char(':'), QLatin1Char('-')).replace(QLatin1Char('+'), QLatin1Char('Z'));
    QString v = version;
    v.replace(QLatin1Char('/'), QLatin1Char('-'));
    const QString name = stamp + QLatin1String(kVersionSeparator) + v;
    qCDebug(lcBackup, "Generated backup directory name: %s", qPrintable(name));
    return name;
}

std::optional<QDateTime> BackupFolders::parseDirectoryName(const QString &name)
{
    const QStringList pieces = name.split(QLatin1String(kVersionSeparator));
    if (pieces.size() != 2) {
        qCCritical(lcBackup, "Could not parse directory name format (expected 'Timestamp_AppVersion_X.Y.Z'): %s",
                   qPrintable(name));
        return std::nullopt;
    }
    // Only dashes after the T become colons, as those in the date must stay.
    // "2025-03-09T14-05-07Z" becomes "2025-03-09T14:05:07Z", and then the Z turns into "+00:00" so
    // that one pattern covers both ways of writing the zone. Without a T nothing is changed and
    // the pattern fails.
    QString text = pieces.first();
    if (const qsizetype t = text.indexOf(QLatin1Char('T')); t >= 0)
        text = text.left(t + 1) + text.mid(t + 1).replace(QLatin1Char('-'), QLatin1Char(':'));
    text.replace(QLatin1Char('Z'), QStringLiteral("+00:00"));
    static const QRegularExpression re(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})([+-])(\\d{2}):(\\d{2})$"));
    const auto m = re.match(text);
    // Without a match both values are default-constructed and so invalid. The single check below
    // therefore catches a wrong shape as well as impossible values such as February 30 or hour 24.
    const QDate date = m.hasMatch() ? QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()) : QDate();
    const QTime time = m.hasMatch() ? QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt()) : QTime();
    const int offsetHours = m.hasMatch() ? m.captured(8).toInt() : 0;
    const int offsetMinutes = m.hasMatch() ? m.captured(9).toInt() : 0;
    if (!date.isValid() || !time.isValid() || offsetHours > 23 || offsetMinutes > 59) {
        qCCritical(lcBackup, "Could not parse date from timestamp string: '%s' derived from directory %s", qPrintable(text),
                   qPrintable(name));
        return std::nullopt;
    }
    // Seconds east of UTC: "+02:00" gives 7200, so 14:05:07 with that offset is returned as
    // 12:05:07 UTC.
    const int offset = (m.captured(7) == QLatin1String("-") ? -1 : 1) * (offsetHours * 3600 + offsetMinutes * 60);
    return QDateTime(date, time, QTimeZone(offset)).toUTC();
}

// Only the name decides whether the folder is a backup. Trouble with the metadata or the size is
// logged and leaves those fields empty, so such a backup still appears in the list.
std::optional<BackupInfo> BackupFolders::parse(const QString &folder) const
{
    BackupInfo info;
    info.path = QDir::cleanPath(folder);
    const QString name = info.name();
    qCDebug(lcBackup, "Parsing directory: %s", qPrintable(name));
    const std::optional<QDateTime> date = parseDirectoryName(name);
    if (!date)
        return std::nullopt;
    info.creationDate = *date;

    // Read only as a regular file and without blocking: a FIFO named metadata.json would
    // otherwise hold this thread for ever.
    const QString metadataPath = info.path + QLatin1Char('/') + QLatin1String(kMetadataFileName);
    // When lstat fails, the read is skipped and readError stays None; that pair is how the branch
    // below recognises absent metadata. A dangling link still passes lstat and goes on to the
    // read.
    struct stat st{};
    RegularFile::Error readError = RegularFile::Error::None;
    const std::optional<QByteArray> metadata = ::lstat(QFile::encodeName(metadataPath).constData(), &st) == 0
                                                   ? RegularFile::read(metadataPath, kMaxMetadataBytes, &readError)
                                                   : std::nullopt;
    if (readError == RegularFile::Error::None && !metadata) {
        qCDebug(lcBackup,
                "metadata.json not found in %s (likely an older backup). AppVersion and ModelSchemaVersion will be nil.",
                qPrintable(name));
    } else if (!metadata) {
        const char *why = readError == RegularFile::Error::NotRegular ? "not a regular file"
                          : readError == RegularFile::Error::TooLarge ? "larger than 64 KiB"
                                                                      : "cannot be opened or read";
        qCCritical(lcBackup, "Could not read metadata.json in %s: %s. AppVersion and ModelSchemaVersion will be nil.",
                   qPrintable(name), why);
    } else {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(*metadata, &error);
        // A document that is not an object yields an empty one here, for which allText is true,
        // hence the separate isObject check. One value that is not text rejects the whole file:
        // {"appVersion":"2.4.1","build":7} yields neither version.
        const QJsonObject object = doc.object();
        const bool allText = std::all_of(object.begin(), object.end(), [](const QJsonValue &v) { return v.isString(); });
        if (error.error != QJsonParseError::NoError || !doc.isObject() || !allText) {
            qCCritical(lcBackup, "Failed to decode metadata.json in %s: %s", qPrintable(name),
                       error.error != QJsonParseError::NoError ? qPrintable(error.errorString()) : "not an object of texts");
        } else {
            // An absent key reads as an empty text, so missing and empty take the same path. The
            // `found` format receives the value and then the folder name, `missing` just the
            // folder name; new messages must keep that order.
            auto read = [&](const char *key, const char *found, const char *missing) -> std::optional<QString> {
                const QString v = object.value(QLatin1String(key)).toString();
                if (v.isEmpty()) {
                    qCCritical(lcBackup, missing, qPrintable(name));
                    return std::nullopt;
                }
                qCDebug(lcBackup, found, qPrintable(v), qPrintable(name));
                return v;
            };
            info.appVersion = read("appVersion", "Read app version '%s' from metadata in %s",
                                   "'appVersion' key missing, empty, or invalid in metadata.json for %s. AppVersion will be nil.");
            info.modelSchemaVersion =
                read("modelSchemaVersion", "Read model version '%s' from metadata in %s",
                     "'modelSchemaVersion' key missing, empty, or invalid in metadata.json for %s. ModelSchemaVersion will be nil.");
        }
    }

    info.size = directorySize(info.path);
    if (!info.size)
        qCCritical(lcBackup, "Could not calculate size for directory %s", qPrintable(name));
    return info;
}

QList<BackupInfo> BackupFolders::list(BackupType type) const
{
    const QString raw = backupTypeRawValue(type);
    qCDebug(lcBackup, "Listing backups of type: %s", qPrintable(raw));
    // This creates the type's folder when it is missing, so listing can write to the disk and a
    // first listing is empty instead of failing.
    const std::optional<QString> dir = typeDirectory(type);
    if (!dir) {
        qCCritical(lcBackup, "Cannot find base directory for type %s to list backups.", qPrintable(raw));
        return {};
    }
    // Hidden entries are not requested below, which keeps the ".<name>.incomplete" folders out.
    // Their leading dot would also make parseDirectoryName refuse them.
    QList<BackupInfo> out;
    // Real folders only: a link in the type folder is never taken for a backup.
    const QFileInfoList entries = QDir(*dir).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::NoSort);
    for (const QFileInfo &entry : entries)
        if (const auto info = parse(entry.filePath()))
            out << *info;
    sortBackupsNewestFirst(out);
    qCInfo(lcBackup, "Found %lld valid backups of type %s.", qlonglong(out.size()), qPrintable(raw));
    return out;
}

std::optional<qint64> BackupFolders::directorySize(const QString &folder)
{
    QDir dir(folder);
    if (!dir.exists()) {
        qCCritical(lcBackup, "Error calculating size for directory %s: %s", qPrintable(folder), "no such folder");
        return std::nullopt;
    }
    // Stays empty until a file counts, so a folder with just an empty store file gives 0 while one
    // with no store file gives nothing.
    std::optional<qint64> total;
    for (const QFileInfo &f : dir.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::NoSort)) {
        // suffix() is the part after the last dot, which for "a.sqlite-wal" is "sqlite-wal", so
        // the two companion files are matched by their endings. Case is ignored.
        const QString lower = f.fileName().toLower();
        if (f.suffix().toLower() != QLatin1String("sqlite") && !lower.endsWith(QLatin1String(".sqlite-shm"))
            && !lower.endsWith(QLatin1String(".sqlite-wal")))
            continue;
        qCDebug(lcBackup, "Adding file %s (%lld bytes) to size calculation for %s", qPrintable(f.fileName()),
                qlonglong(f.size()), qPrintable(QFileInfo(folder).fileName()));
        total = total.value_or(0) + f.size();
    }
    return total;
}

// Only the path is used; the checks and exceptions are those of deleteBackupDirectory.
void BackupFolders::deleteBackup(const BackupInfo &info) const
{
    qCInfo(lcBackup, "Request to delete backup (via BackupInfo): %s", qPrintable(info.name()));
    deleteBackupDirectory(info.path);
}

void BackupFolders::deleteBackupDirectory(const QString &folder) const
{
    qCInfo(lcBackup, "Attempting to delete backup directory at URL: %s", qPrintable(folder));
    // Makes the path absolute and drops a trailing slash, with which lstat would follow a link
    // instead of examining it.
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    struct stat st {};
    if (::lstat(QFile::encodeName(clean).constData(), &st) != 0) {
        if (errno == ENOENT) {
            qCCritical(lcBackup, "❌ Deletion failed: Directory not found at %s", qPrintable(clean));
            throw BackupError(BackupError::Kind::backupFileNotFound, QStringLiteral("Backup directory does not exist at the specified URL."));
        }
        throw BackupError(BackupError::Kind::fileOperationError, QStringLiteral("Backup directory existence check failed: ") + errnoText(errno));
    }
    if (!S_ISDIR(st.st_mode)) {
        qCCritical(lcBackup, "❌ Deletion failed: Provided path is a file, not a directory: %s", qPrintable(clean));
        throw BackupError(BackupError::Kind::fileOperationError, S_ISLNK(st.st_mode)
                                                                    ? QStringLiteral("Path is a symbolic link, not a directory.")
                                                                    : QStringLiteral("Path exists but is not a directory."));
    }

    // Only a backup that lies directly in one of our two type folders, reached without a link.
    const QFileInfo info(clean);
    // With root /data/Backups, a parsable name in /data/Backups/Auto passes. /data/Backups/Auto
    // itself fails because its parent's name is not a type, and so does anything deeper inside a
    // backup. canonicalFilePath is empty for a missing path, so an empty root is excluded to keep
    // two empty results from counting as equal. Comparing canonical paths lets the root itself be
    // reached through a link.
    const QString typeFolder = info.absolutePath();
    const std::optional<BackupType> type = backupTypeFromRawValue(QFileInfo(typeFolder).fileName());
    const QString canonicalRoot = QFileInfo(root_).canonicalFilePath();
    const bool inside = type && !canonicalRoot.isEmpty() && isRealDirectory(typeFolder)
                        && QFileInfo(QFileInfo(typeFolder).absolutePath()).canonicalFilePath() == canonicalRoot
                        && parseDirectoryName(info.fileName()).has_value();
    if (!inside) {
        qCCritical(lcBackup, "❌ Deletion failed: %s is not a backup folder of %s", qPrintable(clean), qPrintable(root_));
        throw BackupError(BackupError::Kind::fileOperationError, QStringLiteral("Path is not a backup in the backups folder."));
    }

    int error = 0;
    // The type folder is opened again by name from the root, without following links. If it was
    // swapped for a link after the checks above, this open fails and nothing is removed.
    const UniqueFd rootFd(::open(QFile::encodeName(root_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const UniqueFd typeFd(rootFd.get() < 0 ? -1
                                  : ::openat(rootFd.get(), QFile::encodeName(backupTypeRawValue(*type)).constData(),
                                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // A root that did not open leaves typeFd at -1 too, so this one test covers both opens. No
    // stop is passed to removeAt: a requested deletion runs to its end.
    if (typeFd.get() < 0)
        error = errno;
    else
        error = removeAt(typeFd.get(), QFile::encodeName(info.fileName()).constData());
    if (error) {
        qCCritical(lcBackup, "❌ Failed to delete backup directory %s: %s", qPrintable(clean), qPrintable(errnoText(error)));
        throw BackupError(BackupError::Kind::fileOperationError, QStringLiteral("Failed to remove backup directory: ") + errnoText(error));
    }
    qCInfo(lcBackup, "🗑️ Successfully deleted backup directory: %s", qPrintable(info.fileName()));
}

// Does not check where the folder lies or what it is called, unlike deleteBackupDirectory, so the
// caller must be sure of the path. Links are refused for the last component and below, but the
// parent path may pass through them. A folder that is already missing counts as a failure.
bool BackupFolders::removeTree(const QString &folder, QString *error, const WorkerShutdown::StopRequested &stop)
{
    const QFileInfo info(QDir::cleanPath(folder));
    const UniqueFd parent(::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int e = parent.get() < 0 ? errno : removeAt(parent.get(), QFile::encodeName(info.fileName()).constData(), stop);
    if (e && error)
        *error = errnoText(e);
    return e == 0;
}

QString BackupFolders::incompleteName(const QString &name)
{
    return QLatin1Char('.') + name + QLatin1String(kIncompleteSuffix);
}

// Goes by name alone and cannot tell a leftover from a backup still being written, so it must not
// run while one is being made in this Backups folder. It skips a type folder that does not exist
// instead of creating it.
void BackupFolders::removeIncomplete(const WorkerShutdown::StopRequested &stop) const
{
    if (root_.isEmpty())
        return;
    for (BackupType type : {BackupType::automatic, BackupType::manual}) {
        const QString dir = root_ + QLatin1Char('/') + backupTypeRawValue(type);
        if (!isRealDirectory(dir))
            continue;
        // Without QDir::Hidden the names starting with a dot would not be returned at all.
        const QStringList hidden = QDir(dir).entryList({QStringLiteral(".*") + QLatin1String(kIncompleteSuffix)},
                                                       QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
        for (const QString &name : hidden) {
            if (stop && stop())
                return;
            // A failure is logged and the loop moves on to the next folder. When a stop caused it,
            // nothing is logged; the half-emptied folder keeps its name, as the folder itself goes
            // last, so a later call finds it again.
            QString error;
            if (removeTree(dir + QLatin1Char('/') + name, &error, stop))
                qCInfo(lcBackup, "Removed an incomplete backup folder: %s", qPrintable(name));
            else if (!(stop && stop()))
                qCCritical(lcBackup, "Failed to remove an incomplete backup folder %s: %s", qPrintable(name), qPrintable(error));
        }
    }
}

} // namespace qv
