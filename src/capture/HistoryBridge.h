#pragma once

#include "foundation/WorkerShutdown.h"
#include "platform/PasteboardContent.h"
#include "store/ContentFileDataStorage.h"
#include "store/ObjectId.h"

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QString>

#include <functional>
#include <optional>

namespace qv {

class CoreDataManager;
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
    // A copy made ready on a worker of the content files: its representations (summaries
    // and thumbnails made, then files written), in their order, and whether an ignore list
    // matches the item they make, judged there as isIgnoredByList() judges an item, in a
    // background context over an item of its own that is never saved, and its digest.
    // The same copy as an older item's (the duplicate merge's twin, History::findSimilarItem)
    // is counted there as another copy of that item (History::countCopy, saved at once):
    // no item is made of it and none of its files is written. A copy to be kept has its
    // files written last. makeContent(prepared) then makes each content without touching
    // the bytes, and discard() drops the files of those that never became part of a saved
    // item.
    struct PreparedCopy {
        QList<ContentFileDataStorage::PreparedContent> contents;
        bool ignored = false;
        // The contents digest of the item (DedupeKey::digest; empty: none), so that the
        // item carries it from the start.
        QString digest;
        // The older item the copy was counted into; none: the copy is an item of its own.
        ObjectId countedInto;
        QString replacedId; // the persistentId the copy would have had
        // Its owner gave it up (the program quits) before its files were all written: it
        // makes no item, and the files that were written are gone.
        bool abandoned = false;
    };
    // Up to this many contents, each file is flushed on its own: one flush of the whole
    // file system would also wait for what other programs are writing. A copy of more
    // (a file list's files) is made durable in one step: on a busy disk each flush waits
    // its turn.
    static constexpr qsizetype kFlushedOneByOne = 16;
    // `contents` is called on the worker; they make one item, copied by `application` at
    // `copiedAt`. `stop` is asked between files (every few dozen) and during their flush:
    // once it says so, the copy is abandoned, and the files it wrote are removed for at most
    // kGiveUpRemovals (ContentFileDataStorage::giveUp).
    static constexpr std::chrono::milliseconds kGiveUpRemovals{200};
    QFuture<PreparedCopy> prepareCopy(std::function<QList<PasteboardContent>()> contents, const QString &application,
                                      const QDateTime &copiedAt, WorkerShutdown::StopRequested stop = {});
    // The older item a copy was counted into (PreparedCopy::countedInto), as the worker
    // saved it; none when it is gone meanwhile (a clear). It goes through the new-copy hooks
    // as that copy, but nothing of it is new to the plug-in pipeline: isCountedCopy() says
    // so until forgetCounted().
    HistoryItem *takeInCounted(const PreparedCopy &copy);
    bool isCountedCopy(const ObjectId &id) const { return counted_.contains(id); }
    void forgetCounted(const ObjectId &id) { counted_.remove(id); }
    HistoryItemContent *makeContent(const ContentFileDataStorage::PreparedContent &prepared);
    void discard(const QList<ContentFileDataStorage::PreparedContent> &prepared);
    // The late bytes of images made ready the same way, each under the persistentId beside
    // it (an existing content's; empty: a new one), with the small thumbnail
    // setContentData() falls back on when the usual one cannot be made; adoptPrepared()
    // then gives one of them to its existing content, as setContentData() would have.
    QFuture<QList<ContentFileDataStorage::PreparedContent>> prepareLateContents(const QList<PasteboardContent> &contents,
                                                                                const QStringList &persistentIds);
    void adoptPrepared(HistoryItemContent *content, const ContentFileDataStorage::PreparedContent &prepared);
    // New bytes for an existing content (the late data of an image): cached, with a
    // thumbnail, so that the next save writes them.
    virtual void setContentData(HistoryItemContent *content, const QByteArray &data);
    // A new item with the contents, copied now by `application` (none when empty); not saved.
    virtual HistoryItem *insertNew(const QList<HistoryItemContent *> &contents, const QString &application);
    // Deletes the item with its contents, lets go of its lists, and saves.
    virtual void deleteWithContents(HistoryItem *item);
    // The item's plain text.
    virtual std::optional<QString> text(HistoryItem *item) const;
    // The same as UTF-8, from the bytes as they are (ItemContents::textUtf8).
    virtual std::optional<QByteArray> textUtf8(HistoryItem *item) const;
    // Its text, else the text of its RTF or HTML (ItemText::plainText).
    virtual std::optional<QString> plainText(HistoryItem *item) const;

    // Whether one of the live ignore lists matches the item (their rules evaluated in
    // memory; a failed fetch counts as no lists).
    virtual bool isIgnoredByList(HistoryItem *item);

    // The contents digest, computed without holding the GUI thread; none when no bytes
    // went into the key (such an item is never merged).
    virtual QFuture<std::optional<QString>> digestAsync(HistoryItem *item);
    // The most recently copied other item with the same digest.
    virtual HistoryItem *findSimilarItem(HistoryItem *item);
    // Folds the new copy into the older item and removes it (History::mergeDuplicate);
    // false when the older item was deleted meanwhile and the new copy stays as itself.
    virtual bool mergeDuplicate(HistoryItem *newItem, HistoryItem *older);
    // Derives digest, title and transliteration again and saves.
    virtual void update(HistoryItem *item);

    // Writes the item's first image content to a private temporary file; its path, or
    // none on failure.
    virtual std::optional<QString> saveImageToTemporaryFile(HistoryItem *item);

private:
    History &history_;
    QSet<ObjectId> counted_;
};

} // namespace qv
