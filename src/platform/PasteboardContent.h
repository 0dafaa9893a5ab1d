#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace qv {

// One representation on the pasteboard: a type identifier ("public.utf8-plain-text",
// "public.png", an unknown target's MIME name, ...) and its bytes. `data` is empty
// (nullopt) when the type is offered but its bytes could not be read (yet): the owner
// did not answer in time, refused, or sent more than the size cap (then `tooLarge`: the
// bytes are never read, however often they are asked for).
struct PasteboardContent {
    QString type;
    std::optional<QByteArray> data;
    bool tooLarge = false;

    friend bool operator==(const PasteboardContent &, const PasteboardContent &) = default;
};

} // namespace qv
