#include "copystack/CopyStackListModel.h"

#include "copystack/CopyStack.h"
#include "history/PasteboardType.h"
#include "platform/MimeTypeMapping.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "viewkit/LazyMimeData.h"

#include <QMimeData>
#include <QPointer>

namespace qv {

namespace {

// A dragged row: the formats are named when the drag starts, from the copy's content
// types alone; the bytes of a format are taken from the copy only when a drop target
// asks for it, so a large image costs nothing until it is dropped somewhere.
class RowMimeData : public LazyMimeData {
public:
    RowMimeData(const CopyStack &stack, const ObjectId &copy, QByteArray payload) : stack_(&stack), copy_(copy)
    {
        if (HistoryItem *item = stack.item(copy)) {
            // The MIME formats each content type is offered under (bytes stand in).
            for (HistoryItemContent *c : item->contents()) {
                const QString type = c->type();
                if (type == PasteboardType::pasteStack.rawValue())
                    continue;
                for (const auto &[format, bytes] : MimeTypeMapping::mimeFormats({PasteboardContent{type, QByteArray("-")}})) {
                    Q_UNUSED(bytes);
                    if (!formats_.contains(format))
                        formats_ << format;
                    if (!typesOf_[format].contains(type))
                        typesOf_[format] << type;
                }
            }
        }
        if (!payload.isEmpty()) {
            formats_ << CopyStackListModel::payloadMimeType();
            payload_ = std::move(payload);
        }
    }

private:
    QByteArray bytesFor(const QString &mimeType) const override
    {
        if (mimeType == CopyStackListModel::payloadMimeType())
            return payload_;
        HistoryItem *item = stack_ ? stack_->item(copy_) : nullptr;
        if (!item)
            return {};
        const QStringList types = typesOf_.value(mimeType);
        QList<PasteboardContent> contents;
        for (HistoryItemContent *c : item->contents()) {
            if (!types.contains(c->type()))
                continue;
            if (const std::optional<QByteArray> data = c->data())
                contents << PasteboardContent{c->type(), *data};
        }
        for (const auto &[format, bytes] : MimeTypeMapping::mimeFormats(contents))
            if (format == mimeType)
                return bytes;
        return {};
    }

    QPointer<const CopyStack> stack_;
    ObjectId copy_;
    QHash<QString, QStringList> typesOf_;
    QByteArray payload_;
};

} // namespace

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
        for (auto it = cards_.begin(); it != cards_.end();)
            it = live.contains(it.key()) ? std::next(it) : cards_.erase(it);
        endResetModel();
    });
    connect(&stack_, &CopyStack::itemChanged, this, [this](const ObjectId &copy) {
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
    case UsedRole: return index.row() < stack_.usedCount();
    case CardRole: {
        const QString key = id.toString();
        if (auto it = cards_.constFind(key); it != cards_.cend())
            return QVariant::fromValue(*it);
        HistoryItem *item = stack_.item(id);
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
    const ObjectId id = stack_.displayId(indexes.first().row());
    HistoryItem *item = stack_.item(id);
    if (!item)
        return nullptr;
    // Another program dropped on gets the copy's own formats, read when it asks.
    QByteArray payload;
    if (const std::optional<DragPayload> p = stack_.dragPayload(id))
        payload = p->toJson();
    auto *mime = new RowMimeData(stack_, id, std::move(payload));
    return mime;
}

} // namespace qv
