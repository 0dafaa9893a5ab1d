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

namespace qv {

namespace {

std::optional<QString> utf8(const std::optional<QByteArray> &bytes)
{
    if (!bytes)
        return std::nullopt;
    return CoreUtils::decodeUtf8(*bytes);
}

} // namespace

Intents::IntentHistoryItem Intents::makeIntentHistoryItem(const HistoryItem &item)
{
    IntentHistoryItem out;
    out.identifier = item.title();
    out.displayString = item.title();
    out.text = ItemText::plainText(item);
    out.html = utf8(ItemContents::contentData(item, PasteboardTypes::htmlPasteboardTypes()));
    if (ItemContents::hasContent(item, PasteboardTypes::filePasteboardTypes()) && !ItemContents::isFromRemoteClipboard(item)) {
        if (const auto bytes = ItemContents::contentData(item, PasteboardTypes::filePasteboardTypes()))
            out.file = ItemContents::urlFromData(*bytes);
    }
    const QImage image = ItemContents::image(item);
    if (!image.isNull()) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (image.save(&buffer, "PNG"))
            out.image = png;
    }
    out.richText = utf8(ItemContents::contentData(item, PasteboardTypes::rtfPasteboardTypes()));
    return out;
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

void GetIntentHandler::handle(std::optional<bool> selected, std::optional<int> number, const std::function<void(Intents::GetResponse)> &completion)
{
    Intents::GetResponse r;
    r.code = Intents::Code::failure;
    if (!selected) {
        completion(r);
        return;
    }
    HistoryItem *item = nullptr;
    if (*selected) {
        // The tray menu holds commands only: no history entry is ever highlighted.
        item = nullptr;
    } else if (number) {
        item = quendle_.historyItem(*number - positionOffset);
    }
    if (item) {
        r.code = Intents::Code::success;
        r.item = Intents::makeIntentHistoryItem(*item);
    }
    completion(r);
}

void ClearIntentHandler::handle(std::function<void(Intents::ClearResponse)> completion)
{
    quendle_.clear(false, [completion = std::move(completion)](bool cleared) {
        completion(Intents::ClearResponse{cleared ? Intents::Code::success : Intents::Code::failure});
    });
}

} // namespace qv
