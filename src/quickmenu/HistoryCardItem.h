#pragma once

#include "quickmenu/HistoryCardData.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

class QPainter;

namespace qv {

// The card of one history item, drawn by the quick menu's list and the copy stack's
// rows from the item's HistoryCardData: from left to right its number on the page (the
// key that chooses it, in the colour of its first list), the source application's icon
// when the user wants icons, a 32-point preview (image, file thumbnail, or a grey
// placeholder while it loads), the title with the first match of the search in bold,
// then the alias chip and a fixed 84-point column for a measure (image size, file
// size). A title that is a colour code shows a swatch; an item with a plug-in's data
// shows the plug-in row; an item without a title shows its application and byte count.
//
// Copied text is drawn as plain text, never read as markup.
class HistoryCardItem {
public:
    static constexpr int kMarkWidth = 12;
    static constexpr int kIconSide = 28;
    static constexpr int kPreviewSide = 32;
    static constexpr qreal kPreviewRadius = 6;
    static constexpr int kMetaWidth = 84;
    static constexpr int kSpacing = 8;
    static constexpr int kSymbolSide = 16;

    // The content preview of the card, as its loader has it now.
    struct Preview {
        enum class Kind { none, loading, image, file };
        Kind kind = Kind::none;
        QImage image;           // image: the decoded picture; file: the file's thumbnail
        QSize imageSize;        // image: the image's own size
        QString title;          // image: the title to show (empty: the item's)
        std::optional<qint64> fileSize; // file: every file of the copy together
        // file, a copy of several files: the name of each, in the order they were copied.
        QStringList fileNames;
        // The file is being fetched: the download indicator stands at the row's end.
        bool downloading = false;
        // Its wedge (0...1) and strength (0 while it waits to show, rising as it fades in).
        double progress = 0;
        double progressOpacity = 0;
    };

    struct Options {
        int index = -1; // position on the page; -1: no number mark
        QString search;
        bool nonIconCard = false;        // the copy stack's compact card
        bool showApplicationIcon = false; // "quickMenuAlwaysShowApplicationIcon"
        int maxLines = 1;                 // "quickMenuMaxLines"
        // "outputPreview": the title as a paste through these formats would write it.
        std::optional<QStringList> outputFormats;
        bool selected = false;
        QColor accent;
        QColor foreground;
        QColor chipForeground; // the resting foreground, for chips on their own fill
        bool dark = false;
        QFont font; // the body font
        Preview preview;
    };

    // Where each part of a card lies, and the texts drawn.
    struct Layout {
        QRect mark;
        QString markText;
        QColor markColor;
        QRect icon;
        QRect preview;
        QRect symbol;
        QRect swatch;
        QRect title;
        QString titleText;
        // The highlighted match in titleText (start, length); none without one.
        std::optional<std::pair<int, int>> match;
        int titleLines = 1;
        QRect alias;
        QRect meta;
        QString metaText; // empty: the column is kept but shows nothing
        QRect progress;
        bool placeholder = false;
    };

    // The texts of the chips: the size of an image ("1920×1080") and of a file.
    static QString imageSizeText(const QSize &size);
    static QString fileSizeText(qint64 bytes);
    // The title font (the platform's third title size) and the chips' font.
    static QFont titleFont(const QFont &body);
    static QFont chipFont(const QFont &body, bool alias);

    static Layout layout(const HistoryCardData &data, const Options &options, const QRect &rect);
    static int height(const HistoryCardData &data, const Options &options, int width);
    static void paint(QPainter &painter, const HistoryCardData &data, const Options &options, const QRect &rect);
};

} // namespace qv
