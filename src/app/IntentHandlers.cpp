#include "app/IntentHandlers.h"

#include "app/Quendle.h"
#include "capture/Clipboard.h"
#include "foundation/CoreUtils.h"
#include "foundation/WorkerPool.h"
#include "history/ItemContents.h"
#include "history/ItemText.h"
#include "history/PasteboardType.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QThreadPool>

namespace qv {

namespace {

// Texts worked out of rich text and HTML, images decoded and encoded for a command.
QThreadPool *commandWork()
{
    static WorkerPool pool("command-work", 2, WorkerShutdown::Jobs::reads);
    return pool.get();
}


using Bytes = std::optional<QByteArray>;

Bytes utf8(const std::optional<QString> &text) { return text ? Bytes(text->toUtf8()) : std::nullopt; }

// As CoreUtils::decodeUtf8 reads them, without decoding: none when not UTF-8, and a
// byte-order mark at the start dropped.
Bytes checkedUtf8(Bytes bytes)
{
    if (!bytes || !CoreUtils::isValidUtf8(*bytes))
        return std::nullopt;
    if (bytes->startsWith("\xEF\xBB\xBF"))
        bytes->remove(0, 3);
    return bytes;
}

Bytes resultOf(const QFuture<Bytes> &f) { return f.isValid() && f.resultCount() > 0 ? f.result() : std::nullopt; }

} // namespace

QFuture<std::optional<QByteArray>> Intents::loadText(const HistoryItem &item)
{
    HistoryItemContent *content = ItemContents::textContent(item);
    QPointer<ManagedObjectContext> ctx = item.managedObjectContext();
    if (!ctx || (content && content->isMetadataFull()))
        return QtFuture::makeReadyFuture(utf8(ItemText::plainText(item)));
    if (!content) {
        // The text of rich text, else of HTML, worked out on a worker.
        QList<QFuture<Bytes>> loads{
            ItemContents::loadContentData(item, PasteboardType::rawValues(PasteboardTypes::rtfPasteboardTypes())),
            ItemContents::loadContentData(item, PasteboardType::rawValues(PasteboardTypes::htmlPasteboardTypes()))};
        return QtFuture::whenAll(loads.begin(), loads.end())
            .then(commandWork(), [](const QList<QFuture<Bytes>> &done) -> Bytes {
                if (const Bytes rtf = resultOf(done.at(0)))
                    if (const auto text = ItemText::rtfText(*rtf))
                        return text->toUtf8();
                if (const Bytes html = resultOf(done.at(1)))
                    if (const auto text = ItemText::htmlText(*html))
                        return text->toUtf8();
                return std::nullopt;
            });
    }
    const ObjectId id = item.objectId();
    return ItemContents::loadContentData(item, {content->type()})
        .then(commandWork(),
              [](const Bytes &bytes) -> Bytes {
                  if (!bytes || bytes->isEmpty())
                      return std::nullopt;
                  // A text that is not UTF-8 is still the item's text: given as it is stored,
                  // byte for byte, as pasting it gives it.
                  const Bytes utf8 = checkedUtf8(bytes);
                  return utf8 ? utf8 : bytes;
              })
        .then(ctx.get(), [ctx, id](const Bytes &bytes) -> Bytes {
            if (bytes || !ctx)
                return bytes;
            // No readable plain text after all: what the item offers instead.
            const HistoryItem *again = ctx->existing<HistoryItem>(id);
            return again ? utf8(ItemText::plainText(*again)) : std::nullopt;
        });
}

QFuture<std::optional<QByteArray>> Intents::loadUtf8(const HistoryItem &item, const QStringList &types)
{
    return ItemContents::loadContentData(item, types).then(commandWork(),
                                                           [](const Bytes &bytes) { return checkedUtf8(bytes); });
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
    return ItemContents::loadImageData(item).then(commandWork(),
                                                  [](const Result &bytes) -> Result { return bytes ? toPng(*bytes) : std::nullopt; });
}

void SelectIntentHandler::handle(std::optional<int> number, const std::function<void(Intents::SelectResponse)> &completion)
{
    HistoryItem *item = number ? quendle_.historyItem(*number - positionOffset) : nullptr;
    QPointer<ManagedObjectContext> ctx = item ? item->managedObjectContext() : nullptr;
    if (!ctx) {
        completion(Intents::SelectResponse{Intents::Code::failure, {}});
        return;
    }
    // The text is read (and, from rich text or HTML, worked out) off the GUI thread; the
    // item goes on the clipboard once it is there.
    const ObjectId id = item->objectId();
    const bool ownText = ItemContents::textContent(*item) != nullptr;
    Intents::loadText(*item).then(&clipboard_, [clipboard = &clipboard_, ctx, id, ownText, completion](const Bytes &text) {
        HistoryItem *again = ctx ? ctx->existing<HistoryItem>(id) : nullptr;
        if (!again || again->isDeleted()) {
            completion(Intents::SelectResponse{Intents::Code::failure, {}});
            return;
        }
        if (text && !ownText)
            clipboard->copy(again, QString::fromUtf8(*text));
        else
            clipboard->copy(again);
        completion(Intents::SelectResponse{Intents::Code::success, text ? *text : again->title().toUtf8()});
    });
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
    r.item.emplace();
    r.item->identifier = r.item->displayString = item->title();
    using Field = Intents::Field;
    if (fields & Field::File)
        r.item->files = ItemContents::fileURLs(*item);
    // The rest is read and converted on workers, each into its field.
    using Load = QFuture<std::optional<QByteArray>>;
    QList<Load> loads;
    QList<std::optional<QByteArray> Intents::IntentHistoryItem::*> into;
    if (fields & Field::Text) {
        loads << Intents::loadText(*item);
        into << &Intents::IntentHistoryItem::text;
    }
    if (fields & Field::Html) {
        loads << Intents::loadUtf8(*item, PasteboardType::rawValues(PasteboardTypes::htmlPasteboardTypes()));
        into << &Intents::IntentHistoryItem::html;
    }
    if (fields & Field::RichText) {
        loads << Intents::loadUtf8(*item, PasteboardType::rawValues(PasteboardTypes::rtfPasteboardTypes()));
        into << &Intents::IntentHistoryItem::richText;
    }
    if (fields & Field::Image) {
        loads << Intents::loadImagePng(*item);
        into << &Intents::IntentHistoryItem::image;
    }
    if (loads.isEmpty()) {
        completion(r);
        return;
    }
    QtFuture::whenAll(loads.begin(), loads.end())
        .then(&quendle_, [r, into, completion = std::move(completion)](const QList<Load> &done) mutable {
            for (qsizetype i = 0; i < done.size(); ++i)
                (*r.item).*into.at(i) = resultOf(done.at(i));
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
