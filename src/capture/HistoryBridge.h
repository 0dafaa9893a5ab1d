#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace qv {

class CoreDataManager;
class GroupItem;
class History;
class HistoryItem;
class HistoryItemContent;
class ManagedObjectContext;

// What capture and the plug-in pipeline use of the history layer, in one place:
// making and deleting items and contents, an item's text, its digest, the duplicate
// merge, the re-derivation after a change, and the ignore-list test. The base class
// calls the history layer (History, HistoryItems, ItemContents, DedupeKey); tests and
// the shell may override a piece. Every call runs on the GUI thread, on the view
// context of the History's store.
class HistoryBridge {
public:
    static constexpr const char kSaveReason[] = "view-context-save";

    explicit HistoryBridge(History &history);
    virtual ~HistoryBridge();
    HistoryBridge(const HistoryBridge &) = delete;
    HistoryBridge &operator=(const HistoryBridge &) = delete;

    History &history() const { return history_; }
    CoreDataManager &store() const;
    ManagedObjectContext *viewContext() const;
    // The store's clock.
    QDateTime now() const;
    // Saves the view context with "view-context-save"; false when nothing was saved.
    bool save();

    // A new content in the view context with the type and the bytes (which may be
    // missing); not yet attached to an item.
    virtual HistoryItemContent *makeContent(const QString &type, const std::optional<QByteArray> &data);
    // New bytes for an existing content (the late data of an image): cached, with a
    // thumbnail, so that the next save writes them.
    virtual void setContentData(HistoryItemContent *content, const QByteArray &data);
    // A new item with the contents, copied now by `application` (none when empty); not saved.
    virtual HistoryItem *insertNew(const QList<HistoryItemContent *> &contents, const QString &application);
    // Deletes the item with its contents, lets go of its lists, and saves.
    virtual void deleteWithContents(HistoryItem *item);
    // The item's plain text.
    virtual std::optional<QString> text(HistoryItem *item) const;

    // Whether an ignore list matches the item: the live ignore lists ("ign_" preset
    // ids, not soft-deleted) are fetched and the list-rule matcher asked for each (the
    // lists layer's rule evaluation). Without a matcher no list matches.
    virtual bool isIgnoredByList(HistoryItem *item);
    using ListMatcher = std::function<bool(GroupItem &list, HistoryItem &item)>;
    void setListMatcher(ListMatcher matcher) { listMatcher_ = std::move(matcher); }

    // The contents digest, computed without holding the GUI thread; none when no bytes
    // went into the key (such an item is never merged).
    virtual QFuture<std::optional<QString>> digestAsync(HistoryItem *item);
    // The most recently copied other item with the same digest.
    virtual HistoryItem *findSimilarItem(HistoryItem *item);
    // Folds the new copy into the older item and removes it (one save, the hooks).
    virtual void mergeDuplicate(HistoryItem *newItem, HistoryItem *older);
    // Derives digest, title and transliteration again and saves.
    virtual void update(HistoryItem *item);

    // Writes the item's first image content to a new file of its own (a random name
    // ending ".png" in the runtime folder, readable only by the user); none on failure.
    virtual std::optional<QString> saveImageToTemporaryFile(HistoryItem *item);

private:
    History &history_;
    ListMatcher listMatcher_;
};

} // namespace qv
