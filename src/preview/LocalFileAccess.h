#pragma once

#include <QFile>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace qv {

// Opening a file that a copied item names, for showing it and nothing else. A path
// from the clipboard is outside input: it may name a device, a FIFO (whose opening
// blocks), a socket, a file on a network share or a pseudo file system (whose reads can
// block or never end), or a file of any size. Only a local regular file within the
// size cap is opened, without following it to a terminal, and the opened file is checked
// again to be the one that was inspected. Any thread; slow mounts only slow the caller.
//
//   LocalFileAccess::Refusal why;
//   if (auto f = LocalFileAccess::open(path, LocalFileAccess::kMaxPreviewBytes, &why)) f->file->read(...);
class LocalFileAccess {
public:
    LocalFileAccess() = delete;

    static constexpr qint64 kMaxPreviewBytes = qint64(256) << 20;

    enum class Refusal { none, notLocal, missing, notRegular, tooLarge, networkFileSystem, pseudoFileSystem, unreadable };

    struct Facts {
        QString path;      // symbolic links resolved
        QString fileName;  // the last part of the path as named
        bool regular = false;
        std::optional<qint64> size; // regular files only
    };

    struct Opened {
        std::unique_ptr<QFile> file;
        Facts facts;
    };

    // The path of a local file URL; none for other schemes, a host other than
    // "localhost", or a path that is not absolute.
    static std::optional<QString> localPath(const QUrl &url);

    // What a look at the path (without opening it) tells; the refusal when it may not be opened.
    static Facts inspect(const QString &path, qint64 maxBytes, Refusal *refusal = nullptr);

    static std::optional<Opened> open(const QString &path, qint64 maxBytes, Refusal *refusal = nullptr);
    static std::optional<Opened> open(const QUrl &url, qint64 maxBytes, Refusal *refusal = nullptr);
};

} // namespace qv
