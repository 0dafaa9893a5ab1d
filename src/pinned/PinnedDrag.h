#pragma once

#include <QList>
#include <QMimeData>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>

class QObject;

namespace qv {

class CoreDataManager;
class ObjectId;

namespace PinnedDrag {

// What a drag of rows out of the pinned window carries: the history's one drag of
// items (ItemDragProvider) over `items`, found again in the store's view context when a
// drop asks.
std::unique_ptr<QMimeData> mimeData(CoreDataManager &store, const QList<ObjectId> &items);

// The items of a drop inside the program, only when the drag began at `ourSource` (a
// drop from another program has no source in this process) and every line of its item
// URIs (ItemDragProvider::itemsFormat) names a history item of `store`; nothing
// otherwise.
std::optional<QList<QUrl>> ownItems(const QMimeData *data, const QObject *source, const QObject *ourSource,
                                    const QUuid &store);

} // namespace PinnedDrag

} // namespace qv
