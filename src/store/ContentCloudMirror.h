#pragma once

#include <QString>

#include <memory>

namespace qv {

class SqliteDatabase;

// The copy of each content file in the user's sync folder. The sync work provides the real
// mirror and registers it with setShared(); until then (and whenever no sync folder is
// chosen) the mirror is disabled and nothing leaves the machine.
//
// Bytes come back from the folder only when they are what the synced record says: the
// sync work notes each expected file (name, size, SHA-256) in the store's table
// kAwaitedFilesTable, and a file still awaited there is not missing for good: its bytes
// arrive with the replication, so repairs leave its content alone.
class ContentCloudMirror {
public:
    enum class Error { none, cloudDirectoryUnavailable, fileNotFound, copyFailed, removeFailed };

    struct Result {
        Error error = Error::none;
        // retrieveFile: the copy's path in the sync folder.
        QString path;
        // Free text for logs: paths and system messages, never file contents.
        QString detail;
        bool ok() const { return error == Error::none; }
    };

    virtual ~ContentCloudMirror() = default;

    // True while the store is mirrored: content files are copied to and from the sync folder.
    virtual bool isEnabled() const = 0;
    // The path of the copy named fileName; fileNotFound when there is none.
    virtual Result retrieveFile(const QString &fileName) = 0;
    // Reconciles the local file with the copy of the same name: a file present on one side
    // only is copied to the other when that direction is allowed; when both exist the later
    // modification time wins in an allowed direction; equal or unreadable times do nothing.
    virtual Result syncFileIfNeeded(const QString &localPath, const QString &fileName, bool download,
                                    bool upload) = 0;
    // Removes the copy named fileName; nothing to do when there is none.
    virtual Result removeFile(const QString &fileName) = 0;

    // The registered mirror, or the disabled one. Safe from any thread.
    static std::shared_ptr<ContentCloudMirror> shared();
    // nullptr restores the disabled mirror.
    static void setShared(std::shared_ptr<ContentCloudMirror> mirror);

    static QString errorText(const Result &result);

    // Expected content files: name TEXT PRIMARY KEY, size INTEGER, sha256 TEXT, have INTEGER
    // (1 once the local file holds those bytes).
    static constexpr const char kAwaitedFilesTable[] = "sync_content_file";
    // True when the store's sync work still waits for this file's bytes.
    static bool isAwaited(SqliteDatabase &db, const QString &fileName);
};

} // namespace qv
