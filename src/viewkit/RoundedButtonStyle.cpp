/*
 * Measures and paints a button as a rounded, filled box with its icon and text centred in it as
 * one block. sizeHint() and paint() both measure that block through labelSize(), so the room asked
 * for and the block drawn agree. Nothing is cached: font, text and icon are read from the button
 * on each call.
 */
#include "viewkit/RoundedButtonStyle.h"

#include <QAbstractButton>
#include <QPainter>

namespace qv {

namespace {
QSize labelSize(const QAbstractButton &button)
{
    const QFontMetrics fm(button.font());
    int width = fm.horizontalAdvance(button.text());
    int height = fm.height();
    // The 4 is the gap between icon and text and falls away when there is no text. Text 40 wide
    // beside an icon 16 wide gives 40 + 16 + 4 = 60.
    if (!button.icon().isNull()) {
        width += button.iconSize().width() + (button.text().isEmpty() ? 0 : 4);
        height = std::max(height, button.iconSize().height());
    }
    return {width, height};
}
} // namespace

RoundedButtonStyle::RoundedButtonStyle(qreal cornerRadius, const QColor &backgroundColor,
                                       const QColor &pressedBackgroundColor, std::optional<int> width,
                                       std::optional<int> height)
    : cornerRadius_(cornerRadius), background_(backgroundColor), pressed_(pressedBackgroundColor), width_(width),
      height_(height)
{
}

QSize RoundedButtonStyle::sizeHint(const QAbstractButton &button) const
{
    const QSize label = labelSize(button);
    // A set width or height replaces the padded size as a whole: a 60 by 16 label gives 92 by 32,
    // and with a width of 120 set, 120 by 32.
    return {width_.value_or(label.width() + 2 * horizontalPadding),
            height_.value_or(label.height() + 2 * verticalPadding)};
}

void RoundedButtonStyle::paint(QPainter &p, const QAbstractButton &button, bool pressed) const
{
    p.setBrush(pressed ? pressed_ : background_);
    if (pressed) {
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(button.rect()), cornerRadius_, cornerRadius_);
    } else {
        QColor outline(Qt::gray);
        outline.setAlphaF(0.2f);
        p.setPen(QPen(outline, 1));
        // Half a pixel in, so the 1-point outline lies on whole pixels.
        p.drawRoundedRect(QRectF(button.rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius_, cornerRadius_);
    }

    QColor text(Qt::black);
    text.setAlphaF(0.87f);
    const QSize label = labelSize(button);
    QRect area(QPoint(0, 0), label);
    area.moveCenter(button.rect().center());
    if (!button.icon().isNull()) {
        const QRect iconRect(area.left(), area.top() + (area.height() - button.iconSize().height()) / 2,
                             button.iconSize().width(), button.iconSize().height());
        button.icon().paint(&p, iconRect);
        // right() is left + width - 1, so the 1 steps past the icon and the 4 is the gap counted
        // in labelSize(): an icon at 10, 16 wide, ends at 25 and the text starts at 30.
        area.setLeft(iconRect.right() + 1 + 4);
    }
    p.setFont(button.font());
    p.setPen(text);
    p.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, button.text());
}

} // namespace qv
