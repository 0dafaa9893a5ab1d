// The copy stack's display-list operations: removing a row, making a row the next one
// to paste, and moving rows by drag and drop.
#include "copystack/CopyStack.h"

#include "foundation/AULog.h"
#include "store/HistoryItem.h"

#include <QPointer>
#include <QThread>

namespace qv {

// Display rows run through the used copies first and the stack after them: with 3 used copies, row
// 2 is used index 2 and row 3 is stack index 0. A row outside the list gives nullopt, so check the
// result before dereferencing it.
std::optional<CopyStack::SectionPosition> CopyStack::sectionPosition(int displayIndex) const
{
    if (displayIndex < 0 || displayIndex >= displayCount())
        return std::nullopt;
    if (displayIndex < used_.size())
        return SectionPosition{ListSection::used, displayIndex};
    return SectionPosition{ListSection::stack, displayIndex - int(used_.size())};
}

// A row that no longer exists removes nothing, but the clipboard is still brought in line with the
// next item.
void CopyStack::removeItem(int displayIndex)
{
    const std::optional<SectionPosition> p = sectionPosition(displayIndex);
    if (p)
        removeItem(p->section, p->index);
    keepNextItemOnClipboard();
}

// Moves the border between used and waiting copies so that the given row becomes the first of the
// stack; the display order itself stays as it was. With 2 used copies, row 4 marks two more as
// used, while row 1 returns used index 1 to the stack. Row 2 is already next, so markUsed gets 0
// and changes nothing.
void CopyStack::setCurrent(int displayIndex)
{
    if (displayIndex < 0 || displayIndex >= displayCount())
        return;
    if (displayIndex < used_.size())
        returnUsedItems(displayIndex);
    else
        markUsed(displayIndex - int(used_.size()));
    keepNextItemOnClipboard();
}

void CopyStack::returnUsedItems(int fromUsedIndex)
{
    if (fromUsedIndex < 0 || fromUsedIndex >= used_.size())
        return;
    // The tail is copied before used_ is cut, otherwise those copies would be lost. With used A,
    // B, C, stack D and index 1, the stack becomes B, C, D and A stays used.
    QList<ObjectId> ordered = used_.mid(fromUsedIndex) + orderedStackIds();
    used_.resize(fromUsedIndex);
    setOrderedStackIds(ordered);
}

void CopyStack::markUsed(int count)
{
    QList<ObjectId> ordered = orderedStackIds();
    // A count past the end marks the whole stack as used; a negative one becomes 0 and leaves both
    // lists alone.
    count = std::clamp(count, 0, int(ordered.size()));
    if (count == 0)
        return;
    used_.append(ordered.mid(0, count));
    setOrderedStackIds(ordered.mid(count));
}

// Fills in whichever of the two identifiers the copy has; one is enough for currentIndex to find
// the row again. A copy with neither cannot be dragged and gives nullopt.
std::optional<DragPayload> CopyStack::dragPayload(const ObjectId &copy) const
{
    // Identifiers are final from the insert on: nothing to make permanent first.
    HistoryItem *i = item(copy);
    DragPayload p;
    if (i && !i->persistentId().isEmpty())
        p.persistentId = i->persistentId();
    if (i && !copy.isNull())
        p.objectIDURI = copy.toString();
    if (!p.persistentId && !p.objectIDURI) {
        AULog::log(__FILE__, "dragPayload(for:)", LogLevel::error, "Unable to create PasteStack drag payload");
        return std::nullopt;
    }
    return p;
}

// Finds the row a payload stands for now, since the list may have changed after the drag began.
// The object URI decides when it is present, and a persistentId sent with it must match too.
std::optional<int> CopyStack::currentIndex(const DragPayload &payload) const
{
    const int count = displayCount();
    if (payload.objectIDURI) {
        for (int d = 0; d < count; ++d) {
            const ObjectId id = displayId(d);
            if (id.toString() != *payload.objectIDURI)
                continue;
            if (payload.persistentId) {
                HistoryItem *i = item(id);
                if (!i || i->persistentId() != *payload.persistentId)
                    continue;
            }
            return d;
        }
        // A URI that finds no row ends the search; there is no second try by persistentId alone.
        return std::nullopt;
    }
    if (!payload.persistentId)
        return std::nullopt;
    // The scan goes on after a first match so that duplicates are counted: two rows with the same
    // persistentId give nullopt rather than a guess at which was dragged.
    std::optional<int> found;
    int matches = 0;
    for (int d = 0; d < count; ++d) {
        HistoryItem *i = item(displayId(d));
        if (i && i->persistentId() == *payload.persistentId) {
            ++matches;
            found = d;
        }
    }
    if (matches > 1) {
        AULog::log(__FILE__, "currentIndex(matching:)", LogLevel::error, "Ambiguous PasteStack drag persistentId",
                   *payload.persistentId, "matches=", matches);
        return std::nullopt;
    }
    return found;
}

// Turns a drop into an insertion index within one section, counted while the dragged row is still
// in place; moveRow corrects for that. Nullopt means that the anchor row is gone or is the dragged
// row itself.
std::optional<CopyStack::SectionPosition> CopyStack::destinationPosition(const DropDestination &destination,
                                                                         int sourceIndex) const
{
    switch (destination.kind) {
    case DropDestination::Kind::before:
    case DropDestination::Kind::after: {
        const std::optional<int> d = currentIndex(destination.row);
        if (!d || *d == sourceIndex)
            return std::nullopt;
        std::optional<SectionPosition> p = sectionPosition(*d);
        // The index may now equal the section's size, which means append. After the last of 3 used
        // rows is used index 3, not stack index 0, so the copy stays among the used ones.
        if (p && destination.kind == DropDestination::Kind::after)
            ++p->index;
        return p;
    }
    case DropDestination::Kind::start:
        return used_.isEmpty() ? SectionPosition{ListSection::stack, 0} : SectionPosition{ListSection::used, 0};
    case DropDestination::Kind::end:
        // With only used copies left, the end of the visible list is the end of the used section;
        // choosing the stack here would turn the dropped copy into a waiting one.
        if (stack_.isEmpty() && !used_.isEmpty())
            return SectionPosition{ListSection::used, int(used_.size())};
        return SectionPosition{ListSection::stack, int(stack_.size())};
    case DropDestination::Kind::unresolved:
        break;
    }
    return std::nullopt;
}

bool CopyStack::move(const DragPayload &payload, const DropDestination &destination)
{
    // Off the object's own thread the move is queued, and true then only says that it was handed
    // over: the rows are looked up when the queued call runs, and it may still find none.
    if (QThread::currentThread() != thread()) {
        QPointer<CopyStack> self(this);
        QMetaObject::invokeMethod(this, [self, payload, destination] {
            if (self)
                self->move(payload, destination);
        }, Qt::QueuedConnection);
        return true;
    }
    const std::optional<int> source = currentIndex(payload);
    if (!source) {
        AULog::log(__FILE__, "move(payload:to:)", LogLevel::info, "PasteStack drag source no longer exists");
        return false;
    }
    const std::optional<SectionPosition> target = destinationPosition(destination, *source);
    if (!target) {
        AULog::log(__FILE__, "move(payload:to:)", LogLevel::info, "PasteStack drop destination no longer exists");
        return false;
    }
    move(*source, *target);
    return true;
}

void CopyStack::move(int from, SectionPosition to)
{
    moveRow(from, to);
    keepNextItemOnClipboard();
}

void CopyStack::moveRow(int from, SectionPosition to)
{
    // Here to.index is an insertion point counted before the row is taken out, as
    // destinationPosition delivers it.
    const int count = displayCount();
    if (from < 0 || from >= count) {
        AULog::log(__FILE__, "move(from:to:)", LogLevel::error, "Invalid PasteStack move source", "from=", from, "count=", count);
        return;
    }
    const ObjectId id = displayId(from);
    const SectionPosition source = *sectionPosition(from);
    if (source.section == to.section) {
        // The gaps directly before and after the row both leave it where it is.
        if (to.index == source.index || to.index == source.index + 1)
            return;
        // Taking the row out shifts later ones down by one. Moving A from index 0 to 3 in A, B, C,
        // D inserts at 2 and gives B, C, A, D.
        const int adjusted = source.index < to.index ? to.index - 1 : to.index;
        if (adjusted == source.index)
            return;
        QList<ObjectId> list = source.section == ListSection::used ? used_ : orderedStackIds();
        list.removeAt(source.index);
        list.insert(std::clamp(adjusted, 0, int(list.size())), id);
        if (source.section == ListSection::used) {
            used_ = list;
            changed();
        } else {
            setOrderedStackIds(list);
        }
        return;
    }
    // Between the sections the copy is held by neither list for a moment: remove and
    // insert without freeing in between.
    QList<ObjectId> used = used_;
    QList<ObjectId> ordered = orderedStackIds();
    QList<ObjectId> &src = source.section == ListSection::used ? used : ordered;
    QList<ObjectId> &dst = to.section == ListSection::used ? used : ordered;
    src.removeAt(source.index);
    // No shift is needed here, because the removal happened in the other list.
    dst.insert(std::clamp(to.index, 0, int(dst.size())), id);
    used_ = used;
    setOrderedStackIds(ordered);
}

// Works on a single section and leaves the clipboard alone; the overload taking a display row
// refreshes it afterwards.
void CopyStack::removeItem(ListSection s, int index)
{
    if (s == ListSection::used) {
        if (index < 0 || index >= used_.size())
            return;
        used_.removeAt(index);
        changed();
        return;
    }
    QList<ObjectId> ordered = orderedStackIds();
    if (index < 0 || index >= ordered.size())
        return;
    ordered.removeAt(index);
    setOrderedStackIds(ordered);
}

// Takes only copies found in owned_. The index is clamped, so a negative one inserts at the front
// and one past the end appends. The clipboard is not refreshed here.
void CopyStack::insert(const ObjectId &copy, ListSection s, int index)
{
    if (!owned_.contains(copy))
        return;
    if (s == ListSection::used) {
        used_.insert(std::clamp(index, 0, int(used_.size())), copy);
        changed();
        return;
    }
    QList<ObjectId> ordered = orderedStackIds();
    ordered.insert(std::clamp(index, 0, int(ordered.size())), copy);
    setOrderedStackIds(ordered);
}

} // namespace qv
