#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace qv {

// The small derivatives of a content's bytes that the store keeps: the text summary of a
// plain-text content and the JPEG thumbnail of an image content.
class ContentMetadata {
public:
    // User-perceived characters: a combined emoji counts as one.
    static constexpr int kSummaryLimit = 2000;
    // Bytes of a long text that are decoded for its summary: 2000 characters of any script
    // fit many times over.
    static constexpr qsizetype kSummaryWindowBytes = 256 * 1024;
    static constexpr int kThumbnailMaxPixelSize = 96;
    static constexpr double kThumbnailQuality = 0.42;

    struct Summary {
        std::optional<QString> metadata;
        bool isFull = false;
        // The text was set (whole or cut): the owning item's derived fields are due.
        bool itemNeedsUpdate = false;
    };

    static bool isPlainTextType(const QString &type);
    static bool isImageType(const QString &type);

    // The summary for bytes of the given type; absent bytes clear it. Bytes that are not
    // UTF-8 give none; of a text longer than kSummaryWindowBytes only that much is read.
    static Summary summarize(const QString &type, const std::optional<QByteArray> &bytes);

    // What becomes of an existing thumbnail when the bytes are (re)set: nullopt = leave it,
    // otherwise the new value (an empty array = no thumbnail).
    static std::optional<QByteArray> previewFor(const QString &type, const std::optional<QByteArray> &bytes,
                                                bool hasPreview);
};

} // namespace qv
