#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace qv {

// Reads a file that someone else named (a copied file URL, a desktop file found on a
// search path) without trusting it: only a regular file is read, a FIFO or a device
// never blocks or streams without end, and at most `maxBytes` are taken (the cap plus
// one byte is read, so a file that grows past the cap is refused too). Blocking: a
// caller on the GUI thread must keep files small (desktop files) or read on a worker.
//
//   if (auto bytes = RegularFile::read(path, 1 << 20)) ...;
class RegularFile {
public:
    RegularFile() = delete;

    enum class Error { None, Unreadable, NotRegular, TooLarge };

    static std::optional<QByteArray> read(const QString &path, qint64 maxBytes, Error *error = nullptr);

    // What stands at `path` when it is there and no regular file ("a FIFO", "a device",
    // "a socket", "a folder", "something else"), for a message that says which file is wrong; none when
    // nothing is there or a regular file is (a link is followed). Never blocks.
    static std::optional<QString> irregularKind(const QString &path);
};

} // namespace qv
