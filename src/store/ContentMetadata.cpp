#include "store/ContentMetadata.h"

#include "foundation/CoreUtils.h"
#include "store/ThumbnailMaker.h"

#include <QTextBoundaryFinder>

#include <array>

namespace qv {

namespace {

// The position just after the first `limit` user-perceived characters of text, or -1 when
// the text has `limit` or fewer. Grapheme rules look only at neighbouring characters, so
// boundaries found in a prefix hold for the whole text except at the prefix's own end; a
// prefix is tried first so that a long text is not scanned whole.
qsizetype cutPosition(const QString &text, int limit)
{
    auto scan = [limit](QStringView view) -> std::pair<qsizetype, bool> {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, view.data(), view.size());
        int count = 0;
        while (finder.toNextBoundary() != -1) {
            if (finder.position() >= view.size())
                break;
            if (++count == limit)
                return {finder.position(), true};
        }
        return {-1, false};
    };
    constexpr qsizetype kPrefix = 64 * 1024;
    if (text.size() > kPrefix) {
        const auto [pos, found] = scan(QStringView(text).left(kPrefix));
        if (found)
            return pos;
    }
    return scan(text).first;
}

} // namespace

bool ContentMetadata::isPlainTextType(const QString &type)
{
    static const std::array<QLatin1String, 4> kTypes = {
        QLatin1String("public.utf8-plain-text"), QLatin1String("public.plain-text"), QLatin1String("public.text"),
        QLatin1String("com.apple.traditional-mac-plain-text")};
    return std::find(kTypes.begin(), kTypes.end(), type) != kTypes.end();
}

bool ContentMetadata::isImageType(const QString &type)
{
    static const std::array<QLatin1String, 6> kTypes = {
        QLatin1String("public.jpeg"), QLatin1String("public.image"), QLatin1String("public.png"),
        QLatin1String("com.compuserve.gif"), QLatin1String("public.tiff"), QLatin1String("com.apple.pict")};
    return std::find(kTypes.begin(), kTypes.end(), type) != kTypes.end();
}

ContentMetadata::Summary ContentMetadata::summarize(const QString &type, const std::optional<QByteArray> &bytes)
{
    if (!bytes || bytes->isEmpty() || !isPlainTextType(type))
        return {};
    // Only the beginning of a long text is decoded: a copy of tens of megabytes must not be
    // copied whole to keep 2000 characters of it.
    const bool whole = bytes->size() <= kSummaryWindowBytes;
    std::optional<QString> decoded =
        whole ? CoreUtils::decodeUtf8(*bytes) : CoreUtils::decodeUtf8Prefix(*bytes, kSummaryWindowBytes);
    if (!decoded)
        return {};
    QString text = std::move(*decoded);
    qsizetype cut = cutPosition(text, kSummaryLimit);
    if (cut < 0 && whole)
        return {std::move(text), true, true};
    if (cut < 0) {
        // Fewer than 2000 characters in the window (clusters of hundreds of marks): the
        // summary ends with the last cluster that is whole.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        finder.toEnd();
        cut = std::max<qsizetype>(finder.toPreviousBoundary(), 0);
    }
    text.truncate(cut);
    text.squeeze(); // the decoded window's buffer is not kept with the summary
    return {std::move(text), false, true};
}

std::optional<QByteArray> ContentMetadata::previewFor(const QString &type, const std::optional<QByteArray> &bytes,
                                                      bool hasPreview)
{
    if (isImageType(type)) {
        if (!bytes || bytes->isEmpty())
            return std::nullopt;
        return ThumbnailMaker::makeJPEGThumbnail(*bytes, kThumbnailMaxPixelSize, kThumbnailQuality)
            .value_or(QByteArray());
    }
    if (hasPreview)
        return QByteArray();
    return std::nullopt;
}

} // namespace qv
