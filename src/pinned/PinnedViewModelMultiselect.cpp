// The pinned window's selection: plain, Ctrl and Shift clicks, the items an action takes,
// and the keyboard's paste, edit, preview and delete of the selection.
#include "pinned/PinnedViewModel.h"

#include "capture/Clipboard.h"
#include "capture/OutputFormatterUtils.h"
#include "foundation/AULog.h"
#include "foundation/Defaults.h"
#include "foundation/Trace.h"
#include "history/ItemContents.h"
#include "pinned/PinnedSettings.h"
#include "pinned/UserActions.h"
#include "platform/KeyHold.h"
#include "store/CoreDataManager.h"
#include "store/HistoryItem.h"
#include "store/ManagedObjectContext.h"

#include <algorithm>

namespace qv {

// Records the anchor and the end of a Shift run both as positions and as the identifiers found
// there, so that they can be found again when the rows change. A position outside the displayed
// rows is kept as given but gets a null identifier: with 5 rows, anchor 5 is stored with no item.
void PinnedViewModel::setAnchor(int index, int lastClose)
{
    const PinnedRows rows = displayedItems();
    anchorIndex_ = index;
    anchorId_ = index >= 0 && index < rows->size() ? rows->idAt(index) : ObjectId();
    lastCloseIndex_ = lastClose;
    lastCloseId_ = lastClose >= 0 && lastClose < rows->size() ? rows->idAt(lastClose) : ObjectId();
}

// The anchors are reset even when nothing was selected, since a Ctrl-click that empties the
// selection still leaves an anchor behind. The signal goes out only when items were dropped.
void PinnedViewModel::clearSelection()
{
    const bool had = !selection_.isEmpty();
    selection_.clear();
    setAnchor(kNoIndex, kNoIndex);
    if (had)
        emit selectionChanged();
}

void PinnedViewModel::deselect(const QList<ObjectId> &items)
{
    bool changed = false;
    // The removal stands before the || so that it runs for each item; the other way round, the
    // first hit would stop the later removals. The whole batch sends at most one signal.
    for (const ObjectId &id : items)
        changed = selection_.remove(id) || changed;
    if (changed)
        emit selectionChanged();
}

void PinnedViewModel::insertIntoSelection(const ObjectId &id)
{
    if (!id.isNull() && !selection_.contains(id)) {
        selection_.insert(id);
        emit selectionChanged();
    }
}

void PinnedViewModel::removeFromSelection(const ObjectId &id)
{
    if (selection_.remove(id))
        emit selectionChanged();
}

void PinnedViewModel::onTap(const ObjectId &item, int row, Qt::KeyboardModifiers modifiers)
{
    const PinnedRows rows = displayedItems();
    const int n = rows->size();
    if (modifiers & Qt::ControlModifier) {
        if (selection_.contains(item)) {
            removeFromSelection(item);
            // The anchor moves past the removed row: after Ctrl takes out row 4, a Shift-click on
            // row 8 selects rows 5 to 8 and leaves row 4 out.
            setAnchor(row + 1, kNoIndex);
        } else {
            insertIntoSelection(item);
            setAnchor(row, kNoIndex);
        }
        return;
    }
    if (!(modifiers & Qt::ShiftModifier)) {
        // A plain click on the only selected item clears the selection; with several selected, it
        // reduces them to the clicked one.
        if (selection_.size() == 1 && selection_.contains(item)) {
            clearSelection();
        } else {
            selection_ = {item};
            setAnchor(row, kNoIndex);
            emit selectionChanged();
        }
        printTrace(QStringLiteral("onTaped ") + QString::number(item.rowId()));
        return;
    }
    const int a = anchorIndex_;
    // Without an anchor there is no run to span, so the item joins the selection and becomes the
    // anchor of the next Shift-click.
    if (a == kNoIndex) {
        insertIntoSelection(item);
        setAnchor(row, kNoIndex);
        return;
    }
    // The previous run is taken out before the new one goes in, which lets a run shrink. With
    // anchor 3 and end 7, a Shift-click on row 5 removes rows 3 to 7 and then inserts 3 to 5.
    // Items selected outside the old run stay.
    if (lastCloseIndex_ != kNoIndex) {
        const int c = lastCloseIndex_;
        // A range lying past the end of a list that has since become shorter is empty.
        for (int i = std::max(0, std::min(a, c)); i <= std::min(n - 1, std::max(a, c)); ++i)
            removeFromSelection(rows->idAt(i));
    }
    for (int i = std::max(0, std::min(a, row)); i <= std::min(n - 1, std::max(a, row)); ++i)
        insertIntoSelection(rows->idAt(i));
    // Only the end of the run is written here; going through setAnchor would move the anchor too,
    // and the next Shift-click has to span from the same one.
    lastCloseIndex_ = row;
    lastCloseId_ = row >= 0 && row < n ? rows->idAt(row) : ObjectId();
}

void PinnedViewModel::moveSelection(int step, bool extend)
{
    const PinnedRows rows = displayedItems();
    const int n = rows->size();
    if (n == 0)
        return;
    // The row the keys or clicks last reached: the end of a Shift run, else the anchor
    // while it still holds a selected item.
    int from = lastCloseIndex_ != kNoIndex ? lastCloseIndex_ : anchorIndex_;
    // A start row past the end, or one whose item is no longer selected, is dropped, and the move
    // begins at an edge of the list. This is also what happens after a Ctrl-click removal when the
    // row below is not selected.
    if (from >= n || (from >= 0 && !selection_.contains(rows->idAt(from))))
        from = kNoIndex;
    // The clamp stops at the edges without wrapping: with 10 rows, ↓ on row 9 stays on row 9.
    const int row = from == kNoIndex ? (step > 0 ? 0 : n - 1) : std::clamp(from + step, 0, n - 1);
    const ObjectId item = rows->idAt(row);
    // Extending reuses the Shift-click: with anchor 3 and end 6, ↑ reaches row 5 and the run
    // becomes 3 to 5. Without a valid start row, an extending key selects a single row.
    if (extend && from != kNoIndex) {
        onTap(item, row, Qt::ShiftModifier);
    } else {
        selection_ = {item};
        setAnchor(row, kNoIndex);
        emit selectionChanged();
    }
    emit rowReached(row);
}

void PinnedViewModel::backgroundTap()
{
    // The mark set by a row's click works once: it is used up here, and the next background tap
    // clears the selection.
    if (ignoreNextBackgroundTapClear_) {
        ignoreNextBackgroundTapClear_ = false;
        return;
    }
    clearSelection();
}

void PinnedViewModel::paste(const ObjectId &item)
{
    printTrace(QStringLiteral("paste"));
    const bool removeFormatting = OutputFormatterUtils::flag(QString::fromLatin1(OutputFormatterUtils::kOutputPreview), defaults());
    // When the window is to stay in front, it remains shown during the paste; otherwise it is
    // hidden before the paste is requested. Neither path changes the selection or holds typed
    // keys.
    if (Defaults::pinAlwaysFront.value(defaults())) {
        actions_->pasteOriginal({item}, removeFormatting, true);
        return;
    }
    if (orderOut)
        orderOut();
    actions_->pasteOriginal({item}, removeFormatting, false);
}

QList<ObjectId> PinnedViewModel::targetItems(const ObjectId &item) const
{
    // An action on an unselected row leaves the selection alone and applies to that row only.
    if (selection_.contains(item))
        return selectedItemsByDate();
    return {item};
}

QList<ObjectId> PinnedViewModel::selectedItemsByDate() const
{
    struct Dated {
        ObjectId id;
        QDateTime at;
    };
    std::vector<Dated> dated;
    ManagedObjectContext *ctx = s_.store.viewContext();
    for (const ObjectId &id : selection_) {
        // Selected items that the store no longer has, or has marked deleted, are skipped, so the
        // result can be shorter than the selection, or empty.
        HistoryItem *item = ctx ? ctx->existing<HistoryItem>(id) : nullptr;
        if (item && !item->isDeleted())
            dated.push_back({id, item->lastCopiedAt()});
    }
    // Newest first; an item without a date last; equal dates by the later row first.
    std::sort(dated.begin(), dated.end(), [](const Dated &a, const Dated &b) {
        if (a.at.isValid() != b.at.isValid())
            return a.at.isValid();
        if (a.at != b.at)
            return a.at > b.at;
        // The set has no stable order of its own, so this last comparison keeps the result the
        // same from call to call.
        return a.id.rowId() > b.id.rowId();
    });
    QList<ObjectId> out;
    for (const Dated &d : dated)
        out << d.id;
    return out;
}

void PinnedViewModel::pasteOriginal()
{
    AULog::log(__FILE__, "pasteOriginal()", LogLevel::node);
    actions_->pasteOriginal(selectedItemsByDate(), false, false, holdTypedKeys());
}

void PinnedViewModel::pasteAsPlain()
{
    AULog::log(__FILE__, "pasteAsPlain()", LogLevel::node);
    actions_->pastePlainOneByOne(selectedItemsByDate(), false, holdTypedKeys());
}

// Returns null without a clipboard or when the clipboard gives no hold; the callers pass that on
// as a paste without held keys.
std::shared_ptr<KeyHold> PinnedViewModel::holdTypedKeys()
{
    std::shared_ptr<KeyHold> hold = s_.clipboard ? s_.clipboard->holdKeys() : nullptr;
    // The window stays key through its paste: what is typed meanwhile is its own, handled
    // in order once the paste is over, never typed into the program pasted into.
    if (hold)
        hold->staysPastPaste = true;
    return hold;
}

void PinnedViewModel::pasteForIndex(int offset)
{
    AULog::log(__FILE__, "pasteForIndex(_:)", LogLevel::node);
    // Labels count from firstIndex_: the key 3 gives offset 2, which is row 22 when firstIndex_ is
    // 20. The range check comes before the hold, so a label without a row holds no keys.
    const int row = offset + firstIndex_;
    const PinnedRows rows = displayedItems();
    if (row < 0 || row >= rows->size())
        return;
    actions_->pasteOriginal({rows->idAt(row)}, false, false, holdTypedKeys());
}

void PinnedViewModel::edit()
{
    AULog::log(__FILE__, "edit()", LogLevel::node);
    const QList<ObjectId> items = selectedItemsByDate();
    // The editor opens only for exactly one selected item that still exists and has text.
    if (items.size() != 1)
        return;
    ManagedObjectContext *ctx = s_.store.viewContext();
    HistoryItem *item = ctx ? ctx->existing<HistoryItem>(items.first()) : nullptr;
    if (!item || ItemContents::text(*item).value_or(QString()).isEmpty())
        return;
    setEditingId(items.first());
}

void PinnedViewModel::preview()
{
    AULog::log(__FILE__, "preview()", LogLevel::node);
    const QList<ObjectId> items = selectedItemsByDate();
    if (items.size() == 1)
        switchPreview(items.first());
}

// Asking for the item already previewed closes the preview; any other item replaces it.
void PinnedViewModel::switchPreview(const ObjectId &item)
{
    setPreviewId(previewId_ == item ? ObjectId() : item);
}

void PinnedViewModel::toggleEdit()
{
    // Closing comes first and does not look at the selection, so an open editor can be closed
    // whatever is selected.
    if (!editingId_.isNull())
        setEditingId({});
    else
        edit();
}

void PinnedViewModel::togglePreview()
{
    // A preview left open on another row than the one just clicked moves to the clicked
    // row at once, instead of closing first and needing a second press.
    const QList<ObjectId> items = selectedItemsByDate();
    if (!previewId_.isNull() && items.size() == 1 && items.first() != previewId_) {
        setPreviewId(items.first());
        return;
    }
    // An open preview also closes when no item or several items are selected.
    if (!previewId_.isNull())
        setPreviewId({});
    else
        preview();
}

// Only the request is made here; selection_ is not changed by this method.
void PinnedViewModel::deleteItems()
{
    AULog::log(__FILE__, "deleteItems()", LogLevel::node);
    actions_->deleteItems(selectedItemsByDate());
}

} // namespace qv
