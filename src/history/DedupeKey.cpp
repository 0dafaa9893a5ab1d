/*
 * Computes a digest that is equal for history items holding the same content, from the kind of
 * content that describes an item best. The contents are first copied into snapshots; key sorts
 * these by media type and passes one group to the function for its kind, which builds a prefixed
 * string that digest then hashes. Functions that find no usable bytes turn to fallbackKey or
 * return nothing, and an item without a key gets no digest. digestAsync makes the snapshots on the
 * calling thread, so that a worker needs only those copies and not the item.
 */
#include "history/DedupeKey.h"

#include "history/HistoryWorkers.h"
#include "history/ItemContents.h"
#include "history/MediaType.h"

#include "foundation/CoreUtils.h"
#include "platform/RegularFile.h"
#include "store/ContentFileStorage.h"
#include "store/ContentFileDataStorage.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"
#include "store/PersistentContainer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace qv {

namespace {

using Snap = DedupeKey::ContentSnapshot;

QString md5(const QByteArray &b) { return CoreUtils::md5(b); }
QString md5(const QString &s) { return CoreUtils::md5(s); }

// The fallback over a list: one entry per snapshot that has bytes. None when no
// snapshot has any, so that nothing unknown is ever keyed on "no data".
std::optional<QString> fallbackKey(const QList<Snap> &group)
{
    QStringList entries;
    for (const Snap &s : group) {
        const auto d = DedupeKey::snapshotData(s);
        if (d && !d->isEmpty())
            entries << s.type + QLatin1Char('|')
                           + DedupeKey::dataFingerprint(*d, DedupeKey::kDataFullLimit, DedupeKey::kDataSampleSize);
    }
    if (entries.isEmpty())
        return std::nullopt;
    // Sorted so that the order in which an item lists its contents does not change the key.
    std::sort(entries.begin(), entries.end());
    return QStringLiteral("fallback|") + md5(entries.join(QLatin1Char('\n')));
}

// The type is part of the key, so equal bytes under two image types give different keys. When the
// preferred snapshot has no bytes, the fallback still uses the others in the group.
std::optional<QString> imageKey(const QList<Snap> &group)
{
    const Snap &s = DedupeKey::preferredSnapshot(group, DedupeKey::imageTypeOrder());
    const auto d = DedupeKey::snapshotData(s);
    if (!d || d->isEmpty())
        return fallbackKey(group);
    return QStringLiteral("image|") + s.type + QLatin1Char('|')
           + DedupeKey::dataFingerprint(*d, DedupeKey::kImageFullLimit, DedupeKey::kImageSampleSize);
}

std::optional<QString> richKey(const QList<Snap> &group)
{
    const Snap &s = DedupeKey::preferredSnapshot(group, DedupeKey::richTypeOrder());
    const auto d = DedupeKey::snapshotData(s);
    if (!d || d->isEmpty())
        return fallbackKey(group);
    return QStringLiteral("rich|") + s.type + QLatin1Char('|') + md5(*d);
}

std::optional<QString> urlKey(const QList<Snap> &group)
{
    const Snap &s = DedupeKey::preferredSnapshot(group, DedupeKey::urlTypeOrder());
    const auto d = DedupeKey::snapshotData(s);
    if (!d || d->isEmpty())
        return fallbackKey(group);
    const QString u = DedupeKey::urlString(*d).value_or(QString()).trimmed();
    // The address and the raw bytes have different prefixes, so a digest of one cannot be taken
    // for a digest of the other.
    if (!u.isEmpty())
        return QStringLiteral("url|") + md5(u);
    return QStringLiteral("url-data|") + md5(*d);
}

std::optional<QString> textKey(const QList<Snap> &group)
{
    const Snap &s = DedupeKey::preferredSnapshot(group, DedupeKey::textTypeOrder());
    // Metadata that holds the full text is hashed directly, with no content file read. It shares
    // the prefix of the UTF-8 branch below, so the same text gives the same key from either
    // source.
    if (s.isMetadataFull && s.metadata && !s.metadata->isEmpty())
        return QStringLiteral("text|") + md5(*s.metadata);
    const auto d = DedupeKey::snapshotData(s);
    if (!d || d->isEmpty())
        return fallbackKey(group);
    // The digest of the text is that of its UTF-8 form, which valid UTF-8 bytes already are
    // but for a leading byte-order mark (reading drops it): a long text is not copied twice.
    if (CoreUtils::isValidUtf8(*d)) {
        static const QByteArray bom("\xEF\xBB\xBF");
        return QStringLiteral("text|") + md5(d->startsWith(bom) ? d->mid(bom.size()) : *d);
    }
    return QStringLiteral("text-data|") + md5(*d);
}

std::optional<QString> fileKey(const QList<Snap> &group)
{
    QStringList names;
    QList<QByteArray> datas;
    for (const Snap &s : group) {
        const auto d = DedupeKey::snapshotData(s);
        if (!d)
            continue;
        datas << *d;
        // One readable name is enough for the key to rest on names alone; the collected bytes
        // count only when no snapshot yields a name.
        if (const auto u = DedupeKey::urlString(*d)) {
            const QString t = u->trimmed();
            if (!t.isEmpty())
                names << t;
        }
    }
    if (!names.isEmpty()) {
        // Repeats and order do not matter: the names b, a, b are hashed as a and b on two lines,
        // the same as a, b.
        names.removeDuplicates();
        std::sort(names.begin(), names.end());
        return QStringLiteral("file|") + md5(names.join(QLatin1Char('\n')));
    }
    QStringList prints;
    for (const QByteArray &d : datas)
        if (!d.isEmpty())
            prints << DedupeKey::dataFingerprint(d, DedupeKey::kDataFullLimit, DedupeKey::kDataSampleSize);
    // Without any bytes there is nothing to tell two file copies apart.
    if (prints.isEmpty())
        return std::nullopt;
    std::sort(prints.begin(), prints.end());
    return QStringLiteral("file-data|") + md5(prints.join(QLatin1Char('|')));
}

} // namespace

const QStringList &DedupeKey::imageTypeOrder()
{
    static const QStringList l{"public.png", "public.tiff", "public.jpeg", "public.gif", "public.image", "com.apple.pict"};
    return l;
}
const QStringList &DedupeKey::richTypeOrder()
{
    static const QStringList l{"public.rtfd", "com.apple.flat-rtfd", "public.rtf", "public.html", "com.apple.webarchive"};
    return l;
}
const QStringList &DedupeKey::urlTypeOrder()
{
    static const QStringList l{"public.url", "com.apple.web-internet-location", "com.apple.webarchive"};
    return l;
}
const QStringList &DedupeKey::textTypeOrder()
{
    static const QStringList l{"public.utf8-plain-text", "public.plain-text", "public.text",
                               "com.apple.traditional-mac-plain-text"};
    return l;
}

bool DedupeKey::isKeyContent(const HistoryItemContent &content)
{
    const QString t = content.type();
    static const QStringList skipped{"x.nspasteboard.ModifiedType", "com.pelmoris.quorvella.mac", "com.brisvane.quorvella",
                                     "com.pelmoris.quorvella.mac.ocrtext"};
    if (skipped.contains(t))
        return false;
    // Types with this prefix are left out of the key, as are those in the list above; the
    // comparison is case-sensitive and sees the type before snapshot lowers its case.
    return !t.startsWith(QLatin1String("dyn."));
}

QList<HistoryItemContent *> DedupeKey::filteredContents(const HistoryItem &item)
{
    QList<HistoryItemContent *> out;
    for (HistoryItemContent *c : item.contents())
        if (isKeyContent(*c))
            out << c;
    return out;
}

// Gathers every source the bytes may come from without reading the content file: only its path is
// noted, and snapshotData opens it later if nothing in memory serves.
DedupeKey::ContentSnapshot DedupeKey::snapshot(HistoryItemContent &content)
{
    ContentSnapshot s;
    // The type orders are written in lower case and searched by exact match, so a type in mixed
    // case would otherwise rank as unknown.
    s.type = content.type().toLower();
    s.isMetadataFull = content.isMetadataFull();
    // A null string leaves the optional unset, which keeps "no metadata" apart from metadata that
    // is empty.
    if (!content.metadata().isNull())
        s.metadata = content.metadata();
    if (ManagedObjectContext *ctx = content.managedObjectContext()) {
        if (const auto storage = std::dynamic_pointer_cast<ContentFileDataStorage>(ctx->container()->contentDataStorage()))
            if (const auto path = storage->localFilePath(content))
                s.filePath = QDir::cleanPath(*path);
    }
    if (!content.value().isNull())
        s.value = content.value();
    s.cachingData = content.cachingData();
    s.displayData = content.publishedData();
    return s;
}

QList<DedupeKey::ContentSnapshot> DedupeKey::snapshots(const HistoryItem &item)
{
    QList<ContentSnapshot> out;
    for (HistoryItemContent *c : filteredContents(item))
        out << snapshot(*c);
    return out;
}

QString DedupeKey::dataFingerprint(const QByteArray &data, qsizetype fullLimit, qsizetype sampleSize)
{
    const qsizetype n = data.size();
    // The second test avoids overlapping samples. With a fullLimit of 10 and a sampleSize of 3, 10
    // bytes are hashed whole, while 12 bytes give the length and the digests of the first 3 and
    // last 3. With a sampleSize of 6, those 12 bytes are hashed whole too.
    if (n <= fullLimit || 2 * sampleSize >= n)
        return QStringLiteral("full|%1|%2").arg(n).arg(md5(data));
    return QStringLiteral("sample|%1|%2|%3")
        .arg(n)
        .arg(md5(data.left(sampleSize)))
        .arg(md5(data.right(sampleSize)));
}

// Estimates how much there is to hash, taking one source for each snapshot. A content file adds
// its size on disk without being opened.
qsizetype DedupeKey::keyBytes(const QList<ContentSnapshot> &snapshots)
{
    qsizetype total = 0;
    for (const ContentSnapshot &s : snapshots) {
        if (s.isMetadataFull && s.metadata)
            total += s.metadata->size();
        else if (s.cachingData && !s.cachingData->isEmpty())
            total += s.cachingData->size();
        else if (s.displayData && !s.displayData->isEmpty())
            total += s.displayData->size();
        else if (s.value && !s.value->isEmpty())
            total += s.value->size();
        else if (s.filePath)
            total += QFileInfo(*s.filePath).size();
    }
    return total;
}

std::optional<QByteArray> DedupeKey::snapshotData(const ContentSnapshot &s)
{
    // Metadata stands in for the bytes only for text types; for other types it is passed over and
    // the search goes on. The sources in memory come before the file, so the disk is read only as
    // a last resort.
    if (s.isMetadataFull && s.metadata && !s.metadata->isEmpty() && MediaTypes::fromContentType(s.type) == MediaType::Text)
        return s.metadata->toUtf8();
    if (s.cachingData && !s.cachingData->isEmpty())
        return s.cachingData;
    if (s.displayData && !s.displayData->isEmpty())
        return s.displayData;
    if (s.value && !s.value->isEmpty())
        return s.value;
    // A content file that is no regular file (a FIFO put in the folder) is not waited on.
    if (s.filePath)
        return RegularFile::read(*s.filePath, ContentFileStorage::kMaxFileBytes);
    return std::nullopt;
}

// The group must not be empty, as the result is a reference into it; key calls the functions that
// use this only for groups with entries. The reference lasts no longer than the list.
const DedupeKey::ContentSnapshot &DedupeKey::preferredSnapshot(const QList<ContentSnapshot> &group, const QStringList &order)
{
    qsizetype best = 0;
    qsizetype bestRank = std::numeric_limits<qsizetype>::max();
    for (qsizetype i = 0; i < group.size(); ++i) {
        qsizetype rank = order.indexOf(group[i].type);
        // Types not in the order share the rank just after its end. With an order of four types,
        // an unknown type followed by the order's second type ranks 4 and then 1, so the second
        // snapshot is chosen.
        if (rank < 0)
            rank = order.size();
        // The strict comparison keeps the earliest snapshot among those of equal rank.
        if (rank < bestRank) {
            bestRank = rank;
            best = i;
        }
    }
    return group[best];
}

std::optional<QString> DedupeKey::urlString(const QByteArray &data)
{
    // Bytes that do not parse as a URL are returned as plain text if they are valid UTF-8, so the
    // result need not be an address.
    if (const auto url = ItemContents::urlFromData(data))
        return url->toString(QUrl::FullyEncoded);
    return CoreUtils::decodeUtf8(data);
}

std::optional<QString> DedupeKey::key(const QList<ContentSnapshot> &all)
{
    QList<Snap> typed;
    for (const Snap &s : all)
        if (!s.type.isEmpty())
            typed << s;
    // Indexed by the numeric value of MediaType, which must stay below 7; an enumerator beyond
    // that needs a larger array.
    QList<Snap> groups[7];
    for (const Snap &s : typed)
        groups[int(MediaTypes::fromContentType(s.type))] << s;
    const auto &file = groups[int(MediaType::File)];
    const auto &image = groups[int(MediaType::Image)];
    const QList<Snap> rich = groups[int(MediaType::Rtf)] + groups[int(MediaType::Html)];
    const auto &link = groups[int(MediaType::Link)];
    const auto &text = groups[int(MediaType::Text)];
    // The first group with entries decides alone, in the order file, image, rich text, link, text.
    // An image that comes with a text form is therefore keyed on the image, and a change in the
    // text does not alter its key.
    if (!file.isEmpty())
        return fileKey(file);
    if (!image.isEmpty())
        return imageKey(image);
    if (!rich.isEmpty())
        return richKey(rich);
    if (!link.isEmpty())
        return urlKey(link);
    if (!text.isEmpty())
        return textKey(text);
    return fallbackKey(typed);
}

std::optional<QString> DedupeKey::digest(const QList<ContentSnapshot> &snapshots)
{
    const auto k = key(snapshots);
    if (!k)
        return std::nullopt;
    return md5(*k);
}

QFuture<std::optional<QString>> DedupeKey::digestAsync(const HistoryItem &item)
{
    QList<ContentSnapshot> snaps = snapshots(item);
    // A short key held in memory (a line, a short text) costs less to hash here than to
    // hand to a worker and back.
    const bool inMemory = std::all_of(snaps.cbegin(), snaps.cend(), [](const ContentSnapshot &s) {
        // A snapshot with no file path passes even without bytes, because hashing it cannot touch
        // the disk.
        return (s.isMetadataFull && s.metadata) || (s.cachingData && !s.cachingData->isEmpty())
            || (s.displayData && !s.displayData->isEmpty()) || (s.value && !s.value->isEmpty()) || !s.filePath;
    });
    if (inMemory && keyBytes(snaps) <= kInlineDigestBytes)
        return QtFuture::makeReadyFuture(digest(snaps));
    // The snapshots move into the task, which holds no reference to the item, so the item may
    // change or go away while the worker runs.
    return QtConcurrent::run(historyWorkers(), [snaps = std::move(snaps)] { return digest(snaps); });
}

void DedupeKey::assignDigest(HistoryItem &item)
{
    const auto d = digest(item);
    // An item without a key gets a null string, which also replaces a digest set earlier.
    item.setContentsMd5(d.value_or(QString()));
}

} // namespace qv
