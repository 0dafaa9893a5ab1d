#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace qv {

// A directory held open by descriptor; every operation is relative to it and never
// follows a symbolic link, so a name inside the sync folder cannot lead elsewhere:
// children are opened with O_NOFOLLOW | O_DIRECTORY, files with O_NOFOLLOW and only as
// regular files within a size cap, and names must be one plain component.
//
// Writes go to a temporary name starting with "." in the same directory (mode 0600),
// are flushed when durable, and renamed into place; a reader never sees half a file.
class SafeDir {
public:
    struct FileInfo {
        qint64 size = 0;
        qint64 mtimeNs = 0;
        qint64 ctimeNs = 0; // status change: a rewrite, a rename onto the name, new permissions
    };
    enum class Kind { missing, regular, other };

    // The folder the user chose. It may be a symbolic link (the user named it); it must be
    // a directory. Nothing when it cannot be opened.
    static std::optional<SafeDir> openPath(const QString &path, QString *error);

    // A child directory, created with mode 0700 when asked. Nothing when the name is not
    // plain, is a symbolic link or not a directory.
    std::optional<SafeDir> child(const QString &name, bool create, QString *error) const;

    // Names in the directory ("." and ".." left out).
    QStringList entries(QString *error = nullptr) const;

    // A regular file's size and modification time; nothing for anything else.
    std::optional<FileInfo> fileInfo(const QString &name) const;
    bool isRegularFile(const QString &name) const { return fileInfo(name).has_value(); }
    // What the name is, without following a link and without listing the directory (one
    // status call); the size and times go to *info for anything that is there.
    Kind lookup(const QString &name, FileInfo *info) const;

    // The whole file when it is a regular file of at most cap bytes; nothing with the
    // reason otherwise (missing, a link, a device, too large, unreadable).
    std::optional<QByteArray> read(const QString &name, qint64 cap, QString *error) const;
    // Streams a regular file of at most cap bytes through SHA-256 (hex in *sha256) and, when
    // copyTo is given, into that directory under copyName. With `expected`, the copy is put
    // in place only when the digest equals it; otherwise nothing is written and the result
    // is false ("digest differs"). Used for content files, which may be large.
    bool hashAndCopy(const QString &name, qint64 cap, const QByteArray &expected, const SafeDir *copyTo,
                     const QString &copyName, bool durable, qint64 *size, QByteArray *sha256, QString *error) const;

    bool write(const QString &name, const QByteArray &bytes, bool durable, QString *error) const;
    // As write, for a name that must not be there yet: whatever is already under the name
    // (a file or a link) is left as it is, and the result is false with *taken set (another
    // writer got there first).
    bool create(const QString &name, const QByteArray &bytes, bool durable, QString *error, bool *taken) const;
    // Removes the name (a file or a link, never what a link points to); true when it is gone.
    bool remove(const QString &name) const;
    // Flushes the file system that holds the directory (after bulk writes that were not
    // flushed one by one).
    void syncFileSystem() const;

    // The path the directory was opened at (for messages).
    const QString &path() const { return path_; }
    int fd() const;

    static bool isPlainName(const QString &name);

private:
    SafeDir(std::shared_ptr<int> fd, QString path) : fd_(std::move(fd)), path_(std::move(path)) {}
    // A temporary file in this directory: its descriptor and name; -1 on failure.
    int createTemporary(const QString &name, QString *tempName, QString *error) const;
    // replace false: a file already under the name stays, and *taken is set.
    bool commitTemporary(int fd, const QString &tempName, const QString &name, bool durable, QString *error,
                         bool replace = true, bool *taken = nullptr) const;
    bool writeFile(const QString &name, const QByteArray &bytes, bool durable, QString *error, bool replace, bool *taken) const;

    std::shared_ptr<int> fd_;
    QString path_;
};

} // namespace qv
