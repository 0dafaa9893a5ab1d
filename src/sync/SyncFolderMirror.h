#pragma once

#include "store/ContentCloudMirror.h"
#include "sync/RefusedCopies.h"
#include "sync/SafeDir.h"

#include <QHash>
#include <QMutex>

#include <optional>

namespace qv {

// The content files' copies in contents/ of the sync folder, for the store's content-file
// storage. Installed for the life of the program; enabled while a sync folder is attached.
//
// Unlike a mirror that trusts modification times, it never replaces bytes because a copy
// is newer, and it takes a copy only when it is exactly what a synced record names:
// - upload: a local file whose copy is missing is copied to a temporary name inside
//   contents/ (made again first when it was removed), flushed and renamed;
// - download: only when no local file exists, the copy is a regular file (never a link)
//   within the cap, and its size and SHA-256 are those of the record (known from the sync
//   tables); the bytes go to a temporary file in the local folder and are renamed;
// - a copy whose digest differs is refused with a logged reason, before anything is written,
//   and is not read again until it changes (RefusedCopies, shared with the import).
class SyncFolderMirror : public ContentCloudMirror {
public:
    struct Expected {
        qint64 size = 0;
        QString sha256;
    };

    // localDirectory: the store's content folder.
    explicit SyncFolderMirror(QString localDirectory);

    // Attached: copies go to and come from this folder's contents/ (base is
    // <folder>/quorvella-sync/v1). Detached: everything reports that there is no folder.
    void attach(const SafeDir &base);
    void detach();
    // What the synced records say of each file.
    void setExpected(const QString &fileName, const Expected &expected);
    void setAllExpected(QHash<QString, Expected> all);
    // The copies refused so far (the sync engine's import shares them).
    std::shared_ptr<RefusedCopies> refusedCopies() const { return refused_; }

    bool isEnabled() const override;
    Result retrieveFile(const QString &fileName) override;
    Result syncFileIfNeeded(const QString &localPath, const QString &fileName, bool download, bool upload) override;
    Result removeFile(const QString &fileName) override;

private:
    std::optional<SafeDir> contents(bool create, QString *error) const;
    Result download(const QString &fileName, const SafeDir &from);
    Result upload(const QString &fileName, const SafeDir &to);

    QString localDirectory_;
    mutable QMutex mutex_;
    std::optional<SafeDir> base_;
    QHash<QString, Expected> expected_;
    const std::shared_ptr<RefusedCopies> refused_ = std::make_shared<RefusedCopies>();
};

} // namespace qv
