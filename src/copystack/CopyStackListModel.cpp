#include "copystack/CopyStackListModel.h"

#include "copystack/CopyStack.h"
#include "history/ItemContents.h"
#include "history/PasteboardType.h"
#include "platform/MimeTypeMapping.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"

#include <QMimeData>

namespace qv {

QString CopyStackListModel::payloadMimeType()
{
    return MimeTypeMapping::mimeForType(PasteboardType::pasteStack.rawValue());
}

CopyStackListModel::CopyStackListModel(CopyStack &stack, QObject *parent) : QAbstractListModel(parent), stack_(stack)
{
    connect(&stack_, &CopyStack::listsChanged, this, [this] {
        beginResetModel();
        // Thumbnails of copies that are gone go with them.
        QSet<QString> live;
        for (int d = 0; d < stack_.displayCount(); ++d)
            live.insert(stack_.displayId(d).toString());
        for (auto it = thumbnails_.begin(); it != thumbnails_.end();)
            it = live.contains(it.key()) ? std::next(it) : thumbnails_.erase(it);
        endResetModel();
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
    case IdRole: return id.toString();
    case UsedRole: return index.row() < stack_.usedCount();
    case Qt::DisplayRole: {
        HistoryItem *item = stack_.item(id);
        if (!item)
            return QString();
        // One line: the title is the head of the text already.
        QString title = ItemContents::displayTitle(*item).value_or(QString());
        title.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return title.left(200);
    }
    case ThumbnailRole: {
        const QString key = id.toString();
        if (auto it = thumbnails_.constFind(key); it != thumbnails_.cend())
            return *it;
        QImage image;
        if (HistoryItem *item = stack_.item(id)) {
            for (HistoryItemContent *c : item->contents()) {
                // The stored thumbnail: a JPEG of at most 96 pixels.
                if (!c->previewData().isEmpty() && image.loadFromData(c->previewData()))
                    break;
            }
        }
        thumbnails_.insert(key, image);
        return image;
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
    auto *mime = new QMimeData;
    // Another program dropped on gets the copy's own formats.
    QList<PasteboardContent> contents;
    for (HistoryItemContent *c : item->contents()) {
        if (c->type() == PasteboardType::pasteStack.rawValue())
            continue;
        if (const std::optional<QByteArray> data = c->data())
            contents << PasteboardContent{c->type(), *data};
    }
    for (const auto &[format, bytes] : MimeTypeMapping::mimeFormats(contents))
        mime->setData(format, bytes);
    if (const std::optional<DragPayload> payload = stack_.dragPayload(id))
        mime->setData(payloadMimeType(), payload->toJson());
    return mime;
}

} // namespace qv
