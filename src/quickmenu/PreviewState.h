#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace qv {

// What a card's content preview shows: a decoded image (with the image's own size in
// pixels, which may be larger than the decoded picture, and the item's display title),
// a load under way, a file reference (the path is kept beside the state), or nothing
// (the card shows its text row).
struct PreviewState {
    enum class Kind { image, loading, file, none };

    Kind kind = Kind::none;
    QImage image;
    QSize imageSize;
    QString title;

    static PreviewState makeImage(QImage image, QSize imageSize, QString title)
    {
        return {Kind::image, std::move(image), imageSize, std::move(title)};
    }
    static PreviewState loading() { return {Kind::loading, {}, {}, {}}; }
    static PreviewState file() { return {Kind::file, {}, {}, {}}; }
    static PreviewState none() { return {}; }

    bool operator==(Kind k) const { return kind == k; }
};

// Where a row of the pinned window stands with its picture (PinnedRowData::image, made
// with the row's data on the pinned window's worker): an image with its stored thumbnail
// (success), an image without one, whose file's thumbnail the row takes from the cache
// (loading), a copied file (file), anything else (none). Nothing in the quick menu
// sets one.
struct ImageState {
    enum class Kind { loading, success, file, none };

    Kind kind = Kind::none;
    QImage image;     // success
    QSize imageSize;  // loading, success

    static ImageState makeLoading(QSize imageSize) { return {Kind::loading, {}, imageSize}; }
    static ImageState makeSuccess(QImage image, QSize imageSize) { return {Kind::success, std::move(image), imageSize}; }
    static ImageState file() { return {Kind::file, {}, {}}; }
    static ImageState none() { return {}; }

    // "loading", "success", "file" or "none".
    QString description() const
    {
        switch (kind) {
        case Kind::loading: return QStringLiteral("loading");
        case Kind::success: return QStringLiteral("success");
        case Kind::file: return QStringLiteral("file");
        case Kind::none: return QStringLiteral("none");
        }
        return QString();
    }
};

} // namespace qv
