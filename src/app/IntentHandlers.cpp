#include "app/IntentHandlers.h"

#include "app/Quendle.h"
#include "capture/Clipboard.h"
#include "foundation/CoreUtils.h"
#include "history/ItemContents.h"
#include "history/ItemText.h"
#include "history/PasteboardType.h"
#include "store/HistoryItem.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QThreadPool>

namespace qv {

namespace {

std::optional<QString> utf8(const std::optional<QByteArray> &bytes)
{
    if (!bytes)
        return std::nullopt;
    return CoreUtils::decodeUtf8(*bytes);
}

} // namespace

Intents::IntentHistoryItem Intents::makeIntentHistoryItem(const HistoryItem &item, Fields fields)
{
    IntentHistoryItem out;
    out.identifier = item.title();
    out.displayString = item.title();
    if (fields & Field::Text)
        out.text = ItemText::plainText(item);
    if (fields & Field::Html)
        out.html = utf8(ItemContents::contentData(item, PasteboardTypes::htmlPasteboardTypes()));
    if ((fields & Field::File) && ItemContents::hasContent(item, PasteboardTypes::filePasteboardTypes())
        && !ItemContents::isFromRemoteClipboard(item)) {
        if (const auto bytes = ItemContents::contentData(item, PasteboardTypes::filePasteboardTypes()))
            out.file = ItemContents::urlFromData(*bytes);
    }
    if (fields & Field::RichText)
        out.richText = utf8(ItemContents::contentData(item, PasteboardTypes::rtfPasteboardTypes()));
    return out;
}

std::optional<QByteArray> Intents::toPng(const QByteArray &bytes)
{
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in);
    if (!reader.canRead())
        return std::nullopt;
    if (reader.format() == "png")
        return bytes; // already what the caller asked for: no decode, no encode
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (!image.save(&out, "PNG"))
        return std::nullopt;
    return png;
}

QFuture<std::optional<QByteArray>> Intents::loadImagePng(const HistoryItem &item)
{
    using Result = std::optional<QByteArray>;
    return ItemContents::loadImageData(item).then(QThreadPool::globalInstance(),
                                                  [](const Result &bytes) -> Result { return bytes ? toPng(*bytes) : std::nullopt; });
}

void SelectIntentHandler::handle(std::optional<int> number, const std::function<void(Intents::SelectResponse)> &completion)
{
    Intents::SelectResponse r;
    r.code = Intents::Code::failure;
    HistoryItem *item = number ? quendle_.historyItem(*number - positionOffset) : nullptr;
    if (item) {
        const QString text = ItemText::plainText(*item).value_or(item->title());
        clipboard_.copy(item);
        r.code = Intents::Code::success;
        r.value = text;
    }
    completion(r);
}

void GetIntentHandler::handle(std::optional<bool> selected, std::optional<int> number, Intents::Fields fields,
                              std::function<void(Intents::GetResponse)> completion)
{
    Intents::GetResponse r;
    r.code = Intents::Code::failure;
    if (!selected) {
        completion(r);
        return;
    }
    HistoryItem *item = nullptr;
    if (*selected) {
        item = selectedItem_ ? selectedItem_() : nullptr;
    } else if (number) {
        item = quendle_.historyItem(*number - positionOffset);
    }
    if (!item) {
        completion(r);
        return;
    }
    r.code = Intents::Code::success;
    r.item = Intents::makeIntentHistoryItem(*item, fields);
    if (!(fields & Intents::Field::Image)) {
        completion(r);
        return;
    }
    Intents::loadImagePng(*item).then(&quendle_, [r, completion = std::move(completion)](const std::optional<QByteArray> &png) mutable {
        r.item->image = png;
        completion(r);
    });
}

void ClearIntentHandler::handle(std::function<void(Intents::ClearResponse)> completion)
{
    quendle_.clear(false, [completion = std::move(completion)](bool cleared) {
        completion(Intents::ClearResponse{cleared ? Intents::Code::success : Intents::Code::failure});
    });
}

} // namespace qv
