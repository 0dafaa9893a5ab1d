#pragma once

#include "store/ObjectId.h"
#include "viewkit/LazyMimeData.h"

#include <QList>
#include <QMimeData>
#include <QUrl>

#include <optional>

class QObject;

namespace qv {

class CoreDataManager;

// What a drag out of the pinned window carries: the items' stored formats, offered under
// their MIME names and read from the store only when the drop target asks. One item
// offers all of its formats; several offer their texts joined by line breaks, their
// files as one URI list, and for every other format the first item that has it. Beside
// them the items' object URIs, under kItemsType, for drops inside the program.
class PinnedDragMimeData : public LazyMimeData {
    Q_OBJECT
public:
    static constexpr char kItemsType[] = "application/x-com.pelmoris.quorvella.mac.items";

    PinnedDragMimeData(CoreDataManager &store, const QList<ObjectId> &items);

    const QList<ObjectId> &items() const { return items_; }

private:
    QByteArray bytesFor(const QString &mimeType) const override;

    CoreDataManager &store_;
    QList<ObjectId> items_;
};

namespace PinnedDrag {

// At most this many items travel in one drag.
constexpr int kMaxItems = 10000;

// The items of a drop inside the program, only when the drag began at `ourSource` (a
// drop from another program has no source in this process) and every line of its item
// list is the URI of a history item of `store`; nothing otherwise.
std::optional<QList<QUrl>> ownItems(const QMimeData *data, const QObject *source, const QObject *ourSource,
                                    const QUuid &store);

} // namespace PinnedDrag

} // namespace qv
