/*
 * Carries out copy, paste, list and delete requests on items named by identifier. Paste requests
 * become sequences in a queue: startNext moves one into running_, step does one paste and returns,
 * and pasteThenWait calls step again once the pause and the read are both over, until finish
 * reports the end and starts the next. The position lives in the sequence's index and phase, so
 * each call of step resumes where the last one stopped. Copying, merging and list changes run at
 * once, outside the queue.
 */
#include "pinned/UserActions.h"

#include "capture/Clipboard.h"
#include "foundation/AULog.h"
#include "foundation/Defaults.h"
#include "foundation/Localization.h"
#include "history/HistoryItems.h"
#include "history/ItemContents.h"
#include "history/PasteboardType.h"
#include "pinned/PinnedViewModel.h"
#include "platform/KeyHold.h"
#include "platform/Pasteboard.h"
#include "store/CoreDataManager.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/ManagedObjectContext.h"

#include <QLocale>
#include <QPointer>

#include <algorithm>

namespace qv {

UserActions::UserActions(PinnedViewModel &viewModel) : vm_(viewModel) {}

UserActions::~UserActions()
{
    // A pause still pending would call back into this object, so it is cancelled. This uses vm_,
    // so the view model's scheduler must still exist here.
    if (wait_)
        vm_.scheduler().cancel(wait_);
}

// Gives null when there is no context, the identifier finds nothing, or the object is marked
// deleted in the context. Callers treat all three as an item to skip.
HistoryItem *UserActions::item(const ObjectId &id) const
{
    ManagedObjectContext *ctx = vm_.services().store.viewContext();
    HistoryItem *i = ctx ? ctx->existing<HistoryItem>(id) : nullptr;
    return i && !i->isDeleted() ? i : nullptr;
}

QString UserActions::timestampLine(const QDateTime &at)
{
    const QLocale locale;
    const QDateTime local = at.toLocalTime();
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(local.time(), QLocale::ShortFormat) + QLatin1Char('\n');
}

// Works on its own copy of the list, so reversing doesn't touch the caller's. For example "a", "",
// "b" with separator ", " and reverse gives "b, a".
QString UserActions::mergedText(QStringList texts, const QString &separator, bool reverse)
{
    if (reverse)
        std::reverse(texts.begin(), texts.end());
    QString result;
    for (const QString &t : texts) {
        if (t.isEmpty())
            continue;
        // Tests the result rather than the position, so empty texts at the start don't leave a
        // leading separator.
        if (!result.isEmpty())
            result += separator;
        result += t;
    }
    return result;
}

QString UserActions::separatorName(const QString &separator)
{
    if (separator.isEmpty())
        return Localization::localized(QStringLiteral("separator_none"));
    if (separator == QLatin1String("\n"))
        return Localization::localized(QStringLiteral("separator_return"));
    if (separator == QLatin1String("\t"))
        return Localization::localized(QStringLiteral("separator_tab"));
    return QLatin1Char('\'') + separator + QLatin1Char('\'');
}

// Returns false only when there is no clipboard service; step's line pastes end their sequence on
// that.
bool UserActions::writeText(const QString &text)
{
    Clipboard *clipboard = vm_.services().clipboard;
    if (!clipboard)
        return false;
    const QByteArray bytes = text.toUtf8();
    clipboard->writeText(bytes);
    return true;
}

bool UserActions::copyText(const QList<ObjectId> &ids, const std::optional<QString> &separator)
{
    Clipboard *clipboard = vm_.services().clipboard;
    if (!clipboard)
        return false;
    QList<HistoryItem *> items;
    for (const ObjectId &id : ids)
        if (HistoryItem *i = item(id))
            items << i;
    // Identifiers that no longer resolve are dropped before the count, so three identifiers with
    // one live item take the single-item path and keep its formats.
    if (items.isEmpty())
        return false;
    const UserDefaults &d = vm_.defaults();
    if (items.size() == 1) {
        // enabledFormatters is an optional callback; unset, it means an empty list of formatters.
        const QStringList formats = vm_.services().enabledFormatters ? vm_.services().enabledFormatters() : QStringList();
        const bool moveToTop = Defaults::quickMenuMoveToTop.value(d);
        clipboard->copy(items.first(), false, formats, moveToTop);
        if (moveToTop)
            vm_.itemCopied(items.first()->objectId());
        emit vm_.pasted();
        return true;
    }
    QStringList texts;
    // An item without text adds an empty string, which mergedText leaves out along with its
    // separator.
    for (HistoryItem *i : items)
        texts << ItemContents::text(*i).value_or(QString());
    const QString merged =
        mergedText(texts, separator.value_or(Defaults::clipboardSeparator.value(d)), Defaults::clipboardReverse.value(d));
    // No text among them: the clipboard keeps what it holds.
    if (merged.isEmpty())
        return false;
    writeText(merged);
    emit vm_.pasted();
    return true;
}

void UserActions::mergedPaste(const QList<ObjectId> &items)
{
    if (!copyText(items))
        return;
    // The clipboard needs no null check here, because copyText returns true only when there is
    // one.
    vm_.services().clipboard->paste();
    if (vm_.resignKey)
        vm_.resignKey();
}

void UserActions::deleteItems(const QList<ObjectId> &ids)
{
    vm_.clearSelection();
    int deleted = 0;
    for (const ObjectId &id : ids) {
        if (HistoryItem *i = item(id)) {
            HistoryItems::removeWithoutSave(*i);
            ++deleted;
        }
    }
    // One save covers the whole batch and is left out when nothing was found; the reload happens
    // either way.
    if (deleted > 0)
        vm_.services().store.saveViewContext(QLatin1String(kSaveReason));
    vm_.reload();
}

void UserActions::removeFromList(const QList<ObjectId> &ids)
{
    const PinnedListInfo info = vm_.scopeList();
    // Checked before the store is touched: without a valid, ordinary scope there is no list object
    // to take items from.
    if (!info.isValid() || info.isAll() || info.isSmartList)
        return;
    ManagedObjectContext *ctx = vm_.services().store.viewContext();
    GroupItem *list = ctx ? ctx->existing<GroupItem>(info.id) : nullptr;
    if (!list)
        return;
    for (const ObjectId &id : ids) {
        if (HistoryItem *i = item(id))
            list->removeItemsObject(i);
    }
    vm_.deselect(ids);
    vm_.services().store.saveViewContext(QLatin1String(kSaveReason));
    vm_.reload();
}

void UserActions::addToList(const QList<ObjectId> &ids, const ObjectId &listId)
{
    ManagedObjectContext *ctx = vm_.services().store.viewContext();
    GroupItem *list = ctx ? ctx->existing<GroupItem>(listId) : nullptr;
    if (!list)
        return;
    for (const ObjectId &id : ids)
        if (HistoryItem *i = item(id))
            list->addItemsObject(i);
    vm_.services().store.saveViewContext(QLatin1String(kSaveReason));
}

void UserActions::openNewListEditor()
{
    if (vm_.services().openSettings)
        vm_.services().openSettings(QStringLiteral("lists?action=add"));
}

// --- paste sequences ---

void UserActions::pasteOriginal(const QList<ObjectId> &items, bool removeFormatting, bool resignKey,
                                std::shared_ptr<KeyHold> hold)
{
    AULog::log(__FILE__, "pasteOriginal(_:removeFormatting:resignKey:)", LogLevel::info, "items.count", items.size());
    enqueue(Sequence{Kind::original, items, removeFormatting, resignKey, 0, 0, std::move(hold)});
}

void UserActions::pastePlainOneByOne(const QList<ObjectId> &items, bool resignKey, std::shared_ptr<KeyHold> hold)
{
    enqueue(Sequence{Kind::plain, items, true, resignKey, 0, 0, std::move(hold)});
}

// With nothing running, the sequence starts inside this call, so its first paste is asked for
// before the caller gets control back.
void UserActions::enqueue(Sequence sequence)
{
    queue_.push_back(std::move(sequence));
    if (!running_)
        startNext();
}

void UserActions::startNext()
{
    if (queue_.empty()) {
        running_.reset();
        return;
    }
    // The sequence must be in running_ before step is called, since step, holdForPaste and finish
    // all read it there.
    running_ = std::move(queue_.front());
    queue_.pop_front();
    step();
}

// Runs until one paste has been started, then returns; phases with nothing to paste fall through
// to the next one in the same call. An empty sequence, or one whose items are all gone, goes
// straight to finish.
void UserActions::step()
{
    if (!running_)
        return;
    Sequence &s = *running_;
    const UserDefaults &d = vm_.defaults();
    while (s.index < s.items.size()) {
        HistoryItem *current = item(s.items[s.index]);
        const bool last = s.index == s.items.size() - 1;
        if (s.kind == Kind::plain) {
            // Moved on before the paste, so the next call of step starts with the following item.
            ++s.index;
            if (current) {
                pasteItem(*current, true, kPlainPasteWait);
                return;
            }
            continue;
        }
        // The phases of an item are 0 timestamp, 1 alias, 2 the item, 3 line break and move to the
        // next item. With both settings off, items A and B give three pastes: A, a line break, B.
        const int phase = s.phase++;
        switch (phase) {
        case 0:
            if (current && Defaults::includeTimestampInPaste.value(d) && current->lastCopiedAt().isValid()) {
                pasteLine(timestampLine(current->lastCopiedAt()), kOriginalPasteWait);
                return;
            }
            break;
        case 1:
            if (current && Defaults::includeAliasInPaste.value(d) && !current->alias().isEmpty()) {
                pasteLine(current->alias() + QLatin1Char('\n'), kOriginalPasteWait);
                return;
            }
            break;
        case 2:
            if (current) {
                pasteItem(*current, s.removeFormatting, kOriginalPasteWait);
                return;
            }
            break;
        default:
            s.phase = 0;
            ++s.index;
            // `last` was worked out before the index moved, so it still speaks of the item just
            // done; the final item gets no line break after it.
            if (!last && current) {
                pasteLine(QStringLiteral("\n"), kOriginalPasteWait);
                return;
            }
            break;
        }
    }
    finish();
}

void UserActions::pasteLine(const QString &line, std::chrono::milliseconds wait)
{
    // Without a clipboard no later step could paste either, so the whole sequence ends and its
    // hold is dealt with in finish.
    if (!writeText(line)) {
        finish();
        return;
    }
    pasteThenWait(wait);
}

void UserActions::pasteItem(HistoryItem &item, bool removeFormatting, std::chrono::milliseconds wait)
{
    Clipboard *clipboard = vm_.services().clipboard;
    if (!clipboard) {
        finish();
        return;
    }
    const QStringList formats = vm_.services().enabledFormatters ? vm_.services().enabledFormatters() : QStringList();
    const bool moveToTop = Defaults::quickMenuMoveToTop.value(vm_.defaults());
    clipboard->copy(&item, removeFormatting, formats, moveToTop);
    // The view model is told of the copy only when the setting moves the item to the top, as in
    // copyText.
    if (moveToTop)
        vm_.itemCopied(item.objectId());
    pasteThenWait(wait);
}

// Picks the hold for one paste, in order: the running sequence's own, then the first waiting one
// that still holds keys, else none.
std::shared_ptr<KeyHold> UserActions::holdForPaste()
{
    if (!running_)
        return nullptr;
    // A hold that stays past the pastes goes on to the sequence's end (the window takes its
    // keys back then); one that does not ends with the first paste, its keys typed after it.
    if (running_->hold && !running_->hold->staysPastPaste)
        return std::exchange(running_->hold, {});
    if (running_->hold && running_->hold->holding())
        return running_->hold;
    // A sequence that waits holds the keys typed since its key, for this window: this
    // paste's key goes past its hold too, or the hold would take it.
    for (const Sequence &waiting : queue_)
        if (waiting.hold && waiting.hold->staysPastPaste && waiting.hold->holding())
            return waiting.hold;
    return nullptr;
}

// The hold is chosen before the paste is posted, and the pause starts only in the callback, after
// the posting attempt. Both the timer and the read report call `next`; the first lowers the count
// from 2 to 1, the second to 0 and runs step once.
void UserActions::pasteThenWait(std::chrono::milliseconds wait)
{
    emit vm_.pasted();
    QPointer<PinnedViewModel> owner(&vm_);
    std::shared_ptr<KeyHold> hold = holdForPaste();
    vm_.services().clipboard->paste(0, [this, owner, wait](bool posted) {
        if (!owner)
            return;
        // The next write waits out the pause and until the program pasted into has read
        // this one, whichever ends last: a slow program that asks only later would be
        // given the next item, or nothing.
        auto left = std::make_shared<int>(2);
        const auto next = [this, owner, left] {
            if (owner && --*left == 0)
                step();
        };
        wait_ = vm_.scheduler().schedule(wait, [this, next] {
            // The timer has fired, so its handle is cleared and the destructor won't cancel it.
            wait_ = 0;
            next();
        });
        Clipboard *clipboard = vm_.services().clipboard;
        clipboard->afterOwnContentRead(posted ? clipboard->pasteboard().changeCount() : -1, Clipboard::kPasteReadLimit,
                                       vm_.scheduler(), [next](Clipboard::PasteRead) { next(); });
    }, std::move(hold));
}

// Ends the running sequence, whether it is complete or was cut short by a missing clipboard. The
// hold and the resign flag are taken out first, because the reset destroys the sequence.
void UserActions::finish()
{
    if (!running_)
        return;
    const bool resign = running_->resignKey;
    std::shared_ptr<KeyHold> hold = std::move(running_->hold);
    // Cleared before the callbacks below, so isPasting() is already false when they run.
    running_.reset();
    // Another sequence waits (a click asked for it meanwhile): the keys held for the window
    // wait on through its pastes, for the window at its end.
    if (hold && hold->staysPastPaste && hold->holding() && !queue_.empty() && !queue_.front().hold)
        queue_.front().hold = std::move(hold);
    // A hold still here is let go before the keyboard is given back, or handed to becomeKeyAgain,
    // which gets an empty pointer if the next sequence took it. With no such callback it is let
    // go, so its keys don't stay held.
    if (resign) {
        if (hold)
            hold->letGo();
        if (vm_.resignKey)
            vm_.resignKey();
    } else if (vm_.becomeKeyAgain) {
        vm_.becomeKeyAgain(std::move(hold));
    } else if (hold) {
        hold->letGo();
    }
    startNext();
}

} // namespace qv
