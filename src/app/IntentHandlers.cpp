/*
 * Answers the select, get and clear commands, turning history items into bytes that a caller can
 * print. The loaders start a read of the stored content, pass checking and conversion to a worker
 * pool, and return futures chained through whenFinished. An item can be deleted while its read is
 * under way, so what must touch it afterwards keeps its identifier and a guarded context pointer,
 * and looks the item up again. Select and get report failure when no item is found; a field that
 * could not be loaded just stays empty.
 */
#include "app/IntentHandlers.h"

#include "app/Quendle.h"
#include "capture/Clipboard.h"
#include "foundation/CoreUtils.h"
#include "foundation/WhenFinished.h"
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
#include <QtConcurrent>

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
    // The bytes EF BB BF 61 come out as 61; a text that is nothing but the mark comes out empty,
    // yet still present.
    if (bytes->startsWith("\xEF\xBB\xBF"))
        bytes->remove(0, 3);
    return bytes;
}

// A future that is invalid or ended without a result has no value to take, so both cases are read
// as "no bytes" before result() is called.
Bytes resultOf(const QFuture<Bytes> &f) { return f.isValid() && f.resultCount() > 0 ? f.result() : std::nullopt; }

} // namespace

// Takes one of three ways: an answer at once, when the context is gone or the content says it is
// held in full; a text worked out of rich text or HTML, when the item has no plain-text content;
// otherwise a read of the plain-text bytes, which falls back to plainText() when they are missing
// or empty.
QFuture<std::optional<QByteArray>> Intents::loadText(const HistoryItem &item)
{
    HistoryItemContent *content = ItemContents::textContent(item);
    QPointer<ManagedObjectContext> ctx = item.managedObjectContext();
    if (!ctx || (content && content->isMetadataFull()))
        return QtFuture::makeReadyFuture(utf8(ItemText::plainText(item)));
    // Both reads are started before either is waited for. The choice falls in the worker: rich
    // text wins, and HTML is used when the rich text is absent or yields no text.
    if (!content) {
        // The text of rich text, else of HTML, worked out on a worker.
        const QFuture<Bytes> html = ItemContents::loadContentData(item, PasteboardType::rawValues(PasteboardTypes::htmlPasteboardTypes()));
        return whenFinished(
            ItemContents::loadContentData(item, PasteboardType::rawValues(PasteboardTypes::rtfPasteboardTypes())), ctx.get(),
            [html, ctx](const QFuture<Bytes> &rtf) {
                return whenFinished(html, ctx.get(), [rtf = resultOf(rtf)](const QFuture<Bytes> &html) {
                    return QtConcurrent::run(commandWork(), [rtf, html = resultOf(html)]() -> Bytes {
                        if (rtf)
                            if (const auto text = ItemText::rtfText(*rtf))
                                return text->toUtf8();
                        if (html)
                            if (const auto text = ItemText::htmlText(*html))
                                return text->toUtf8();
                        return std::nullopt;
                    });
                });
            });
    }
    // The last continuation must not hold a reference to the item, which may no longer exist by
    // then; the identifier is enough to find it again.
    const ObjectId id = item.objectId();
    const QFuture<Bytes> checked = whenFinished(ItemContents::loadContentData(item, {content->type()}), ctx.get(), [](const QFuture<Bytes> &read) {
        return QtConcurrent::run(commandWork(), [bytes = resultOf(read)]() -> Bytes {
            // Empty bytes count as no text, so that the fallback in the next continuation gets its
            // turn.
            if (!bytes || bytes->isEmpty())
                return std::nullopt;
            // A text that is not UTF-8 is still the item's text: given as it is stored,
            // byte for byte, as pasting it gives it.
            const Bytes utf8 = checkedUtf8(bytes);
            return utf8 ? utf8 : bytes;
        });
    });
    return whenFinished(checked, ctx.get(), [ctx, id](const QFuture<Bytes> &done) -> Bytes {
        const Bytes bytes = resultOf(done);
        // Without the context the item cannot be looked up again, so the missing text is answered
        // as it is.
        if (bytes || !ctx)
            return bytes;
        // No readable plain text after all: what the item offers instead.
        const HistoryItem *again = ctx->existing<HistoryItem>(id);
        return again ? utf8(ItemText::plainText(*again)) : std::nullopt;
    });
}

// Stricter than loadText: bytes that are not valid UTF-8 give none here instead of being passed on
// raw.
QFuture<std::optional<QByteArray>> Intents::loadUtf8(const HistoryItem &item, const QStringList &types)
{
    ManagedObjectContext *ctx = item.managedObjectContext();
    const QFuture<Bytes> read = ItemContents::loadContentData(item, types);
    if (!ctx)
        return QtFuture::makeReadyFuture(checkedUtf8(resultOf(read))); // nothing was read: a ready answer
    return whenFinished(read, ctx, [](const QFuture<Bytes> &done) {
        return QtConcurrent::run(commandWork(), [bytes = resultOf(done)] { return checkedUtf8(bytes); });
    });
}

std::optional<QByteArray> Intents::toPng(const QByteArray &bytes)
{
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in);
    if (!reader.canRead())
        return std::nullopt;
    // The format is told from the bytes themselves, since the reader was given no name. A PNG
    // returned here has not been decoded, whereas other formats must get through read() first.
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
    ManagedObjectContext *ctx = item.managedObjectContext();
    if (!ctx)
        return QtFuture::makeReadyFuture(Bytes());
    return whenFinished(ItemContents::loadImageData(item), ctx, [](const QFuture<Bytes> &read) {
        return QtConcurrent::run(commandWork(), [bytes = resultOf(read)]() -> Bytes { return bytes ? toPng(*bytes) : std::nullopt; });
    });
}

void SelectIntentHandler::handle(std::optional<int> number, const std::function<void(Intents::SelectResponse)> &completion)
{
    // With the offset of 1, the user's 1 becomes index 0. A missing number and a position without
    // an item both end in the failure answer below.
    HistoryItem *item = number ? quendle_.historyItem(*number - positionOffset) : nullptr;
    QPointer<ManagedObjectContext> ctx = item ? item->managedObjectContext() : nullptr;
    if (!ctx) {
        completion(Intents::SelectResponse{Intents::Code::failure, {}});
        return;
    }
    // The text is read (and, from rich text or HTML, worked out) off the GUI thread; the
    // item goes on the clipboard once it is there.
    const ObjectId id = item->objectId();
    // Noted before the read, because the loaded bytes do not tell whether they were stored as
    // plain text or worked out of rich text or HTML.
    const bool ownText = ItemContents::textContent(*item) != nullptr;
    whenFinished(Intents::loadText(*item), &clipboard_, [clipboard = &clipboard_, ctx, id, ownText, completion](const QFuture<Bytes> &loaded) {
        const Bytes text = resultOf(loaded);
        HistoryItem *again = ctx ? ctx->existing<HistoryItem>(id) : nullptr;
        // The item may have been deleted during the read; the clipboard is then left as it was.
        if (!again || again->isDeleted()) {
            completion(Intents::SelectResponse{Intents::Code::failure, {}});
            return;
        }
        // A worked-out text goes along with the item, which has no plain-text content of its own
        // to offer.
        if (text && !ownText)
            clipboard->copy(again, QString::fromUtf8(*text));
        else
            clipboard->copy(again);
        // An item without text, such as a bare image, answers its title, so success still carries
        // a value.
        completion(Intents::SelectResponse{Intents::Code::success, text ? *text : again->title().toUtf8()});
    });
}

// The `selected` argument decides first: true takes the highlighted item and ignores `number`,
// false takes the item at `number`, and none fails even when a number is given. So (true, 3)
// ignores the 3, and (false, 3) asks for index 2.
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
    // Runs in step with `loads`: entry i names the member that load i fills, so the two lists must
    // always be appended to together.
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
    // Each field as it comes; the answer once the last is there.
    struct Gathering {
        Intents::GetResponse r;
        qsizetype waiting = 0;
        std::function<void(Intents::GetResponse)> completion;
    };
    // The count is complete before the first continuation is attached, so the answer cannot go out
    // early: with text and image asked for, it goes 2, 1, 0. It needs no lock, as the
    // continuations all have quendle_ as their context and run one after another on its thread.
    auto gathering = std::make_shared<Gathering>(Gathering{r, loads.size(), std::move(completion)});
    for (qsizetype i = 0; i < loads.size(); ++i)
        whenFinished(loads.at(i), &quendle_, [gathering, field = into.at(i)](const Load &done) {
            (*gathering->r.item).*field = resultOf(done);
            // A load that brought nothing counts down as well; its field stays empty and the code
            // stays success.
            if (--gathering->waiting == 0)
                gathering->completion(gathering->r);
        });
}

void ClearIntentHandler::handle(std::function<void(Intents::ClearResponse)> completion)
{
    // The callback owns the completion and captures nothing of this handler, so it does not depend
    // on the handler still being there when the user answers.
    quendle_.clear(false, [completion = std::move(completion)](bool cleared) {
        completion(Intents::ClearResponse{cleared ? Intents::Code::success : Intents::Code::failure});
    });
}

} // namespace qv
