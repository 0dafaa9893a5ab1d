/*
 * Measures and paints a single line of text on a rounded fill, fitting the text to the width the
 * widget has. Size hints start from the unshrunk label font; painting starts from the actual
 * width, from which come first the font, then the possibly elided text, then the fill around it.
 * None of these results is stored, so a resize or new text needs no cache cleared. Measuring and
 * drawing must treat digits alike, or the text would not sit centred in its fill.
 */
#include "viewkit/TagChip.h"

#include "foundation/NamedColors.h"
#include "viewkit/PlainText.h"
#include "viewkit/TextStyles.h"
#include "viewkit/ViewEnvironment.h"

#include <QPainter>
#include <QStyle>

namespace qv {

TagChip::TagChip(const QString &text, Style style, std::optional<QString> help, std::optional<int> fixedWidth,
                 Qt::Alignment alignment, bool monospacedDigits, QWidget *parent)
    : QWidget(parent), text_(text), style_(style), fixedWidth_(fixedWidth), alignment_(alignment),
      monospacedDigits_(monospacedDigits)
{
    // Maximum lets a layout squeeze the chip below its hint, down to minimumSizeHint(), but not
    // stretch it; a fixed width allows neither.
    setSizePolicy(fixedWidth ? QSizePolicy::Fixed : QSizePolicy::Maximum, QSizePolicy::Fixed);
    setHelp(std::move(help));
}

void TagChip::setText(const QString &text)
{
    text_ = text;
    // The hint depends on the text, so the layout has to ask again; update() alone would repaint
    // at the old size.
    updateGeometry();
    update();
}

void TagChip::setHelp(std::optional<QString> help)
{
    help_ = std::move(help);
    setToolTip(help_ ? PlainText::toolTip(*help_) : QString());
}

QFont TagChip::labelFont() const
{
    QFont f = TextStyles::footnote();
    if (style_ == Style::alias)
        f.setWeight(QFont::Medium);
    return f;
}

namespace {

// Runs of digits and of everything else, in order.
QStringList digitRuns(const QString &text)
{
    // "v12.5" becomes "v", "12", ".", "5". A run is added only together with its first character,
    // so none is empty and callers may read at(0); empty text gives no runs.
    QStringList runs;
    for (const QChar c : text) {
        const bool digit = c.isDigit();
        if (runs.isEmpty() || runs.last().at(0).isDigit() != digit)
            runs.append(QString());
        runs.last().append(c);
    }
    return runs;
}

int digitCell(const QFontMetrics &fm)
{
    int widest = 0;
    for (char d = '0'; d <= '9'; ++d)
        widest = std::max(widest, fm.horizontalAdvance(QLatin1Char(d)));
    return widest;
}

} // namespace

// With a digit cell of 7, "12 kB" measures 2 * 7 plus the normal width of " kB". Other runs are
// measured whole, which keeps their kerning.
int TagChip::textAdvance(const QFont &font, const QString &text) const
{
    const QFontMetrics fm(font);
    if (!monospacedDigits_)
        return fm.horizontalAdvance(text);
    int advance = 0;
    for (const QString &run : digitRuns(text))
        advance += run.at(0).isDigit() ? int(run.size()) * digitCell(fm) : fm.horizontalAdvance(run);
    return advance;
}

void TagChip::drawLabel(QPainter &p, const QRect &area, const QString &text) const
{
    if (!monospacedDigits_) {
        p.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, text);
        return;
    }
    // Every digit in a cell of the widest digit's width, so numbers line up.
    const QFontMetrics fm(p.font());
    const int cell = digitCell(fm);
    // Starts where the whole line is centred; x then moves on by the same widths textAdvance()
    // added up.
    int x = area.left() + (area.width() - textAdvance(p.font(), text)) / 2;
    for (const QString &run : digitRuns(text)) {
        if (run.at(0).isDigit()) {
            for (const QChar d : run) {
                p.drawText(QRect(x, area.top(), cell, area.height()), Qt::AlignCenter | Qt::TextSingleLine, QString(d));
                x += cell;
            }
        } else {
            const int w = fm.horizontalAdvance(run);
            p.drawText(QRect(x, area.top(), w, area.height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                       run);
            x += w;
        }
    }
}

QSize TagChip::naturalFill() const
{
    const QFontMetrics fm(labelFont());
    return {textAdvance(labelFont(), text_) + 2 * horizontalPadding, fm.height() + 2 * verticalPadding};
}

QSize TagChip::sizeHint() const
{
    const QSize fill = naturalFill();
    return {fixedWidth_ ? *fixedWidth_ : fill.width(), fill.height()};
}

QSize TagChip::minimumSizeHint() const
{
    const QFontMetrics fm(labelFont());
    // Without a fixed width, the least useful chip still has room for the ellipsis.
    return {fixedWidth_ ? *fixedWidth_ : 2 * horizontalPadding + fm.horizontalAdvance(QStringLiteral("…")),
            naturalFill().height()};
}

QFont TagChip::drawnFont() const
{
    QFont f = labelFont();
    const int room = width() - 2 * horizontalPadding;
    const int needed = textAdvance(f, text_);
    if (needed > room && needed > 0) {
        // With room for 40, text needing 48 is scaled by 0.83. Text needing 80 would want 0.5, is
        // held at 0.8, and drawnText() elides the rest.
        const qreal scale = std::max(minimumScale, qreal(room) / qreal(needed));
        // A font set in pixels reports a point size of -1, so it is scaled in pixels.
        if (f.pointSizeF() > 0)
            f.setPointSizeF(f.pointSizeF() * scale);
        else
            f.setPixelSize(std::max(1, int(f.pixelSize() * scale)));
    }
    return f;
}

QString TagChip::drawnText() const
{
    const QFont f = drawnFont();
    const int room = std::max(0, width() - 2 * horizontalPadding);
    if (textAdvance(f, text_) <= room)
        return text_;
    return QFontMetrics(f).elidedText(text_, Qt::ElideRight, room);
}

QRect TagChip::fillRect() const
{
    // The width hugs the shrunk text, but the height comes from the unshrunk font, so chips in a
    // row stay equally tall.
    const QSize fill(std::min(width(), textAdvance(drawnFont(), drawnText()) + 2 * horizontalPadding),
                     std::min(height(), naturalFill().height()));
    // Left and right alignment swap in right-to-left layouts.
    return QStyle::alignedRect(layoutDirection(), alignment_, fill, rect());
}

void TagChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = ViewEnvironment::isDark(this);
    // Half a pixel inwards puts the centre of the border's 1-wide line mid-pixel, so it stays
    // sharp and inside the widget.
    const QRectF fill = QRectF(fillRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(NamedColors::labelBackground(dark));
    p.drawRoundedRect(fill, cornerRadius, cornerRadius);
    QColor primary = palette().color(QPalette::WindowText);
    if (style_ == Style::alias) {
        QColor border = primary;
        border.setAlphaF(0.18f);
        QPen pen(border, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(fill, cornerRadius, cornerRadius);
    }
    QColor textColor = primary;
    if (style_ == Style::meta)
        textColor.setAlphaF(0.55f * primary.alphaF()); // the secondary label colour
    p.setPen(textColor);
    // Must be set before drawLabel(), which measures with the painter's font.
    p.setFont(drawnFont());
    drawLabel(p, fillRect().adjusted(horizontalPadding, 0, -horizontalPadding, 0), drawnText());
}

} // namespace qv
