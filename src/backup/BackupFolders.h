#pragma once

#include "backup/BackupInfo.h"
#include "foundation/WorkerShutdown.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace qv {

// The backups on disk: Backups/<Auto|Manual>/<time>_AppVersion_<version>/ beside the
// store, each with metadata.json. Names, listing, sizes and deletion; a plain value that
// can be copied to any thread (it holds only the path of the Backups folder).
//
//   BackupFolders folders(storeDir + "/Backups");
//   for (const BackupInfo &b : folders.list(BackupType::automatic)) ...   // newest first
//   folders.deleteBackup(b);                                              // throws BackupError
//
// Deletion only ever removes a direct child of Backups/Auto or Backups/Manual whose name
// parses as a backup, and never follows a symbolic link, so a planted link cannot lead
// it outside the backups.
class BackupFolders {
public:
    static constexpr const char kMetadataFileName[] = "metadata.json";
    static constexpr const char kVersionSeparator[] = "_AppVersion_";

    explicit BackupFolders(QString backupsDirectory);

    const QString &root() const { return root_; }

    // The type's folder, created (0700) when missing; nothing when it cannot be made or
    // is not a real folder.
    std::optional<QString> typeDirectory(BackupType type) const;

    // "2025-03-09T14-05-07Z_AppVersion_2.4.1" for that UTC second and version ("/" in the
    // version becomes "-"); nothing without a version.
    static std::optional<QString> directoryName(const QDateTime &time, const QString &version);
    // The time of a folder name; nothing unless it has exactly one "_AppVersion_" and a
    // time part that reads as an internet date-time once its "-" after the "T" are ":".
    static std::optional<QDateTime> parseDirectoryName(const QString &name);

    // The backup in `folder`: its time from the name, versions from metadata.json (absent
    // when missing or unreadable) and size. Nothing when the name does not parse.
    std::optional<BackupInfo> parse(const QString &folder) const;
    // The valid backups of a type, newest first; empty on any failure.
    QList<BackupInfo> list(BackupType type) const;
    // Bytes of the store files directly in the folder (*.sqlite, *.sqlite-wal,
    // *.sqlite-shm); nothing when none counts or the folder cannot be read.
    static std::optional<qint64> directorySize(const QString &folder);

    void deleteBackup(const BackupInfo &info) const;
    // Raises backupFileNotFound for a missing folder and fileOperationError for anything
    // that is not a backup folder of this Backups folder or cannot be removed.
    void deleteBackupDirectory(const QString &folder) const;

    // Removes a folder and what it holds without following links (a failed backup's
    // remains). False when something stayed (also when `stop` ended it early).
    static bool removeTree(const QString &folder, QString *error = nullptr, const WorkerShutdown::StopRequested &stop = {});

    // A backup is made in a hidden folder of its type folder, ".<name>.incomplete", and
    // takes its name only once complete: a backup cut short (a quit, a crash) never
    // lists as one. Such folders are removed later (removeIncomplete, on the worker).
    static constexpr const char kIncompleteSuffix[] = ".incomplete";
    static QString incompleteName(const QString &name);
    void removeIncomplete(const WorkerShutdown::StopRequested &stop) const;

private:
    QString root_;
};

} // namespace qv
