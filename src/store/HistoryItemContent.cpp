/*
 * Manages a content's bytes between an in-memory cache and the data storage installed on the
 * context's container. Setters fill the cache first, then mark a change only if the content has a
 * context and is not deleted. Reads try the cache before the storage.
 */
#include "store/HistoryItemContent.h"

#include "store/HistoryItem.h"
#include "store/ManagedObjectContext.h"
#include "store/PersistentContainer.h"

namespace qv {

HistoryItem *HistoryItemContent::item() const { return static_cast<HistoryItem *>(toOneObject(Item)); }
void HistoryItemContent::setItem(HistoryItem *item) { setToOneObject(Item, item); }

void HistoryItemContent::setCachingData(std::optional<QByteArray> bytes)
{
    const bool newBytes = bytes.has_value();
    cachingData_ = std::move(bytes);
    ManagedObjectContext *ctx = managedObjectContext();
    if (!ctx || isDeleted())
        return;
    if (newBytes)
        ctx->markChanged(this, kBytesProperty);
    if (auto storage = ctx->container()->contentDataStorage())
        storage->cachingDataDidChange(*this);
}

void HistoryItemContent::adoptWrittenBytes(QByteArray bytes)
{
    cachingData_ = std::move(bytes);
    ManagedObjectContext *ctx = managedObjectContext();
    if (!ctx || isDeleted())
        return;
    writtenAhead_ = true;
    // An inserted content gets no change mark here, so this call alone does not make hasNewBytes()
    // true for it.
    if (!isInserted())
        ctx->markChanged(this, kBytesProperty);
}

bool HistoryItemContent::hasData() const
{
    ManagedObjectContext *ctx = managedObjectContext();
    if (!ctx || isDeleted())
        return false;
    // A cached but empty array does not count as data; the storage is asked instead, as in data().
    if (cachingData_ && !cachingData_->isEmpty())
        return true;
    auto storage = ctx->container()->contentDataStorage();
    return storage && storage->hasData(*this);
}

std::optional<QByteArray> HistoryItemContent::data()
{
    ManagedObjectContext *ctx = managedObjectContext();
    if (!ctx || isDeleted())
        return std::nullopt;
    if (cachingData_ && !cachingData_->isEmpty())
        return cachingData_;
    if (auto storage = ctx->container()->contentDataStorage()) {
        if (auto bytes = storage->readData(*this)) {
            // readData() gets a mutable content, so its state is checked again before caching; the
            // bytes are returned either way.
            if (managedObjectContext() && !isDeleted())
                cachingData_ = bytes;
            return bytes;
        }
    }
    // Reached when the storage is absent or finds nothing: the result is none, or an empty array
    // if one was cached.
    return cachingData_;
}

ContentSnapshot HistoryItemContent::snapshot() const
{
    ContentSnapshot s{objectId(), persistentId(), type(), std::nullopt};
    // Presence decides, not size: an empty cached array still wins over publishedData. The storage
    // is not read.
    if (cachingData_)
        s.data = cachingData_;
    else if (publishedData_)
        s.data = publishedData_;
    return s;
}

} // namespace qv
