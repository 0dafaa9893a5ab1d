/*
 * Measures and paints a badge whose label is broken by one helper, lines(), so that heightForWidth
 * reserves as many lines as paint draws at the same width. sizeHint asks for the whole label on
 * one line. Fonts and margins must stay the same in all three methods, or the label no longer fits
 * the space reserved.
 */
#include "viewkit/UpdateButtonStyle.h"

#include "viewkit/TextStyles.h"

#include <QAbstractButton>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace qv {

namespace {
constexpr int kHorizontal = 4;
constexpr int kVertical = 2;

// The label laid out in at most two lines of the given width; the last line elided.
QStringList lines(const QString &text, const QFont &font, int width)
{
    QStringList out;
    QTextLayout layout(text, font);
    layout.beginLayout();
    const QFontMetrics fm(font);
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // With maxLines 2, the second pass takes all the text left, not just what fits, so that
        // eliding can mark the cut.
        if (out.size() == UpdateButtonStyle::maxLines - 1) {
            out.append(fm.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width));
            break;
        }
        out.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return out;
}
} // namespace

QSize UpdateButtonStyle::sizeHint(const QAbstractButton &button) const
{
    const QFontMetrics fm(TextStyles::footnote());
    // A label 60 wide in a font 14 high gives 60 + 8 + 1 = 69 by 14 + 4 = 18.
    return {fm.horizontalAdvance(button.text()) + 2 * kHorizontal + 1, fm.height() + 2 * kVertical};
}

int UpdateButtonStyle::heightForWidth(const QAbstractButton &button, int width) const
{
    const QFont font = TextStyles::footnote();
    // The inner maximum keeps the layout width positive for buttons narrower than the margins; the
    // outer one reserves at least one line.
    const int n = std::max<qsizetype>(1, lines(button.text(), font, std::max(1, width - 2 * kHorizontal)).size());
    return n * QFontMetrics(font).height() + 2 * kVertical;
}

void UpdateButtonStyle::paint(QPainter &p, const QAbstractButton &button, bool) const
{
    const QRectF r = button.rect();
    // Half the height caps the radius: a badge 18 high gets 9, one 50 high gets 20.
    const qreal radius = std::min(cornerRadius, r.height() / 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(Qt::red));
    p.drawRoundedRect(r, radius, radius);

    const QFont font = TextStyles::footnote();
    const QFontMetrics fm(font);
    const QRect inner = button.rect().adjusted(kHorizontal, kVertical, -kHorizontal, -kVertical);
    const QStringList text = lines(button.text(), font, inner.width());
    p.setFont(font);
    p.setPen(Qt::white);
    const int total = int(text.size()) * fm.height();
    // Centres the block of lines: one 14 high line in 24 starts 5 below the top.
    int y = inner.top() + (inner.height() - total) / 2;
    for (const QString &line : text) {
        p.drawText(QRect(inner.left(), y, inner.width(), fm.height()), Qt::AlignCenter | Qt::TextSingleLine, line);
        y += fm.height();
    }
}

} // namespace qv
