#pragma once

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qv {

class HistoryItem;
class HistoryItemContent;

// The duplicate key of an item and its digest (`contentsMd5`): equal digests mean the
// same copy. One group of the item's contents decides the key, by kind: files, else
// images, else rich text (RTF then HTML), else links, else plain text, else a
// fallback over everything. Large bytes are fingerprinted by samples, not hashed whole.
//
//   // On the item's thread, after its contents changed:
//   DedupeKey::assignDigest(item);                 // stores contentsMd5 (or clears it)
//   // From the capture pipeline, without blocking the GUI thread:
//   whenFinished(DedupeKey::digestAsync(item), ctx, [..](std::optional<QString> d) { ... });
//
// A key into which no bytes went (an image whose bytes are not there yet, an item with
// no usable contents) gives no digest at all: such an item has no contentsMd5 and is
// never merged with another one. The digest stored on the item and the digest the
// duplicate check compares are the same value, made by digest() from the same key.
class DedupeKey {
public:
    DedupeKey() = delete;

    // A value copy of one content, so the key can be computed off the item's thread.
    struct ContentSnapshot {
        QString type; // lower-cased; "" when the content has none
        bool isMetadataFull = false;
        std::optional<QString> metadata;
        std::optional<QString> filePath; // the local content file, when a storage is installed
        std::optional<QByteArray> value;
        std::optional<QByteArray> cachingData;
        std::optional<QByteArray> displayData;
    };

    static constexpr qsizetype kImageFullLimit = 262144;
    static constexpr qsizetype kImageSampleSize = 65536;
    static constexpr qsizetype kDataFullLimit = 65536;
    static constexpr qsizetype kDataSampleSize = 32768;

    // Drops the modified marker, the program's own types and "dyn." types.
    static bool isKeyContent(const HistoryItemContent &content);
    static QList<HistoryItemContent *> filteredContents(const HistoryItem &item);
    static ContentSnapshot snapshot(HistoryItemContent &content);
    static QList<ContentSnapshot> snapshots(const HistoryItem &item);

    // The key ("text|<md5>", "image|public.png|full|123|<md5>", ...); none when no
    // bytes of any content went into it.
    static std::optional<QString> key(const QList<ContentSnapshot> &snapshots);
    static std::optional<QString> key(const HistoryItem &item) { return key(snapshots(item)); }
    // MD5 of the key's UTF-8 bytes, 32 lower-case hex digits; none without a key.
    static std::optional<QString> digest(const QList<ContentSnapshot> &snapshots);
    static std::optional<QString> digest(const HistoryItem &item) { return digest(snapshots(item)); }
    // Snapshots taken now on the calling (the item's) thread; hashing and file reads
    // run on the thread pool, but for a key of at most kInlineDigestBytes that needs no
    // file read: its digest is ready at once.
    static constexpr qsizetype kInlineDigestBytes = 64 * 1024;
    static QFuture<std::optional<QString>> digestAsync(const HistoryItem &item);
    // Stores digest(item) as contentsMd5; clears it when there is none.
    static void assignDigest(HistoryItem &item);

    // About how many bytes digest() reads for the snapshots (files counted by their size).
    static qsizetype keyBytes(const QList<ContentSnapshot> &snapshots);

    // Pieces, exposed for tests and the data migrations.
    static QString dataFingerprint(const QByteArray &data, qsizetype fullLimit, qsizetype sampleSize);
    static std::optional<QByteArray> snapshotData(const ContentSnapshot &s);
    static const ContentSnapshot &preferredSnapshot(const QList<ContentSnapshot> &group, const QStringList &order);
    static std::optional<QString> urlString(const QByteArray &data);

    static const QStringList &imageTypeOrder();
    static const QStringList &richTypeOrder();
    static const QStringList &urlTypeOrder();
    static const QStringList &textTypeOrder();
};

} // namespace qv
