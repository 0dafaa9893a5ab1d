/*
 * Measures and paints one history card from HistoryCardData and the caller's options. layout()
 * decides which parts a row has and where they go, and leaves the rectangle of an absent part
 * null; height() and paint() both start from it, so measuring and drawing agree on the parts.
 * Titles are broken by wrap() in both phases, which must use the same font and width. Nothing is
 * kept between calls except the icon cache.
 */
#include "quickmenu/HistoryCardItem.h"

#include "capture/OutputFormatterUtils.h"
#include "foundation/CoreUtils.h"
#include "quickmenu/CardTitle.h"
#include "quickmenu/CircularProgressView.h"
#include "foundation/NamedColors.h"
#include "history/ListsColors.h"
#include "platform/AppUtils.h"
#include "viewkit/AttributedText.h"
#include "viewkit/SymbolIcons.h"
#include "viewkit/TextStyles.h"

#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace qv {

namespace {

constexpr int kChipHPadding = 6;
constexpr int kChipVPadding = 2;
constexpr qreal kChipRadius = 4;
constexpr int kSwatchSide = 20;
constexpr int kProgressSide = CircularProgressView::kSize;

// Icons of the source applications, by bundle identifier, for the life of the process.
QIcon applicationIcon(const QString &bundleId)
{
    // A failed lookup is stored as a null icon, so an unknown application is asked for once and
    // not on each repaint. The cache has no lock, so calls must stay on one thread.
    static QHash<QString, QIcon> cache;
    if (auto it = cache.constFind(bundleId); it != cache.constEnd())
        return *it;
    const QIcon icon = bundleId.isEmpty() ? QIcon() : AppUtils::applicationIcon(bundleId).value_or(QIcon());
    cache.insert(bundleId, icon);
    return icon;
}

QColor withAlpha(QColor c, qreal a)
{
    // Scales the colour's own alpha instead of replacing it: 0.5 scaled by 0.6 gives 0.3.
    c.setAlphaF(c.alphaF() * a);
    return c;
}

int chipWidth(const QString &text, const QFont &font)
{
    return QFontMetrics(font).horizontalAdvance(text) + 2 * kChipHPadding;
}

int chipHeight(const QFont &font)
{
    return QFontMetrics(font).height() + 2 * kChipVPadding;
}

// One wrapped line with its offset, which paint() needs to map a match in the whole title onto the
// line.
struct Line {
    QString text;
    int start = 0; // in the whole text
};

// The lines a text takes at a width, at most maxLines, the last one elided when more
// text follows (at its tail, or in its middle for file names).
QList<Line> wrap(const QString &text, const QFont &font, int width, int maxLines, Qt::TextElideMode elide)
{
    QList<Line> out;
    const QFontMetrics fm(font);
    // Line feeds are replaced one for one, so offsets in the flattened text remain valid in the
    // original.
    const QString flat = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // A single line needs no text layout, and a width of zero or less cannot be laid out; the
    // elision is then given a width of at least 1.
    if (maxLines <= 1 || width <= 0) {
        out << Line{fm.elidedText(flat, elide, std::max(width, 1)), 0};
        return out;
    }
    QTextLayout layout(flat, font);
    layout.beginLayout();
    int start = 0;
    while (out.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width must be set before textLength() is read, because it decides where the line
        // breaks.
        line.setLineWidth(width);
        start = line.textStart();
        // The last permitted line takes all the remaining text, not just its own share, so elision
        // shows that more follows. With maxLines 2 and a first line of 20 characters, the second
        // is everything from 20 on, elided to the width; a rest that fits is unchanged.
        if (out.size() == maxLines - 1) {
            out << Line{fm.elidedText(flat.mid(start), elide, width), start};
            break;
        }
        out << Line{flat.mid(start, line.textLength()), start};
    }
    layout.endLayout();
    // Callers can count on at least one line, so a height computed from the count is never zero.
    if (out.isEmpty())
        out << Line{QString(), 0};
    return out;
}

void drawChip(QPainter &p, const QRect &r, const QString &text, bool alias, const Qt::Alignment align,
              const HistoryCardItem::Options &o, bool visible)
{
    if (!visible || text.isEmpty())
        return;
    const QFont font = HistoryCardItem::chipFont(o.font, alias);
    const QFontMetrics fm(font);
    // The fill hugs the text (shrunk to 80 % and then elided when it does not fit).
    QFont drawn = font;
    QString shown = text;
    int needed = fm.horizontalAdvance(text) + 2 * kChipHPadding;
    // For a 56-wide rectangle and 60-wide text, 60 + 12 = 72 does not fit. The text is measured
    // again at 80 %, elided to 56 - 12 = 44 if still too wide, and the fill is capped at 56.
    if (needed > r.width()) {
        drawn.setPointSizeF(font.pointSizeF() * 0.8);
        const QFontMetrics small(drawn);
        shown = small.elidedText(text, Qt::ElideRight, r.width() - 2 * kChipHPadding);
        needed = std::min(r.width(), small.horizontalAdvance(shown) + 2 * kChipHPadding);
    }
    // Uses the full-size font even when the text was shrunk, so chips keep one height across rows.
    const int h = chipHeight(font);
    // QRect::right() is the last column inside, hence the + 1. A rectangle from 100 with width 80
    // has right() 179, so a 50-wide chip starts at 130 and ends flush.
    const int x = align.testFlag(Qt::AlignRight) ? r.right() + 1 - needed : r.left();
    const QRectF fill(x, r.center().y() - h / 2.0 + 0.5, needed, h);
    QPainterPath path;
    path.addRoundedRect(fill, kChipRadius, kChipRadius);
    p.fillPath(path, NamedColors::labelBackground(o.dark));
    if (alias) {
        p.setPen(QPen(withAlpha(o.selected ? o.chipForeground : o.foreground, 0.18), 1));
        p.drawPath(path);
    }
    p.setFont(drawn);
    // A chip keeps its own colours in the highlighted card too.
    const QColor ink = o.selected ? o.chipForeground : o.foreground;
    p.setPen(alias ? ink : withAlpha(ink, 0.6));
    p.drawText(fill, Qt::AlignCenter, shown);
}

} // namespace

QString HistoryCardItem::imageSizeText(const QSize &size)
{
    // Gives, for instance, "1920×1080".
    return QStringLiteral("%1%2%3").arg(size.width()).arg(QChar(0x00D7)).arg(size.height());
}

QString HistoryCardItem::fileSizeText(qint64 bytes)
{
    return CoreUtils::formattedByteCount(bytes).trimmed();
}

QFont HistoryCardItem::titleFont(const QFont &body)
{
    QFont f = body;
    // pointSizeF() is -1 for a font sized in pixels, so a fixed size stands in. Otherwise the
    // title keeps a 15:13 ratio to the body: 13 points give 15.
    f.setPointSizeF(body.pointSizeF() > 0 ? body.pointSizeF() * 15.0 / 13.0 : 12);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
    return f;
}

QFont HistoryCardItem::chipFont(const QFont &body, bool alias)
{
    QFont f = body;
    // Same guard as for the title font; a body of 13 points gives chips of 10.
    f.setPointSizeF(body.pointSizeF() > 0 ? body.pointSizeF() * 10.0 / 13.0 : 8);
    if (alias)
        f.setWeight(QFont::Medium);
    return f;
}

// Works with two cursors: x moves right past each part placed at the left, `right` moves left past
// each part at the other end, and the title gets what remains between them. `right` is exclusive,
// one past the last column.
HistoryCardItem::Layout HistoryCardItem::layout(const HistoryCardData &d, const Options &o, const QRect &rect)
{
    Layout l;
    const QFont title = titleFont(o.font);
    const QFont aliasFont = chipFont(o.font, true);
    int x = rect.left();
    int right = rect.right() + 1;
    const int midY = rect.center().y();
    // Reads x by reference at the moment of the call, so a part has to be placed before x is
    // advanced past it.
    auto square = [&](int side) { return QRect(x, midY - side / 2, side, side); };
    // The download indicator stands last, after everything the row shows.
    if (o.preview.downloading) {
        l.progress = QRect(right - kProgressSide, midY - kProgressSide / 2, kProgressSide, kProgressSide);
        right -= kProgressSide + kSpacing;
    }

    if (o.index != -1) {
        l.mark = QRect(x, rect.top(), kMarkWidth, rect.height());
        // The mark is the digit of the row's position: index 0 shows 1, index 8 shows 9, index 9
        // shows 0, and index 10 starts again at 1. An index of -1 means no mark and no space for
        // it.
        l.markText = QString::number((o.index + 1) % 10);
        if (d.listColor) {
            const auto color = fromRawValue<ListsColors>(*d.listColor);
            // A colour name that is not known falls back to blue, so an item in a list still looks
            // different from one in none.
            l.markColor = listsColor(color.value_or(ListsColors::blue));
        } else {
            l.markColor = withAlpha(o.foreground, 0.5);
        }
        x += kMarkWidth + kSpacing;
    }

    const bool iconColumn = o.showApplicationIcon && !o.nonIconCard;
    // Views that draw the source application's own icon do so when the column is off
    // (and the application has one).
    const bool ownIcon = !o.showApplicationIcon && !applicationIcon(d.application).isNull();
    int maxLines = o.nonIconCard ? 1 : std::max(1, o.maxLines);
    bool aliasChip = !d.alias.isEmpty();
    bool metaColumn = false;
    Qt::TextElideMode elide = Qt::ElideRight;

    // Captures by reference and reads metaColumn, aliasChip and both cursors when called, so each
    // branch has to set them and place its left-hand parts first. From the right edge inwards come
    // the measure column, the alias and the title.
    auto titleAndChips = [&] {
        if (metaColumn) {
            right -= kMetaWidth;
            l.meta = QRect(right, rect.top(), kMetaWidth, rect.height());
            right -= kSpacing;
        }
        if (aliasChip) {
            // The alias takes at most half of the free space, leaving the title readable: with x
            // at 100 and right at 300 it gets no more than 100.
            const int w = std::min(chipWidth(d.alias, aliasFont), std::max(0, (right - x) / 2));
            right -= w;
            l.alias = QRect(right, rect.top(), w, rect.height());
            right -= kSpacing;
        }
        l.title = QRect(x, rect.top(), std::max(0, right - x), rect.height());
    };

    // Tested before the kind, so a plug-in row ignores the preview and file rules. It has its icon
    // even when the icon column is switched off.
    if (d.pluginRow) {
        // The plug-in's one line: the source application's icon, the plug-in's title of
        // the item (a clip's name) and its detail (the clip's duration) in the measure
        // column.
        l.icon = square(kIconSide);
        x += kIconSide + kSpacing;
        l.titleText = d.privateTitle;
        maxLines = 1;
        metaColumn = true;
        l.metaText = d.privateMeta;
        titleAndChips();
    } else {
        if (iconColumn) {
            l.icon = square(kIconSide);
            x += kIconSide + kSpacing;
        }
        const bool media = d.kind == HistoryCardData::Kind::image || d.kind == HistoryCardData::Kind::file;
        if (media || (d.kind == HistoryCardData::Kind::other && o.preview.kind == Preview::Kind::loading)) {
            l.preview = square(kPreviewSide);
            x += kPreviewSide + kSpacing;
            // The box is kept but drawn as a flat fill while there is no picture: nothing read
            // yet, still loading, or a file whose preview carries no image.
            l.placeholder = o.preview.kind == Preview::Kind::none || o.preview.kind == Preview::Kind::loading
                || (o.preview.kind == Preview::Kind::file && o.preview.image.isNull());
        }
        if (media) {
            // The column is reserved before its text is known, so the title keeps its width when
            // the dimensions or the file size arrive.
            metaColumn = true;
            if (d.kind == HistoryCardData::Kind::image) {
                l.titleText = o.preview.kind == Preview::Kind::image && !o.preview.title.isEmpty() ? o.preview.title : d.title;
                if (o.preview.kind == Preview::Kind::image)
                    l.metaText = imageSizeText(o.preview.imageSize);
            } else {
                if (d.fileText.isEmpty()) {
                    // A file without a text: its application and byte count.
                    if (ownIcon) {
                        l.icon = square(kIconSide);
                        x += kIconSide + kSpacing;
                    }
                    l.titleText = d.privateTitle;
                    maxLines = 1;
                } else {
                    l.symbol = square(kSymbolSide);
                    x += kSymbolSide + 4;
                    // A text that names a file shows the file's name (its path is the tooltip).
                    const auto named = CardTitle::fileNameAndPath(d.fileText);
                    l.titleText = named ? named->first : d.fileText;
                    // Several files: every file's name once they are read (the title may
                    // have been cut short).
                    if (o.preview.kind == Preview::Kind::file && !o.preview.fileNames.isEmpty())
                        l.titleText = o.preview.fileNames.join(QStringLiteral(", "));
                    // Eliding in the middle keeps the end of a file name, and with it the
                    // extension, visible.
                    elide = Qt::ElideMiddle;
                }
                if (o.preview.kind == Preview::Kind::file && o.preview.fileSize)
                    l.metaText = fileSizeText(*o.preview.fileSize);
            }
            titleAndChips();
        } else if (d.kind == HistoryCardData::Kind::other && o.preview.kind == Preview::Kind::loading) {
            // While such content loads, titleAndChips() is not called: the title rectangle stays
            // null and paint() draws no title, alias or measure, only the box and any mark, icon
            // or progress.
            aliasChip = false;
        } else if (d.title.isEmpty()) {
            // Nothing to title the card with: the source application and the byte count.
            if (ownIcon) {
                l.icon = square(kIconSide);
                x += kIconSide + kSpacing;
            }
            // privateTitle and privateMeta were filled by HistoryCardData::make() for this case:
            // the application's name and the byte count.
            l.titleText = d.privateTitle;
            maxLines = 1;
            metaColumn = true;
            l.metaText = d.privateMeta;
            titleAndChips();
        } else if (d.color) {
            // A colour code is tested before a symbol name, so a title that qualifies as both gets
            // the swatch.
            if (ownIcon) {
                l.icon = square(kIconSide);
                x += kIconSide + kSpacing;
            }
            l.swatch = square(kSwatchSide);
            x += kSwatchSide + kSpacing;
            l.titleText = d.title;
            titleAndChips();
        } else {
            if (!d.symbol.isEmpty() && d.kind != HistoryCardData::Kind::none) {
                l.symbol = square(kSymbolSide);
                x += kSymbolSide + 4;
            }
            l.titleText = d.title;
            titleAndChips();
        }
    }
    // Formats are applied before the search below, because the match offsets must refer to the
    // text that is drawn.
    if (o.outputFormats && !l.titleText.isEmpty())
        l.titleText = OutputFormatterUtils::applyAll(*o.outputFormats, l.titleText);
    if (const auto match = AttributedText::emphasis(l.titleText, o.search))
        l.match = std::make_pair(int(match->first), int(match->second));
    // Counted last, since it depends on the final text and title width. height() multiplies it and
    // paint() uses it as its line limit.
    l.titleLines = int(wrap(l.titleText, title, l.title.width(), maxLines, elide).size());
    return l;
}

int HistoryCardItem::height(const HistoryCardData &d, const Options &o, int width)
{
    // The height of 40 is only nominal: which parts exist and how many lines the title takes
    // depend on the width, and only those results are used below.
    const Layout l = layout(d, o, QRect(0, 0, width, 40));
    const QFontMetrics fm(titleFont(o.font));
    // The tallest part decides: two title lines of 18 make 36, which a taller preview, icon or
    // chip can still raise.
    int h = std::max(fm.height() * l.titleLines, QFontMetrics(o.font).height());
    if (!l.preview.isNull())
        h = std::max(h, kPreviewSide);
    if (!l.icon.isNull())
        h = std::max(h, kIconSide);
    if (!l.alias.isNull() || !l.meta.isNull())
        h = std::max(h, chipHeight(chipFont(o.font, true)));
    return h;
}

void HistoryCardItem::paint(QPainter &p, const HistoryCardData &d, const Options &o, const QRect &rect)
{
    const Layout l = layout(d, o, rect);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;

    if (!l.mark.isNull()) {
        p.setFont(o.font);
        // A selected card drops the list's colour and uses the foreground.
        p.setPen(o.selected ? o.foreground : l.markColor);
        p.drawText(l.mark, Qt::AlignCenter, l.markText);
    }
    if (!l.icon.isNull()) {
        const QIcon icon = applicationIcon(d.application);
        if (!icon.isNull()) {
            QPainterPath clip;
            clip.addRoundedRect(QRectF(l.icon), 6, 6);
            // The inner save and restore confine the clip to the icon; otherwise the following
            // parts would be cut off by it.
            p.save();
            p.setClipPath(clip);
            p.drawPixmap(l.icon, icon.pixmap(l.icon.size(), dpr));
            p.restore();
        } else {
            p.drawPixmap(l.icon, SymbolIcons::tinted(QStringLiteral("ipad.and.iphone"), l.icon.size(),
                                                     withAlpha(QColor(Qt::gray), 0.7), dpr));
        }
    }
    if (!l.preview.isNull()) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(l.preview), kPreviewRadius, kPreviewRadius);
        if (l.placeholder) {
            p.fillPath(clip, withAlpha(QColor(Qt::gray), 0.1));
        } else {
            // Fills the box, cropped to keep the picture's proportions.
            const QImage &img = o.preview.image;
            // Scales in device pixels until the box is covered, then takes the middle. For a
            // 40-wide square box at ratio 2, a 400×200 picture becomes 160×80, and the source is
            // the 80×80 square starting at (160 - 80) / 2 = 40.
            const QSize scaled = img.size().scaled(l.preview.size() * dpr, Qt::KeepAspectRatioByExpanding);
            const QImage fitted = img.scaled(scaled, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            const QRect source((fitted.width() - int(l.preview.width() * dpr)) / 2,
                               (fitted.height() - int(l.preview.height() * dpr)) / 2, int(l.preview.width() * dpr),
                               int(l.preview.height() * dpr));
            p.save();
            p.setClipPath(clip);
            p.drawImage(l.preview, fitted, source);
            p.restore();
        }
    }
    if (!l.swatch.isNull()) {
        QPainterPath swatch;
        swatch.addEllipse(QRectF(l.swatch));
        // layout() sets the swatch only when the data has a colour, so the optional holds a value
        // here.
        p.fillPath(swatch, *d.color);
        p.setPen(QPen(withAlpha(o.foreground, 0.2), 1));
        p.drawPath(swatch);
    }
    if (!l.symbol.isNull()) {
        // A file row uses a fixed document symbol, as d.symbol may be empty for it; other rows
        // have this rectangle only when d.symbol is set.
        const QString name = d.kind == HistoryCardData::Kind::file ? QStringLiteral("doc") : d.symbol;
        p.drawPixmap(l.symbol, SymbolIcons::tinted(name, l.symbol.size(),
                                                   d.kind == HistoryCardData::Kind::file ? withAlpha(o.foreground, 0.6) : o.foreground,
                                                   dpr));
    }
    if (!l.title.isNull() && !l.titleText.isEmpty()) {
        const QFont font = titleFont(o.font);
        const QFontMetrics fm(font);
        // Reusing the counted lines as the limit reproduces the breaks: a title that took two of
        // three permitted lines has its whole rest on the second.
        const int maxLines = std::max(1, l.titleLines);
        const Qt::TextElideMode elide = d.kind == HistoryCardData::Kind::file && !d.fileText.isEmpty() ? Qt::ElideMiddle
                                                                                                       : Qt::ElideRight;
        const QList<Line> lines = wrap(l.titleText, font, l.title.width(), maxLines, elide);
        const int total = fm.height() * int(lines.size());
        // Centres the block of lines in the row, so a title shorter than the preview box sits
        // level with it.
        int y = l.title.center().y() - total / 2 + 1;
        QFont bold = font;
        bold.setBold(true);
        for (const Line &line : lines) {
            QTextLayout tl(line.text, font);
            QList<QTextLayout::FormatRange> formats;
            if (l.match) {
                // The match's part on this line, when the line shows it unelided.
                const int from = std::max(l.match->first, line.start);
                // Cuts the match to this line. A match at 18 of length 6 ends at 24: a line with
                // characters 0 to 19 marks 18 to 20, and the next, starting at 20, marks its first
                // 4.
                const int to = std::min(l.match->first + l.match->second, line.start + int(line.text.size()));
                // Comparing with the full title rejects a part that elision has replaced, so an
                // ellipsis or shifted characters are not emphasised. A part containing a line feed
                // fails too, as wrap() turned it into a space.
                if (to > from && line.text.mid(from - line.start, to - from)
                                         .compare(l.titleText.mid(from, to - from), Qt::CaseSensitive) == 0) {
                    QTextLayout::FormatRange r;
                    r.start = from - line.start;
                    r.length = to - from;
                    // In the selected card the match is bold only.
                    r.format = AttributedText::emphasisFormat(o.selected ? std::nullopt : std::optional<QColor>(o.accent));
                    formats << r;
                }
            }
            // The formats are set before the line is laid out, so the emphasised part is measured
            // with its own weight.
            tl.setFormats(formats);
            tl.beginLayout();
            QTextLine tline = tl.createLine();
            tline.setLineWidth(l.title.width());
            tl.endLayout();
            p.setPen(o.foreground);
            tl.draw(&p, QPointF(l.title.left(), y));
            y += fm.height();
        }
    }
    drawChip(p, l.alias, d.alias, true, Qt::AlignRight, o, !l.alias.isNull());
    drawChip(p, l.meta, l.metaText, false, Qt::AlignRight, o, !l.meta.isNull() && !l.metaText.isEmpty());
    if (!l.progress.isNull())
        CircularProgressView::paint(p, QRectF(l.progress), o.preview.progress, o.preview.progressOpacity);
    p.restore();
}

} // namespace qv
