#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace qv {

// Names one row of the copy stack across a drag: the object identifier's URI of the
// copy (exactly one row) and the persistentId of its history item (every row that is a
// copy of that item). At least one of the two is present.
//
// Wire form: a JSON object with the keys "objectIDURI" and "persistentId", each present
// only when the field is, registered under the pastestack type. Reading accepts only a
// small payload (kMaxBytes); a drop that carries more is no payload.
struct DragPayload {
    static constexpr qsizetype kMaxBytes = 4096;

    std::optional<QString> objectIDURI;
    std::optional<QString> persistentId;

    friend bool operator==(const DragPayload &a, const DragPayload &b)
    {
        return a.objectIDURI == b.objectIDURI && a.persistentId == b.persistentId;
    }

    QByteArray toJson() const;
    // The JSON form with at least one field; else a bare object URI of the store's scheme
    // (an objectIDURI payload) or a bare UUID in its standard form (a persistentId
    // payload); anything else, and anything larger than kMaxBytes, gives none.
    static std::optional<DragPayload> decode(const QByteArray &bytes);
};

// Where a drop lands in the copy stack's list.
struct DropDestination {
    enum class Kind { before, after, start, end, unresolved };
    Kind kind = Kind::unresolved;
    DragPayload row; // the row dropped on, for before and after

    static DropDestination before(const DragPayload &p) { return {Kind::before, p}; }
    static DropDestination after(const DragPayload &p) { return {Kind::after, p}; }
    static DropDestination start() { return {Kind::start, {}}; }
    static DropDestination end() { return {Kind::end, {}}; }
    static DropDestination unresolved() { return {Kind::unresolved, {}}; }
};

} // namespace qv
