#pragma once

#include "store/ContentFileStorage.h"
#include "store/ObjectId.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace qv {

class ManagedObjectContext;

// An item's contents as plain values, taken on the GUI thread from the view context by
// the item's identifier, so that workers can read its content files without touching a
// stored object, and views keep no object across event-loop turns.
//
//   auto snap = ItemSnapshot::take(*store.viewContext(), id);   // GUI thread, no disk
//   QtConcurrent::run([snap = *snap] { return snap.loadText(); });
class ItemSnapshot {
public:
    struct Content {
        QString type;
        std::optional<QString> fileName;    // the content file's name
        std::optional<QByteArray> cached;   // bytes held in memory (shared, not copied)
        QString metadata;
        bool isMetadataFull = false;
        // The content's file put in step with its sync copy (ContentFileDataStorage::
        // syncData, asked for when the snapshot is taken); its file is read after that.
        QFuture<void> synced;
    };

    // None when the identifier names no live item. Asks for each content's file to be
    // synced with its sync copy.
    static std::optional<ItemSnapshot> take(ManagedObjectContext &ctx, const ObjectId &id);

    ObjectId id;
    QString persistentId;
    QString application;
    bool isFromRemoteClipboard = false;
    QList<Content> contents; // in the store's order

    // --- no disk access ---
    // The first content (content order) whose type is in the list.
    const Content *first(const QStringList &types) const;
    bool has(const QStringList &types) const { return first(types) != nullptr; }
    // The first content of the first plain-text type present (type order decides).
    const Content *textContent() const;

    // --- any thread, may read files ---
    // The content's bytes: held bytes, else its file (once synced), else its whole-text
    // summary.
    std::optional<QByteArray> data(const Content &content) const;
    std::optional<QByteArray> data(const QStringList &types) const;
    // The local file of the first content of the types, once synced; none without a
    // matching content or storage. The file need not exist.
    std::optional<QString> localFilePath(const QStringList &types) const;
    // The whole text: the text content's summary when it is the whole text, else the
    // first plain-text type whose bytes decode as UTF-8 and are not empty, else the text
    // of the item's RTF, else of its HTML.
    std::optional<QString> loadText() const;
    // The copied file's URL (none for a copy from another device).
    std::optional<QUrl> fileURL() const;
    // Every file of the copy (ItemContents::fileURLs).
    QList<QUrl> fileURLs() const;

private:
    std::optional<ContentFileStorage> files_;
};

} // namespace qv
