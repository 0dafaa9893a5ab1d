#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <exception>
#include <optional>

namespace qv {

// The two kinds of backup; the raw value names the kind's folder and is its text in logs.
enum class BackupType { automatic, manual };

QString backupTypeRawValue(BackupType type); // "Auto", "Manual"
// Exactly "Auto" or "Manual"; nothing for any other text.
std::optional<BackupType> backupTypeFromRawValue(const QString &raw);

// One valid backup folder as listed. Identified by its folder alone.
struct BackupInfo {
    QString path;                               // the backup folder, absolute
    QDateTime creationDate;                     // parsed from the folder name (UTC)
    std::optional<QString> appVersion;          // "appVersion" of metadata.json
    std::optional<QString> modelSchemaVersion;  // "modelSchemaVersion" of metadata.json
    std::optional<qint64> size;                 // bytes of the store files in the folder

    const QString &id() const { return path; }
    QString name() const;
    friend bool operator==(const BackupInfo &a, const BackupInfo &b) { return a.path == b.path; }
};

inline size_t qHash(const BackupInfo &info, size_t seed = 0) { return qHash(info.path, seed); }

// Later creationDate first; equal dates keep their order.
void sortBackupsNewestFirst(QList<BackupInfo> &backups);

// What deleting a backup can raise. The description is a fixed prefix per kind and the message.
class BackupError : public std::exception {
public:
    enum class Kind { storeConfigurationError, fileOperationError, backupFileNotFound, storeOperationError };

    BackupError(Kind kind, QString message);

    Kind kind() const { return kind_; }
    const QString &message() const { return message_; }
    // "File Operation Error: Path exists but is not a directory."
    QString localizedDescription() const;
    // The plain form: the kind's name with its message, fileOperationError("...").
    QString debugDescription() const;
    const char *what() const noexcept override { return what_.constData(); }

private:
    Kind kind_;
    QString message_;
    QByteArray what_;
};

} // namespace qv
