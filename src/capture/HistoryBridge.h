#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace qv {

class CoreDataManager;
class GroupItem;
class HistoryItem;
class HistoryItemContent;
class ManagedObjectContext;

// What capture and the plug-in pipeline need of the history layer: creating and
// deleting items and contents, an item's text, its dedupe key, the twin lookup and
// removal of the duplicate merge, the re-derivation of an item after a change, the
// ignore-list test and History.add.
//
// The base class does each of these directly over the store's view context, as the
// least the capture needs; the history layer's own History and item operations take
// over by overriding (or by the shell handing a subclass in). Every call runs on the
// GUI thread, on the view context.
class HistoryBridge {
public:
    static constexpr const char kSaveReason[] = "view-context-save";

    explicit HistoryBridge(CoreDataManager &store);
    virtual ~HistoryBridge();
    HistoryBridge(const HistoryBridge &) = delete;
    HistoryBridge &operator=(const HistoryBridge &) = delete;

    CoreDataManager &store() const { return store_; }
    ManagedObjectContext *viewContext() const;
    QDateTime now() const;
    // Saves the view context with "view-context-save"; false when nothing was saved.
    bool save();

    // A new content in the view context with the type and the bytes (which may be
    // missing); not yet attached to an item.
    virtual HistoryItemContent *makeContent(const QString &type, const std::optional<QByteArray> &data);
    // New bytes for an existing content (the late data of an image): cached, with a new
    // thumbnail, and marked changed so that the next save writes them.
    virtual void setContentData(HistoryItemContent *content, const QByteArray &data);
    // A new item with the contents, copied now by `application` (none when empty); not saved.
    virtual HistoryItem *insertNew(const QList<HistoryItemContent *> &contents, const QString &application);
    // Deletes the item with its contents, lets go of its lists, and saves.
    virtual void deleteWithContents(HistoryItem *item);
    // The item's plain text: the first text type whose bytes are valid UTF-8.
    virtual std::optional<QString> text(HistoryItem *item) const;
    // Whether an ignore list matches the item. Fetches the live ignore lists ("ign_"
    // preset ids, not soft-deleted) and asks the list-rule matcher; without a matcher
    // no list matches.
    virtual bool isIgnoredByList(HistoryItem *item);
    using ListMatcher = std::function<bool(GroupItem &list, HistoryItem &item)>;
    void setListMatcher(ListMatcher matcher) { listMatcher_ = std::move(matcher); }

    // The text whose MD5 is the item's contents digest. Built on the GUI thread from
    // the contents' bytes; the caller hashes it elsewhere.
    virtual QByteArray dedupeKey(HistoryItem *item) const;
    // The most recently copied other item with the same digest.
    virtual HistoryItem *findSimilarItem(HistoryItem *item);
    // History.remove: deletes the item and its contents, saves, runs the removal hooks.
    virtual void remove(HistoryItem *item);
    // History.notifyItemReplaced.
    virtual void notifyItemReplaced(const QString &removedId, const QString &keptId);
    // HistoryItem.update: derives digest and title from the contents again and saves.
    virtual void update(HistoryItem *item);

    // History.add, the new-copy hook: saves and hands the items to the pipeline.
    virtual void add(const QList<HistoryItem *> &items);
    void setPipeline(std::function<void(const QList<HistoryItem *> &)> pipeline) { pipeline_ = std::move(pipeline); }

    // Writes the item's first image content to a new file of its own (a random name
    // ending ".png" in the runtime folder, readable only by the user); none on failure.
    virtual std::optional<QString> saveImageToTemporaryFile(HistoryItem *item);

    std::vector<std::function<void()>> onItemRemovedHooks;
    std::vector<std::function<void(const QString &, const QString &)>> onItemReplacedHooks;

private:
    CoreDataManager &store_;
    ListMatcher listMatcher_;
    std::function<void(const QList<HistoryItem *> &)> pipeline_;
};

} // namespace qv
