#pragma once

#include <QByteArray>
#include <QFlags>
#include <QList>
#include <QString>

#include <optional>

namespace qv {

// Why an offered representation was left out for good: it had more bytes than the cap
// for one representation (TooLarge), than what was left of the cap for all of a copy
// (CopyTooLarge), or was not read within the time a copy is given (TooSlow). Its bytes
// are never read, however often they are asked for, and the user is told. A file list
// longer than the program keeps has its files past the first ones left out (TooManyFiles,
// told on the item that holds the list's first file).
enum class DropReason : quint8 {
    None = 0,
    TooLarge = 1,
    CopyTooLarge = 2,
    TooSlow = 4,
    TooManyFiles = 8,
};
using DropReasons = QFlags<DropReason>;

// One representation on the pasteboard: a type identifier ("public.utf8-plain-text",
// "public.png", an unknown target's MIME name, ...) and its bytes. `data` is empty
// (nullopt) when the type is offered but its bytes could not be read (yet): the owner
// refused, left, or had not made them ready, or the representation was dropped
// (`dropped` says why).
struct PasteboardContent {
    QString type;
    std::optional<QByteArray> data;
    DropReason dropped = DropReason::None;

    friend bool operator==(const PasteboardContent &, const PasteboardContent &) = default;
};

} // namespace qv

Q_DECLARE_OPERATORS_FOR_FLAGS(qv::DropReasons)
