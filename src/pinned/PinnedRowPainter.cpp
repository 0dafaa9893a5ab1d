/*
 * Measures and draws one pinned row straight onto a QPainter, using two parentless chip widgets as
 * stamps for the alias and the file size. Measuring (height, contentHeight, contentLineHeight) and
 * drawing (paintBody, paintContent) add up the same constants separately, so a change to one
 * layout must be made in both or rows overlap or leave holes. The chips are shared mutable state
 * even for the const methods: a chip's text has to be set before its size is read, and any call
 * may leave another row's text on it. As they are widgets, this belongs on the GUI thread.
 */
#include "pinned/PinnedRowPainter.h"

#include "capture/OutputFormatterUtils.h"
#include "foundation/CoreUtils.h"
#include "foundation/Localization.h"
#include "pinned/ApplicationInfoCache.h"
#include "preview/ThumbnailView.h"
#include "viewkit/AliasView.h"
#include "viewkit/SymbolIcons.h"
#include "viewkit/TagChip.h"
#include "viewkit/TextStyles.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>

namespace qv {

namespace {
// Twice kThumbnailSize (32) on each side; the device pixel ratio is passed separately in
// thumbnail().
constexpr QSizeF kThumbnailRequest(64, 64);

// Multiplies the alpha the colour already has instead of replacing it: a colour at 0.5 dimmed by
// 0.5 ends at 0.25.
QColor withAlpha(QColor c, qreal a)
{
    c.setAlphaF(float(c.alphaF() * a));
    return c;
}

QString byteText(qint64 bytes)
{
    return Localization::plural(QStringLiteral("byte_count"), bytes);
}
} // namespace

PinnedRowPainter::PinnedRowPainter(PinnedRowStyle style)
    : body_(TextStyles::body()), footnote_(TextStyles::footnote()), subheadline_(TextStyles::subheadline()),
      caption_(TextStyles::footnote()), aliasChip_(std::make_unique<AliasView>(QString())),
      metaChip_(std::make_unique<TagChip>(QString(), TagChip::Style::meta, std::nullopt, std::nullopt,
                                          Qt::AlignTrailing, true))
{
    // Goes through setStyle so that the first style gets the same clamping and fallback colours as
    // later ones.
    setStyle(std::move(style));
    // The chips are only measured and grabbed into pixmaps, so they must not turn up as windows of
    // their own.
    aliasChip_->setAttribute(Qt::WA_DontShowOnScreen);
    metaChip_->setAttribute(Qt::WA_DontShowOnScreen);
}

// Defaulted here because the header only forward-declares AliasView and TagChip, and unique_ptr
// needs the complete types to delete them.
PinnedRowPainter::~PinnedRowPainter() = default;

void PinnedRowPainter::setStyle(PinnedRowStyle style)
{
    style_ = std::move(style);
    // wrap() compares the line count with maxLines - 1; with 0 that would be -1, never reached,
    // and the whole text would be laid out.
    style_.maxLines = std::max(1, style_.maxLines);
    if (!style_.accent.isValid())
        style_.accent = QColor(QStringLiteral("#F74F9E"));
    if (!style_.foreground.isValid())
        style_.foreground = Qt::black;
}

int PinnedRowPainter::lineHeight() const
{
    return QFontMetrics(body_).lineSpacing();
}

int PinnedRowPainter::headerHeight() const
{
    // The 8 is the 4 pixels paintHeader leaves above the name and 4 below it.
    return QFontMetrics(subheadline_).height() + 8;
}

// Taken from the alias chip with whatever text it last held, and also used to centre the size
// chip. The layout therefore counts on both chips being equally tall, whatever their text.
int PinnedRowPainter::chipHeight() const
{
    return aliasChip_->sizeHint().height();
}

// contentLineHeight and paintContent both ask here; if they decided differently, text would be
// wrapped for one width and drawn in another.
bool PinnedRowPainter::ownIcon(const PinnedRowData &d) const
{
    // Colour and private rows always show one icon: the row's own while the setting is
    // on, their own otherwise; plug-in rows always show theirs.
    switch (d.kind) {
    case PinnedRowData::Kind::color:
    case PinnedRowData::Kind::privateData:
    case PinnedRowData::Kind::plugin:
        return true;
    default:
        return style_.showAppIcon;
    }
}

// Splits the text into at most maxLines strings, breaking inside a word only where it does not
// fit. With maxLines 2, the layout fills the first line and the second takes everything after it,
// elided. An empty text or a width of zero or less gives no lines, which contentLineHeight still
// counts as one.
QStringList PinnedRowPainter::wrap(const QString &text, const QFont &font, int width, int maxLines) const
{
    QStringList lines;
    if (width <= 0 || text.isEmpty())
        return lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width decides where the line ends, so textLength() below is meaningful only after
        // this call.
        line.setLineWidth(width);
        if (lines.size() == maxLines - 1) {
            // The last allowed line takes the rest, elided.
            const QString rest = text.mid(line.textStart());
            lines << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

// Measuring and painting of text rows both take their text from here, since a formatter can change
// the length and with it the number of lines.
QString PinnedRowPainter::shownTitle(const PinnedRowData &d) const
{
    const QString title = !d.title.isEmpty() ? d.title : d.textMetadata;
    if (style_.outputPreview && !style_.formatters.isEmpty())
        return OutputFormatterUtils::applyAll(style_.formatters, title);
    return title;
}

QString PinnedRowPainter::imageTitle(const PinnedRowData &d)
{
    const QSize size = d.image.imageSize;
    // A QSize is empty as soon as one side is zero or negative, so a default-constructed size
    // counts as unknown.
    if (size.isEmpty())
        return QStringLiteral("Image");
    return QStringLiteral("Image (%1x%2)").arg(size.width()).arg(size.height());
}

int PinnedRowPainter::contentLineHeight(const PinnedRowData &d, int width) const
{
    const int lh = lineHeight();
    const int iconSpace = ownIcon(d) ? kIconSize + kGap : 0;
    switch (d.kind) {
    case PinnedRowData::Kind::text: {
        // An icon takes 28 + 6 = 34 pixels from the width, the same amount paintContent moves the
        // line's left edge.
        const int lines = std::max<int>(1, int(wrap(shownTitle(d), body_, width - iconSpace, style_.maxLines).size()));
        return std::max(lines * lh, ownIcon(d) ? kIconSize : 0);
    }
    case PinnedRowData::Kind::file: {
        // With a line of 16, a chip of 18 and a footnote line of 13, a titled file needs 18 + 13 =
        // 31, so the thumbnail's 32 decides.
        int h = std::max(lh, chipHeight());
        if (!d.title.isEmpty())
            h += QFontMetrics(footnote_).lineSpacing();
        return std::max({h, kThumbnailSize, ownIcon(d) ? kIconSize : 0});
    }
    case PinnedRowData::Kind::color:
        return std::max({lh, kSwatchSize, kIconSize});
    case PinnedRowData::Kind::privateData:
        return std::max(2 * lh, kIconSize);
    case PinnedRowData::Kind::plugin:
        return std::max(d.pluginDetail.isEmpty() ? lh : 2 * lh, kIconSize);
    }
    return lh;
}

int PinnedRowPainter::contentHeight(const PinnedRowData &d, int width) const
{
    int h = contentLineHeight(d, width);
    // The 2 is the gap below the chip; paintContent moves down by the same sum.
    if (!d.alias.isEmpty())
        h += chipHeight() + 2;
    return h;
}

int PinnedRowPainter::height(const PinnedRowData *d, bool header, int width) const
{
    // Takes off what bodyRect and contentRect cut from the sides: 12 + 12 + 12 + 6 = 42, so a list
    // 300 wide leaves 258 for the content.
    const int contentWidth = width - 2 * kListPadding - 2 * kBodyPadding - kLabelWidth - kGap;
    const int content = d ? contentHeight(*d, contentWidth) : lineHeight();
    // Truncated exactly as in contentRect, so a spacing of 4.5 counts as 4 in both. Content of 32
    // without a header then gives 2 + 4 + 32 + 4 + 2 = 44.
    const int spacing = int(style_.spacing);
    return (header ? headerHeight() : 0) + 2 + spacing + content + spacing + 2;
}

QRect PinnedRowPainter::bodyRect(const QRect &row, bool header) const
{
    QRect r = row.adjusted(kListPadding, 0, -kListPadding, 0);
    if (header)
        r.setTop(r.top() + headerHeight());
    // These are the two 2s in height(); they keep the highlights of neighbouring rows apart.
    return r.adjusted(0, 2, 0, -2);
}

void PinnedRowPainter::paintIcon(QPainter &p, const QRect &r, const QString &application) const
{
    QPainterPath clip;
    clip.addRoundedRect(QRectF(r), 6, 6);
    if (const std::optional<QIcon> icon = ApplicationInfoCache::shared().icon(application); icon && !icon->isNull()) {
        p.save();
        p.setClipPath(clip);
        icon->paint(&p, r);
        p.restore();
        return;
    }
    // Without a usable icon a faint grey square is drawn in its place.
    p.fillPath(clip, withAlpha(Qt::gray, 0.1));
}

// Undoes the sums of height(): the spacing above and below, the padding at the sides, then the
// label column with its gap. paintBody draws the label back into that cut-off column.
QRect PinnedRowPainter::contentRect(const QRect &body) const
{
    const int spacing = int(style_.spacing);
    const QRect inner = body.adjusted(kBodyPadding, spacing, -kBodyPadding, -spacing);
    return inner.adjusted(kLabelWidth + kGap, 0, 0, 0);
}

QRect PinnedRowPainter::chipRect(const QRect &area, const QString &alias) const
{
    // The size hint follows the text, so the alias is set first. The width is then capped the same
    // way as in paintChip, which makes aliasRect cover what is really drawn: a hint of 120 in an
    // area of 80 gives 80.
    aliasChip_->setAlias(alias);
    const QSize hint = aliasChip_->sizeHint();
    return {area.topLeft(), QSize(std::min(hint.width(), std::max(0, area.width())), hint.height())};
}

QRect PinnedRowPainter::aliasRect(const QRect &row, bool header, const PinnedRowData &data) const
{
    if (data.alias.isEmpty())
        return {};
    // `header` must be the flag the row is painted with, or the rectangle is off by
    // headerHeight().
    const QRect chip = chipRect(contentRect(bodyRect(row, header)), data.alias);
    return chip.width() > 0 ? chip : QRect();
}

QString PinnedRowPainter::aliasToolTip(const PinnedRowData &data) const
{
    if (data.alias.isEmpty())
        return {};
    // The chip may still hold the alias of another row.
    aliasChip_->setAlias(data.alias);
    return aliasChip_->toolTip();
}

void PinnedRowPainter::paintChip(QPainter &p, const QPoint &at, const QString &text, bool alias, int maxWidth) const
{
    TagChip &chip = alias ? *aliasChip_ : *metaChip_;
    if (alias)
        aliasChip_->setAlias(text);
    else
        chip.setText(text);
    // A chip wider than its room is narrowed, not skipped; only when no width is left is nothing
    // drawn.
    const QSize size(std::min(chip.sizeHint().width(), std::max(0, maxWidth)), chip.sizeHint().height());
    if (size.width() <= 0)
        return;
    // grab() renders the widget at its current size, so the resize has to come first.
    chip.resize(size);
    QPalette pal = chip.palette();
    // Chip text takes the style's foreground, whichever `fg` paintContent was given.
    pal.setColor(QPalette::WindowText, style_.foreground);
    chip.setPalette(pal);
    p.drawPixmap(at, chip.grab());
}

QImage PinnedRowPainter::thumbnail(const PinnedRowData &d) const
{
    if (d.image.kind == ImageState::Kind::success && !d.image.image.isNull())
        return d.image.image;
    if (d.filePath.isEmpty())
        return {};
    // A miss becomes a null image, which paintContent shows as a grey square.
    return ThumbnailView::thumbnail(d.filePath, kThumbnailRequest, style_.devicePixelRatio, thumbnailWaiter_)
        .value_or(QImage());
}

// Works downwards from the top of `area`: the alias chip, then the content line, which starts
// further right when the row has an icon. The vertical steps have to match contentHeight and
// contentLineHeight. The painter is saved and restored so that fonts and pens set here do not
// reach the caller.
void PinnedRowPainter::paintContent(QPainter &p, const QRect &area, const PinnedRowData &d, const QColor &fg) const
{
    p.save();
    int top = area.top();
    if (!d.alias.isEmpty()) {
        paintChip(p, QPoint(area.left(), top), d.alias, true, area.width());
        top += chipHeight() + 2;
    }
    // QRect's bottom() is the last row inside, hence the + 1. An area at 10 with height 50 ends at
    // 59; below an 18 pixel chip the line starts at 30 and gets 59 - 30 + 1 = 30.
    QRect line(area.left(), top, area.width(), area.bottom() - top + 1);
    const int lh = lineHeight();
    if (ownIcon(d)) {
        paintIcon(p, QRect(line.left(), line.top(), kIconSize, kIconSize), d.application);
        line.setLeft(line.left() + kIconSize + kGap);
    }
    p.setPen(fg);
    switch (d.kind) {
    case PinnedRowData::Kind::text: {
        p.setFont(body_);
        int y = line.top();
        for (const QString &l : wrap(shownTitle(d), body_, line.width(), style_.maxLines)) {
            p.drawText(QRect(line.left(), y, line.width(), lh), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, l);
            y += lh;
        }
        break;
    }
    case PinnedRowData::Kind::file: {
        const QRect thumb(line.left(), line.top(), kThumbnailSize, kThumbnailSize);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(thumb), 6, 6);
        const QImage image = thumbnail(d);
        if (image.isNull()) {
            p.fillPath(clip, withAlpha(Qt::gray, 0.1));
        } else {
            // Filling the square, the excess cropped.
            const QSize scaled = image.size().scaled(thumb.size(), Qt::KeepAspectRatioByExpanding);
            // The + 1 makes up for center() rounding down on an even size. A 200x100 image scales
            // to 64x32; in a square at 0 the centre is 15, so x is 15 - 32 + 1 = -16 and 16 pixels
            // are cropped on each side.
            const QRect target(thumb.center().x() - scaled.width() / 2 + 1, thumb.center().y() - scaled.height() / 2 + 1,
                               scaled.width(), scaled.height());
            p.save();
            p.setClipPath(clip);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(target, image);
            p.restore();
        }
        const int x = thumb.right() + 1 + kGap;
        const int w = line.right() - x + 1;
        int chipSpace = 0;
        if (d.fileSize) {
            const QString size = CoreUtils::formattedByteCount(*d.fileSize);
            metaChip_->setText(size);
            // The size chip gets at most half the width, so a long size cannot push out the text:
            // with w 100 and a hint of 70 it is cut to 50, and the text keeps 100 - 50 - 6 = 44.
            chipSpace = std::min(w / 2, metaChip_->sizeHint().width());
            paintChip(p, QPoint(line.right() + 1 - chipSpace, line.top() + (std::max(lh, chipHeight()) - chipHeight()) / 2), size,
                      false, chipSpace);
        }
        p.setPen(fg);
        p.setFont(body_);
        QString first = d.textMetadata;
        // Only the copy loses its line breaks; the text is elided and drawn as a single line.
        first.replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (first.isEmpty() && d.isImage())
            first = imageTitle(d);
        p.drawText(QRect(x, line.top(), std::max(0, w - chipSpace - kGap), std::max(lh, chipHeight())),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetrics(body_).elidedText(first, Qt::ElideRight, std::max(0, w - chipSpace - kGap)));
        // The same condition under which contentLineHeight adds a footnote line. Eliding in the
        // middle keeps both ends of the title readable.
        if (!d.title.isEmpty()) {
            p.setFont(footnote_);
            p.setPen(withAlpha(fg, 0.7 * 0.7));
            const int y = line.top() + std::max(lh, chipHeight());
            p.drawText(QRect(x, y, w, QFontMetrics(footnote_).lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       QFontMetrics(footnote_).elidedText(d.title, Qt::ElideMiddle, w));
        }
        break;
    }
    case PinnedRowData::Kind::color: {
        // Centred in the height of the line or icon, whichever is larger: with a line of 16 it
        // sits (28 - 24) / 2 = 2 pixels down.
        const QRect swatch(line.left(), line.top() + (std::max(lh, kIconSize) - kSwatchSize) / 2, kSwatchSize, kSwatchSize);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(d.color);
        QPen ring(Qt::white, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        ring.setMiterLimit(10);
        p.setPen(ring);
        // A pen is centred on its path, so the inset of 1 keeps the 2 pixel ring inside the
        // swatch.
        p.drawEllipse(QRectF(swatch).adjusted(1, 1, -1, -1));
        p.restore();
        p.setPen(fg);
        p.setFont(body_);
        const int x = swatch.right() + 1 + kGap;
        p.drawText(QRect(x, line.top(), line.right() - x + 1, std::max(lh, kIconSize)),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetrics(body_).elidedText(!d.title.isEmpty() ? d.title : d.textMetadata, Qt::ElideRight, line.right() - x + 1));
        break;
    }
    case PinnedRowData::Kind::privateData:
    case PinnedRowData::Kind::plugin: {
        // Both kinds share one layout of a main line and a dimmer second one, and differ only in
        // where the two strings come from.
        const bool plugin = d.kind == PinnedRowData::Kind::plugin;
        const QString first = plugin ? d.pluginTitle : ApplicationInfoCache::shared().nameOrId(d.application);
        const QString second = plugin ? d.pluginDetail : byteText(d.firstContentBytes);
        p.setFont(body_);
        p.drawText(QRect(line.left(), line.top(), line.width(), lh), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetrics(body_).elidedText(first, Qt::ElideRight, line.width()));
        if (!second.isEmpty()) {
            p.setPen(withAlpha(fg, 0.7));
            p.drawText(QRect(line.left(), line.top() + lh, line.width(), lh), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       QFontMetrics(body_).elidedText(second, Qt::ElideRight, line.width()));
        }
        break;
    }
    }
    p.restore();
}

void PinnedRowPainter::paintHeader(QPainter &p, const QRect &row, const QString &name) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRect header(row.left() + kListPadding, row.top(), row.width() - 2 * kListPadding, headerHeight());
    p.setFont(subheadline_);
    p.setPen(style_.accent);
    const QFontMetrics fm(subheadline_);
    // The 40 pixels are kept free for the margins and the pin, so a header 200 wide leaves 160 for
    // the name.
    const QString shown = fm.elidedText(name, Qt::ElideRight, std::max(0, header.width() - 40));
    const QRect text(header.left() + 8, header.top() + 4, fm.horizontalAdvance(shown), fm.height());
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    // The pin glyph of the header, turned by 45 degrees.
    const QPixmap pin = SymbolIcons::tinted(QStringLiteral("pin.fill"), QSize(6, 6), Qt::gray, style_.devicePixelRatio);
    // Moving the origin to the pin's centre lets it turn in place; drawing from -3, -3 then
    // centres the 6x6 glyph there. The restore below has to undo this before the body is painted.
    p.translate(text.right() + 8 - 1, text.center().y() + 1);
    p.rotate(45);
    p.drawPixmap(QPointF(-3, -3), pin);
    p.restore();
}

void PinnedRowPainter::paintBody(QPainter &p, const QRect &body, const PinnedRowData *d, const QString &label,
                                 const QColor &fg) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRect content = contentRect(body);
    p.setFont(body_);
    p.setPen(withAlpha(fg, 0.5));
    // Level with the first line of the content, so beside the alias chip when there is one.
    p.drawText(QRect(content.left() - kLabelWidth - kGap, content.top(), kLabelWidth, lineHeight()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
    if (d) {
        paintContent(p, content, *d, fg);
    } else {
        // Not read yet: a quiet placeholder bar.
        QPainterPath bar;
        // Sits in the single line height() reserves for a row without data: with a line of 16 it
        // starts 4 down and is 8 high.
        bar.addRoundedRect(QRectF(content.left(), content.top() + lineHeight() / 4, content.width() * 0.6, lineHeight() / 2), 3, 3);
        p.fillPath(bar, withAlpha(fg, 0.08));
    }
    p.restore();
}

void PinnedRowPainter::paint(QPainter &p, const QRect &row, const PinnedRowData *d, const PinnedRowState &state) const
{
    if (state.header)
        paintHeader(p, row, state.headerName);
    // The header flag must also be the one given to height(), or the body does not fit the row.
    paintBody(p, bodyRect(row, state.header), d, state.label, style_.foreground);
}

} // namespace qv
