#pragma once

#include "foundation/Scheduler.h"
#include "store/ObjectId.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>

namespace qv {

class HistoryItem;
class KeyHold;
class PinnedViewModel;

// What the pinned window does with items once the user has chosen: paste them one after
// another (with their formats or as plain text, each optionally preceded by a timestamp
// line and an alias line), merge their texts into one text and copy or paste it, add
// them to a list or take them out of the current one, delete them.
//
// Paste sequences run one at a time: a sequence asked for while another runs waits for
// it, so the pastes of two sequences never interleave. Each step writes the clipboard,
// posts the paste key (into the program the user was in: the paste focus hands the
// keyboard back first) and waits once the key has been posted: 0.3 s in
// pasteOriginal, 0.1 s in pastePlainOneByOne, and until the program pasted into has read
// the paste (Clipboard::afterOwnContentRead). Settings are read again for every item.
// Items are looked up by identifier at each step; an item deleted meanwhile is skipped.
//
// Every text the window writes itself goes to the clipboard as plain text and as the
// program's own type, and the monitor takes the change up at once, so it is never stored
// as a new copy. GUI thread.
class UserActions {
public:
    static constexpr std::chrono::milliseconds kOriginalPasteWait{300};
    static constexpr std::chrono::milliseconds kPlainPasteWait{100};
    static constexpr const char kSaveReason[] = "view-context-save";

    explicit UserActions(PinnedViewModel &viewModel);
    ~UserActions();

    // Each item in order: its timestamp line ("includeTimestampInPaste"), its alias line
    // ("includeAliasInPaste"), the item itself, and a line break between items. At the end
    // the window gives the keyboard back (resignKey) or takes it again. The keys held by
    // `hold` (typed since the key that asked for the paste) are typed after the
    // sequence's first paste; a sequence that pastes nothing types them as it ends. A hold
    // that stays past the paste (the window's own keys) lets every paste of the sequence
    // past it and goes to the window as it takes the keyboard again (becomeKeyAgain).
    void pasteOriginal(const QList<ObjectId> &items, bool removeFormatting, bool resignKey,
                       std::shared_ptr<KeyHold> hold = {});
    // Each item as plain text, nothing between them.
    void pastePlainOneByOne(const QList<ObjectId> &items, bool resignKey, std::shared_ptr<KeyHold> hold = {});
    // Whether a sequence runs, and how many wait.
    bool isPasting() const { return running_.has_value(); }
    int waitingSequences() const { return int(queue_.size()); }

    // One item: copied with all its formats. Several: their texts merged with the
    // separator (the stored "clipboardSeparator" when none is given), reversed with
    // "clipboardReverse", written as plain text. Nothing to copy (no item, or no text
    // among several) leaves the clipboard alone: false.
    bool copyText(const QList<ObjectId> &items, const std::optional<QString> &separator = std::nullopt);
    // copyText, then the paste key and the keyboard given back; nothing when there was
    // nothing to copy.
    void mergedPaste(const QList<ObjectId> &items);

    // Deletes the items with their contents (the selection is cleared first), then reloads.
    void deleteItems(const QList<ObjectId> &items);
    // Takes the items out of the scope's list (nothing for the preset "all" or a smart
    // list), saves and reloads.
    void removeFromList(const QList<ObjectId> &items);
    // Adds the items to the list and saves.
    void addToList(const QList<ObjectId> &items, const ObjectId &list);
    // The settings window's lists page, ready to add a list.
    void openNewListEditor();

    // The texts joined: empty texts skipped, the separator only between texts.
    static QString mergedText(QStringList texts, const QString &separator, bool reverse);
    // How the separator menu names a separator: its localised name, or the text between
    // apostrophes.
    static QString separatorName(const QString &separator);
    // The timestamp line of an item copied at `at`: short date and time of the locale.
    static QString timestampLine(const QDateTime &at);

private:
    enum class Kind { original, plain };
    struct Sequence {
        Kind kind;
        QList<ObjectId> items;
        bool removeFormatting = false;
        bool resignKey = false;
        int index = 0;
        int phase = 0;
        std::shared_ptr<KeyHold> hold = {};
    };
    void enqueue(Sequence sequence);
    void startNext();
    void step();
    // Writes a line and pastes it; `after` runs once the wait after the paste is over.
    void pasteLine(const QString &line, std::chrono::milliseconds wait);
    void pasteItem(HistoryItem &item, bool removeFormatting, std::chrono::milliseconds wait);
    void pasteThenWait(std::chrono::milliseconds wait);
    // The hold the next paste key is posted with: the running sequence's, or one a
    // waiting sequence holds keys with.
    std::shared_ptr<KeyHold> holdForPaste();
    void finish();
    HistoryItem *item(const ObjectId &id) const;
    bool writeText(const QString &text);

    PinnedViewModel &vm_;
    std::deque<Sequence> queue_;
    std::optional<Sequence> running_;
    Scheduler::Handle wait_ = 0;
};

} // namespace qv
