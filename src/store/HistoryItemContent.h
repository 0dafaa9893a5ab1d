#pragma once

#include "store/FetchRequest.h"
#include "store/ManagedObject.h"

#include <optional>
#include <vector>

namespace qv {

class HistoryItem;
class HistoryItemContent;

// What the store knows of a content when its save or deletion is reported to the data
// storage: enough to name and write or remove its file without touching the object.
struct ContentSnapshot {
    ObjectId objectId;
    QString persistentId;
    QString type;
    // The bytes at hand (cachingData, else publishedData); none when the content was
    // never given or read its bytes in this context.
    std::optional<QByteArray> data;
};

// Where a content's bytes live. The store keeps only the summary and the thumbnail;
// the content-file layer implements this interface and installs it with
// PersistentContainer::setContentDataStorage().
//
// A save puts new bytes where they live (writeData) before the transaction that saves the
// rows naming them, so a committed row never names bytes that were not written; when they
// cannot be written the save fails and keeps its changes for the next one.
//
// Calls come on the thread of the context that owns the content; implementations do
// slow work that need not finish before the commit (the sync copy) elsewhere and must not
// call back into that context synchronously from another thread.
class ContentDataStorage {
public:
    virtual ~ContentDataStorage() = default;
    // The bytes of `content` from wherever they live (its file); none when missing.
    virtual std::optional<QByteArray> readData(HistoryItemContent &content) = 0;
    // Whether the content's bytes can be had, without reading them.
    virtual bool hasData(const HistoryItemContent &content) = 0;
    // Before a save that inserts the content or gives it new bytes: writes content.data.
    // False, with a reason in *error (no copied text), when they could not be written.
    virtual bool writeData(const ContentSnapshot &content, QString *error) = 0;
    // After the save whose bytes writeData wrote committed.
    virtual void contentDidSave(const ContentSnapshot &) {}
    // After a save that deleted the content; also for bytes written for a change that the
    // store then refused, so that no file stays behind without a row.
    virtual void contentDidDelete(const ContentSnapshot &content) = 0;
    // The same for many at once (a deletion of many items): returns once each was told.
    virtual void contentsDidDelete(const std::vector<ContentSnapshot> &contents)
    {
        for (const ContentSnapshot &c : contents)
            contentDidDelete(c);
    }
    // New bytes were assigned to cachingData while the content had a context.
    virtual void cachingDataDidChange(HistoryItemContent &) {}
};

// One pasteboard representation of an item: `type`, inline `value` (old stores only),
// `persistentId`, `metadata` (text summary), `isMetadataFull`, `previewData`
// (thumbnail); to-one `item` (inverse HistoryItem.contents).
//
// Use: `auto *c = ctx.insert<HistoryItemContent>(); c->setType(t);
// c->setPersistentId(uuid); c->setCachingData(bytes); item->addContentsObject(c);`.
// The bytes are held in memory in cachingData (and publishedData). New bytes (setCachingData
// with a value) are a change of the content: the next save writes them through the
// installed ContentDataStorage, and only then; data() serves the cache or asks the storage
// and fills the cache, which changes nothing.
class HistoryItemContent : public ManagedObject {
public:
    static constexpr EntityKind kEntity = EntityKind::HistoryItemContent;
    enum Attribute { Type, Value, PersistentId, Metadata, IsMetadataFull, PreviewData };
    enum Relationship { Item };

    HistoryItemContent() : ManagedObject(kEntity) {}
    static FetchRequest fetchRequest() { return FetchRequest(kEntity); }

    QString type() const { return stringAt(Type); }
    void setType(const QString &v) { setString(Type, v); }
    QByteArray value() const { return bytesAt(Value); }
    void setValue(const QByteArray &v) { setBytes(Value, v); }
    QString persistentId() const { return stringAt(PersistentId); }
    void setPersistentId(const QString &v) { setString(PersistentId, v); }
    QString metadata() const { return stringAt(Metadata); }
    void setMetadata(const QString &v) { setString(Metadata, v); }
    bool isMetadataFull() const { return boolAt(IsMetadataFull); }
    void setIsMetadataFull(bool v) { setBool(IsMetadataFull, v); }
    QByteArray previewData() const { return bytesAt(PreviewData); }
    void setPreviewData(const QByteArray &v) { setBytes(PreviewData, v); }

    HistoryItem *item() const;
    void setItem(HistoryItem *item);

    // The change bit of new bytes, after the stored properties' bits.
    static constexpr int kBytesProperty = 63;

    // In-memory bytes. Assigning a value while the content has a context makes them new
    // bytes, to be written at the next save, and tells the data storage
    // (cachingDataDidChange); assigning none only forgets the cache.
    const std::optional<QByteArray> &cachingData() const { return cachingData_; }
    void setCachingData(std::optional<QByteArray> bytes);
    // Bytes read from where they live: cached, not a change.
    void fillCachingData(QByteArray bytes) { cachingData_ = std::move(bytes); }
    // New bytes that the next save writes.
    bool hasNewBytes() const { return isPropertyChanged(kBytesProperty); }
    // Bytes whose file was already written under the content's persistentId, off the GUI
    // thread (ContentFileDataStorage::prepare): held like new bytes, but the next save only
    // commits the row that names them. Nothing is derived from them here. Also for a saved
    // content that gets its late bytes this way.
    void adoptWrittenBytes(QByteArray bytes);
    bool bytesWrittenAhead() const { return writtenAhead_; }
    const std::optional<QByteArray> &publishedData() const { return publishedData_; }
    void setPublishedData(std::optional<QByteArray> bytes) { publishedData_ = std::move(bytes); }

    // The bytes: the cache when present, otherwise the installed data storage (which
    // fills the cache); none for a deleted content or one without a context.
    std::optional<QByteArray> data();
    // Whether data() would find bytes (non-empty ones in memory, inline, in the whole
    // summary of a text, or a file), without reading them; false for a deleted content or
    // one without a context.
    bool hasData() const;
    ContentSnapshot snapshot() const;

private:
    friend class ManagedObjectContext;

    std::optional<QByteArray> cachingData_;
    std::optional<QByteArray> publishedData_;
    bool writtenAhead_ = false;
};

} // namespace qv
