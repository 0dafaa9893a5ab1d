/*
 * Reads an item's text, file URLs and images out of its typed contents, and builds or replaces
 * such contents. Text is looked up by a fixed preference of types; other lookups follow the order
 * of the item's contents. The creating functions store a summary beside the bytes, and when it is
 * marked full the text readers answer from it without touching the bytes. Plain getters read on
 * the calling thread, while the load functions return futures and leave file reads and URL parsing
 * to workers where they can. No function here saves the context.
 */
#include "history/ItemContents.h"
#include "history/ItemText.h"
#include "history/HistoryWorkers.h"

#include "foundation/CoreUtils.h"
#include "foundation/WhenFinished.h"
#include "platform/RegularFile.h"
#include "store/ContentFileDataStorage.h"
#include "store/ContentFileName.h"
#include "store/ContentMetadata.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"
#include "store/PersistentContainer.h"

#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

namespace qv {

namespace {

// A null type is skipped first because Qt compares a null string equal to an empty one.
HistoryItemContent *firstOfType(const QList<HistoryItemContent *> &contents, const QString &type)
{
    for (HistoryItemContent *c : contents)
        if (!c->type().isNull() && c->type() == type)
            return c;
    return nullptr;
}

enum class OnBadUtf8 { Stop, TryNext };

// The text of the first text content that holds any bytes, in the order of preference.
// Bytes that are not UTF-8 either end the search (Stop) or pass it to the next type.
std::optional<QString> decodeTextData(const QList<HistoryItemContent *> &contents, OnBadUtf8 onBad)
{
    for (const QString &type : ItemContents::textTypeIdentifiers()) {
        HistoryItemContent *c = firstOfType(contents, type);
        if (!c)
            continue;
        const std::optional<QByteArray> bytes = c->data();
        if (!bytes || bytes->isEmpty())
            continue;
        std::optional<QString> text = CoreUtils::decodeUtf8(*bytes);
        if (text || onBad == OnBadUtf8::Stop)
            return text;
    }
    return std::nullopt;
}

} // namespace

// The order is the preference used by the text functions below. The four fixed names come first,
// then those of plainTextTypes() that are not among them.
const QStringList &ItemContents::textTypeIdentifiers()
{
    static const QStringList list = [] {
        QStringList l{QStringLiteral("public.utf8-plain-text"), QStringLiteral("public.plain-text"),
                      QStringLiteral("public.text"), QStringLiteral("com.apple.traditional-mac-plain-text")};
        for (const auto &t : PasteboardType::plainTextTypes())
            if (!l.contains(t.rawValue()))
                l.append(t.rawValue());
        return l;
    }();
    return list;
}

// Without bytes the content gets only its type and id. With bytes the summary is set alongside
// them, since text() and textPrefix() use it instead of reading the bytes.
HistoryItemContent *ItemContents::newContent(ManagedObjectContext &ctx, const QString &type,
                                             const std::optional<QByteArray> &bytes)
{
    auto *c = ctx.insert<HistoryItemContent>();
    c->setType(type);
    c->setPersistentId(ContentFileName::newPersistentId());
    if (bytes) {
        const ContentMetadata::Summary s = ContentMetadata::summarize(type, bytes);
        if (s.metadata) {
            c->setMetadata(*s.metadata);
            c->setIsMetadataFull(s.isFull);
        }
        c->setCachingData(bytes);
    }
    return c;
}

HistoryItemContent *ItemContents::newContent(ManagedObjectContext &ctx, const ContentFileDataStorage::PreparedContent &prepared)
{
    auto *c = ctx.insert<HistoryItemContent>();
    c->setType(prepared.type);
    c->setPersistentId(prepared.persistentId);
    if (!prepared.data)
        return c;
    if (prepared.summary.metadata) {
        c->setMetadata(*prepared.summary.metadata);
        c->setIsMetadataFull(prepared.summary.isFull);
    }
    if (prepared.summaryHoldsBytes)
        return c; // no file, no new bytes: the whole summary is the text
    if (prepared.preview && !prepared.preview->isEmpty())
        c->setPreviewData(*prepared.preview);
    if (prepared.written)
        c->adoptWrittenBytes(*prepared.data);
    else
        c->setCachingData(prepared.data);
    return c;
}

// A full summary is the whole text; if it is null the result is none, with no fallback to the
// bytes. Otherwise the first type with bytes decides, and if those are not UTF-8 the result is
// none even when a later type is readable.
std::optional<QString> ItemContents::text(const HistoryItem &item)
{
    const QList<HistoryItemContent *> contents = item.contents();
    if (HistoryItemContent *tc = textContent(item); tc && tc->isMetadataFull()) {
        const QString m = tc->metadata();
        if (m.isNull())
            return std::nullopt;
        return m;
    }
    return decodeTextData(contents, OnBadUtf8::Stop);
}

// Makes the same choices as text() but leaves the bytes undecoded, sparing a conversion to UTF-16
// and back. Change the two together, so that the result stays equal to text() encoded as UTF-8.
std::optional<QByteArray> ItemContents::textUtf8(const HistoryItem &item)
{
    if (HistoryItemContent *tc = textContent(item); tc && tc->isMetadataFull()) {
        const QString m = tc->metadata();
        if (m.isNull())
            return std::nullopt;
        return m.toUtf8();
    }
    const QList<HistoryItemContent *> contents = item.contents();
    for (const QString &type : textTypeIdentifiers()) {
        HistoryItemContent *c = firstOfType(contents, type);
        if (!c)
            continue;
        const std::optional<QByteArray> bytes = c->data();
        if (!bytes || bytes->isEmpty())
            continue;
        if (!CoreUtils::isValidUtf8(*bytes))
            return std::nullopt;
        // Decoding drops a leading byte-order mark.
        static const QByteArray bom("\xEF\xBB\xBF");
        return bytes->startsWith(bom) ? bytes->sliced(bom.size()) : *bytes;
    }
    return std::nullopt;
}

// More forgiving than text(): a full flag with null metadata falls through to the bytes, and bytes
// that are not UTF-8 are passed over for the next type.
std::optional<QString> ItemContents::loadText(const HistoryItem &item)
{
    const QList<HistoryItemContent *> contents = item.contents();
    if (HistoryItemContent *tc = textContent(item); tc && tc->isMetadataFull() && !tc->metadata().isNull())
        return tc->metadata();
    return decodeTextData(contents, OnBadUtf8::TryNext);
}

std::optional<QString> ItemContents::textPrefix(const HistoryItem &item)
{
    HistoryItemContent *tc = textContent(item);
    if (tc && tc->isMetadataFull())
        return text(item);
    // A summary is the text's beginning; it is there unless the bytes were set without one.
    if (tc && !tc->metadata().isEmpty())
        return tc->metadata();
    for (const QString &type : textTypeIdentifiers()) {
        HistoryItemContent *c = firstOfType(item.contents(), type);
        if (!c)
            continue;
        const std::optional<QByteArray> bytes = c->data();
        if (!bytes || bytes->isEmpty())
            continue;
        // Made for this call only and not stored on the content. The first type with bytes
        // decides, even when no summary comes of it.
        return ContentMetadata::summarize(type, bytes).metadata;
    }
    return std::nullopt;
}

// Chosen by type alone, without looking at the bytes. If the first type is present but empty and
// the second holds "abc", this returns the empty content, while decodeTextData skips it and reads
// "abc".
HistoryItemContent *ItemContents::textContent(const HistoryItem &item)
{
    const QList<HistoryItemContent *> contents = item.contents();
    for (const QString &type : textTypeIdentifiers())
        if (HistoryItemContent *c = firstOfType(contents, type))
            return c;
    return nullptr;
}

// The item's order decides, not the order of types: with contents B, A and types A, B the result
// is B. textContent() works the other way round.
HistoryItemContent *ItemContents::firstContent(const HistoryItem &item, const QStringList &types)
{
    for (HistoryItemContent *c : item.contents()) {
        const QString t = c->type();
        if (!t.isNull() && types.contains(t))
            return c;
    }
    return nullptr;
}

// Only the first match is asked; if it has no bytes, later contents of these types are not tried.
std::optional<QByteArray> ItemContents::contentData(const HistoryItem &item, const QStringList &types)
{
    if (HistoryItemContent *c = firstContent(item, types))
        return c->data();
    return std::nullopt;
}

// The future is already finished when there is nothing to read or the bytes are in memory. With a
// storage that is not ContentFileDataStorage the read happens here, on the calling thread. A
// content without a context gives none, as the storage is reached through it.
QFuture<std::optional<QByteArray>> ItemContents::loadContentData(const HistoryItem &item, const QStringList &types)
{
    HistoryItemContent *c = firstContent(item, types);
    if (!c || !c->managedObjectContext())
        return QtFuture::makeReadyFuture(std::optional<QByteArray>());
    if (c->cachingData())
        return QtFuture::makeReadyFuture(std::optional<QByteArray>(c->cachingData()));
    const auto storage = std::dynamic_pointer_cast<ContentFileDataStorage>(
        c->managedObjectContext()->container()->contentDataStorage());
    if (!storage)
        return QtFuture::makeReadyFuture(c->data());
    return storage->dataAsync(*c);
}

bool ItemContents::hasContent(const HistoryItem &item, const QStringList &types)
{
    return firstContent(item, types) != nullptr;
}

std::optional<QString> ItemContents::localFilePath(const HistoryItem &item, const QStringList &types)
{
    HistoryItemContent *c = firstContent(item, types);
    if (!c || !c->managedObjectContext())
        return std::nullopt;
    const auto storage = std::dynamic_pointer_cast<ContentFileDataStorage>(
        c->managedObjectContext()->container()->contentDataStorage());
    if (!storage)
        return std::nullopt;
    return storage->localFilePath(*c);
}

// The marker type alone is not enough. Marker plus text gives true, and fileURL() then returns
// none; a marker without any HTML, image, RTF or text content gives false, and file URLs are still
// read.
bool ItemContents::isFromRemoteClipboard(const HistoryItem &item)
{
    if (!hasContent(item, QStringList{PasteboardType::remoteClipboard.rawValue()}))
        return false;
    QStringList kinds = PasteboardType::rawValues(PasteboardTypes::htmlPasteboardTypes());
    kinds += PasteboardType::rawValues(PasteboardTypes::imagePasteboardTypes());
    kinds += PasteboardType::rawValues(PasteboardTypes::rtfPasteboardTypes());
    kinds += PasteboardType::rawValues(PasteboardTypes::textPasteboardTypes());
    return hasContent(item, kinds);
}

std::optional<QUrl> ItemContents::urlFromData(const QByteArray &bytes)
{
    // The bytes of a URL's data representation are its text; a uri-list may end with
    // a line break or a terminating NUL.
    QByteArray b = bytes;
    // Any mix of these endings goes: bytes ending in CR, LF, NUL lose all three.
    while (!b.isEmpty() && (b.endsWith('\0') || b.endsWith('\n') || b.endsWith('\r')))
        b.chop(1);
    if (b.isEmpty())
        return std::nullopt;
    const auto text = CoreUtils::decodeUtf8(b);
    if (!text)
        return std::nullopt;
    // Strict parsing rejects malformed text instead of repairing it. A text without a scheme, such
    // as a/b, counts as relative and gives none.
    QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    return url;
}

std::optional<QUrl> ItemContents::fileURL(const HistoryItem &item)
{
    if (isFromRemoteClipboard(item))
        return std::nullopt;
    const auto bytes = contentData(item, PasteboardTypes::filePasteboardTypes());
    if (!bytes)
        return std::nullopt;
    return urlFromData(*bytes);
}

QList<QUrl> ItemContents::fileURLs(const HistoryItem &item)
{
    QList<QUrl> out;
    if (isFromRemoteClipboard(item))
        return out;
    const QStringList types = PasteboardType::rawValues(PasteboardTypes::filePasteboardTypes());
    for (HistoryItemContent *c : item.contents()) {
        if (c->type().isNull() || !types.contains(c->type()))
            continue;
        // Contents without bytes or without an absolute URL are left out, so the list can be
        // shorter than the number of file contents.
        if (const auto bytes = c->data())
            if (auto url = urlFromData(*bytes))
                out.append(std::move(*url));
    }
    return out;
}

QFuture<QList<QUrl>> ItemContents::loadFileURLs(const HistoryItem &item)
{
    if (isFromRemoteClipboard(item))
        return QtFuture::makeReadyFuture(QList<QUrl>());
    const QStringList types = PasteboardType::rawValues(PasteboardTypes::filePasteboardTypes());
    QList<QFuture<std::optional<QByteArray>>> loads;
    for (HistoryItemContent *c : item.contents()) {
        if (c->type().isNull() || !types.contains(c->type()) || !c->managedObjectContext())
            continue;
        // Bytes in memory join as finished futures, so they take the same path through the
        // gathering below and keep their place.
        if (c->cachingData()) {
            loads.append(QtFuture::makeReadyFuture(std::optional<QByteArray>(c->cachingData())));
            continue;
        }
        const auto storage = std::dynamic_pointer_cast<ContentFileDataStorage>(
            c->managedObjectContext()->container()->contentDataStorage());
        loads.append(storage ? storage->dataAsync(*c) : QtFuture::makeReadyFuture(c->data()));
    }
    ManagedObjectContext *ctx = item.managedObjectContext();
    if (loads.isEmpty() || !ctx)
        return QtFuture::makeReadyFuture(QList<QUrl>());
    // Each read is gathered on the item's thread as it comes (a continuation attached while
    // a worker finishes its read may run twice); the URLs are parsed on a worker once the
    // last is in. Gone with the context, the promise is dropped and the future cancelled.
    struct Gathering {
        QList<std::optional<QByteArray>> bytes;
        qsizetype waiting = 0;
        QPromise<QList<QUrl>> promise;
    };
    auto gathering = std::make_shared<Gathering>();
    // One slot per load, so that the URLs keep the contents' order whichever read ends first.
    gathering->bytes.resize(loads.size());
    // The full count is set before the first callback is attached. With three loads, one that is
    // ready at once takes it from 3 to 2 and cannot end the gathering early.
    gathering->waiting = loads.size();
    gathering->promise.start();
    QFuture<QList<QUrl>> out = gathering->promise.future();
    for (qsizetype i = 0; i < loads.size(); ++i)
        whenFinished(loads.at(i), ctx, [gathering, i](const QFuture<std::optional<QByteArray>> &done) {
            // A cancelled read has no result; its slot stays empty and is skipped later, while the
            // count below still goes down.
            if (done.resultCount() > 0)
                gathering->bytes[i] = done.result();
            // Only the callback that brings the count to 0 goes on, so the promise is fulfilled
            // once. The callbacks share one thread, hence no lock.
            if (--gathering->waiting > 0)
                return;
            // No callback is left to write the slots by now, so the worker can read them unlocked.
            // It uses the gathered bytes alone and touches no item or content.
            historyWorkers()->start([gathering] {
                QList<QUrl> urls;
                for (const auto &bytes : std::as_const(gathering->bytes))
                    if (bytes)
                        if (auto url = urlFromData(*bytes))
                            urls.append(std::move(*url));
                gathering->promise.addResult(urls);
                gathering->promise.finish();
            });
        });
    return out;
}

// For display, not for parsing back: in a URL that is not local, "a%20b" is shown as "a b".
QString ItemContents::fileDisplayName(const QUrl &url)
{
    if (url.isLocalFile())
        return url.toLocalFile();
    return QUrl::fromPercentEncoding(url.toString(QUrl::FullyEncoded).toUtf8());
}

// True for a marker with a file URL whose path ends in ".jpeg". The negated
// isFromRemoteClipboard() demands that HTML, image, RTF and text contents are all missing.
bool ItemContents::isRemoteJPEGFile(const HistoryItem &item)
{
    if (!hasContent(item, QStringList{PasteboardType::remoteClipboard.rawValue()}))
        return false;
    const auto bytes = contentData(item, PasteboardTypes::filePasteboardTypes());
    if (!bytes || isFromRemoteClipboard(item))
        return false;
    const auto url = urlFromData(*bytes);
    if (!url)
        return false;
    const QString path = url->path();
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // Case and spelling must match exactly: photo.jpeg passes, photo.jpg and photo.JPEG do not.
    // Without a dot the index is -1 and the test fails.
    return dot >= 0 && path.mid(dot + 1) == QLatin1String("jpeg");
}

std::optional<QString> ItemContents::remoteJPEGFilePath(const HistoryItem &item)
{
    if (!isRemoteJPEGFile(item))
        return std::nullopt;
    const auto url = fileURL(item);
    if (!url || !url->isLocalFile())
        return std::nullopt;
    return url->toLocalFile();
}

// An image content and a named file cannot both apply: an image content beside the marker makes
// isFromRemoteClipboard() true, which rules the file out.
QFuture<std::optional<QByteArray>> ItemContents::loadImageData(const HistoryItem &item)
{
    const QStringList imageTypes = PasteboardType::rawValues(PasteboardTypes::imagePasteboardTypes());
    if (hasContent(item, imageTypes))
        return loadContentData(item, imageTypes);
    if (const auto path = remoteJPEGFilePath(item)) {
        // The path comes from whoever owned the clipboard: it may be a FIFO, a device or
        // a huge file, so it is read on a worker and only as a bounded regular file.
        return QtConcurrent::run(historyWorkers(), [path = *path]() { return RegularFile::read(path, kMaxNamedImageFileBytes); });
    }
    return QtFuture::makeReadyFuture(std::optional<QByteArray>());
}

// The blocking counterpart of loadImageData(): reading and decoding happen on the calling thread.
// The image is null when nothing is found or the bytes do not decode.
QImage ItemContents::image(const HistoryItem &item)
{
    if (const auto bytes = contentData(item, PasteboardTypes::imagePasteboardTypes()))
        return QImage::fromData(*bytes);
    if (const auto path = remoteJPEGFilePath(item)) {
        if (const auto bytes = RegularFile::read(*path, kMaxNamedImageFileBytes))
            return QImage::fromData(*bytes);
    }
    return {};
}

// Falls back from the title to the text's summary without reading bytes. An empty summary still
// gives a value; only a null one gives none.
std::optional<QString> ItemContents::displayTitle(const HistoryItem &item)
{
    const QString t = item.title();
    if (!t.isEmpty())
        return ItemText::shown(t);
    if (HistoryItemContent *c = textContent(item); c && !c->metadata().isNull())
        return ItemText::shown(c->metadata());
    return std::nullopt;
}

QString ItemContents::displayAlias(const HistoryItem &item)
{
    return ItemText::shown(item.alias());
}

QString ItemContents::displaySummary(const HistoryItem &item)
{
    HistoryItemContent *c = textContent(item);
    return c ? ItemText::shown(c->metadata()) : QString();
}

// Replaces the bytes of the first content of this type, or appends a new content when there is
// none. The new content is made in the item's context, so an item without one is left unchanged.
void ItemContents::addContent(HistoryItem &item, const QString &text, const QString &type)
{
    for (HistoryItemContent *c : item.contents()) {
        if (c->type() == type) {
            if (c->managedObjectContext() && !c->isDeleted()) {
                // The summary follows the bytes at once, as for a new content: the item's
                // text and the title derived next must not read the replaced text.
                const QByteArray bytes = text.toUtf8();
                const ContentMetadata::Summary s = ContentMetadata::summarize(type, bytes);
                // A text without a summary must clear the old one, so a null string is set;
                // displaySummary() and textPrefix() would otherwise go on giving the replaced
                // text.
                c->setMetadata(s.metadata.value_or(QString()));
                c->setIsMetadataFull(s.isFull);
                c->setCachingData(bytes);
            }
            return;
        }
    }
    ManagedObjectContext *ctx = item.managedObjectContext();
    if (!ctx)
        return;
    item.addContentsObject(newContent(*ctx, type, text.toUtf8()));
}

} // namespace qv
