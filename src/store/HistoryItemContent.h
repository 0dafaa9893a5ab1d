#pragma once

#include "store/FetchRequest.h"
#include "store/ManagedObject.h"

#include <optional>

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
// Calls come on the thread of the context that owns the content (contentDidSave and
// contentDidDelete after the transaction committed); implementations do slow work
// (file writes) elsewhere and must not call back into that context synchronously from
// another thread.
class ContentDataStorage {
public:
    virtual ~ContentDataStorage() = default;
    // The bytes of `content` from wherever they live (its file); none when missing.
    virtual std::optional<QByteArray> readData(HistoryItemContent &content) = 0;
    // After a save that inserted or changed the content.
    virtual void contentDidSave(const ContentSnapshot &content) = 0;
    // After a save that deleted the content.
    virtual void contentDidDelete(const ContentSnapshot &content) = 0;
    // cachingData was assigned while the content had a context (the summary update).
    virtual void cachingDataDidChange(HistoryItemContent &) {}
};

// One pasteboard representation of an item: `type`, inline `value` (old stores only),
// `persistentId`, `metadata` (text summary), `isMetadataFull`, `previewData`
// (thumbnail); to-one `item` (inverse HistoryItem.contents).
//
// Use: `auto *c = ctx.insert<HistoryItemContent>(); c->setType(t);
// c->setPersistentId(uuid); c->setCachingData(bytes); item->addContentsObject(c);`.
// The bytes are held in memory in cachingData (and publishedData) and are written by
// the installed ContentDataStorage after each save that includes the content; data()
// serves the cache or asks the storage and fills the cache.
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

    // In-memory bytes. Assigning cachingData while the content has a context tells the
    // data storage (cachingDataDidChange).
    const std::optional<QByteArray> &cachingData() const { return cachingData_; }
    void setCachingData(std::optional<QByteArray> bytes);
    const std::optional<QByteArray> &publishedData() const { return publishedData_; }
    void setPublishedData(std::optional<QByteArray> bytes) { publishedData_ = std::move(bytes); }

    // The bytes: the cache when present, otherwise the installed data storage (which
    // fills the cache); none for a deleted content or one without a context.
    std::optional<QByteArray> data();
    ContentSnapshot snapshot() const;

private:
    std::optional<QByteArray> cachingData_;
    std::optional<QByteArray> publishedData_;
};

} // namespace qv
