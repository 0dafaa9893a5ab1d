/*
 * Shows the copy stack's display list to a view without keeping rows of its own: counts,
 * identifiers and used flags are read from the stack at each call. Only the cards are cached, by
 * identifier text; they are built when first asked for, dropped when their copy is edited and
 * pruned when the lists change. The stack is held by reference and must outlive the model's use.
 */
#include "copystack/CopyStackListModel.h"

#include "copystack/CopyStack.h"
#include "history/ItemPasteboard.h"
#include "history/PasteboardType.h"
#include "platform/MimeTypeMapping.h"
#include "store/HistoryItem.h"

#include <QMimeData>
#include <QPointer>

namespace qv {

QString CopyStackListModel::payloadMimeType()
{
    return MimeTypeMapping::mimeForType(PasteboardType::pasteStack.rawValue());
}

CopyStackListModel::CopyStackListModel(CopyStack &stack, QObject *parent) : QAbstractListModel(parent), stack_(stack)
{
    connect(&stack_, &CopyStack::listsChanged, this, [this] {
        beginResetModel();
        // The cards of copies that are gone go with them.
        QSet<QString> live;
        for (int d = 0; d < stack_.displayCount(); ++d)
            live.insert(stack_.displayId(d).toString());
        // erase returns the next iterator; stepping on from an erased one would be invalid.
        for (auto it = cards_.begin(); it != cards_.end();)
            it = live.contains(it.key()) ? std::next(it) : cards_.erase(it);
        endResetModel();
    });
    connect(&stack_, &CopyStack::itemChanged, this, [this](const ObjectId &copy) {
        // The old card goes before dataChanged, since a view may read the row again during the
        // signal and would get the stale card.
        cards_.remove(copy.toString());
        for (int d = 0; d < stack_.displayCount(); ++d)
            if (stack_.displayId(d) == copy)
                emit dataChanged(index(d), index(d));
    });
}

int CopyStackListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : stack_.displayCount();
}

Qt::ItemFlags CopyStackListModel::flags(const QModelIndex &index) const
{
    return QAbstractListModel::flags(index) | Qt::ItemIsDragEnabled;
}

QVariant CopyStackListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= stack_.displayCount())
        return {};
    const ObjectId id = stack_.displayId(index.row());
    switch (role) {
    case IdRole: return QVariant::fromValue(id);
    // Used copies come first: with 2 used and 3 pending, rows 0 and 1 are used and rows 2 to 4 are
    // not.
    case UsedRole: return index.row() < stack_.usedCount();
    case CardRole: {
        const QString key = id.toString();
        if (auto it = cards_.constFind(key); it != cards_.cend())
            return QVariant::fromValue(*it);
        HistoryItem *item = stack_.item(id);
        // The empty card is not cached, so a later call looks the copy up again.
        if (!item)
            return QVariant::fromValue(HistoryCardData{});
        const HistoryCardData card = HistoryCardData::make(*item);
        cards_.insert(key, card);
        return QVariant::fromValue(card);
    }
    default: return {};
    }
}

QStringList CopyStackListModel::mimeTypes() const
{
    return {payloadMimeType()};
}

QMimeData *CopyStackListModel::mimeData(const QModelIndexList &indexes) const
{
    if (indexes.isEmpty())
        return nullptr;
    // Only the first index is dragged, even when several are passed.
    const ObjectId id = stack_.displayId(indexes.first().row());
    HistoryItem *item = stack_.item(id);
    if (!item)
        return nullptr;
    // Another program dropped on gets the copy's own formats, read from the copy only
    // when it asks (the history's one drag of items); the stack's own marker type stays
    // inside, and the row's payload comes last, for drops on the stack itself.
    QPointer<const CopyStack> stack(&stack_);
    // The provider may ask for the copy after the stack has been destroyed; the QPointer is null
    // by then and the lookup gives null instead of reaching a dead object.
    auto *mime = new ItemDragProvider(
        {item}, [stack](const ObjectId &copy) { return stack ? stack->item(copy) : nullptr; },
        {PasteboardType::pasteStack.rawValue()});
    if (const std::optional<DragPayload> p = stack_.dragPayload(id))
        mime->addFormat(payloadMimeType(), p->toJson());
    return mime;
}

} // namespace qv
