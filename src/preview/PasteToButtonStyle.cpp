/*
 * Measures and draws a button as left-aligned text with a key badge at its right edge. badgeSize()
 * is the shared measure: sizeHint() adds it to the text width, while shownText() and paint() take
 * it off the button's width. They must agree on it and on kSpacing, or a button at its hinted size
 * would cut its text. Sizes are worked out from the button's font on each call.
 */
#include "preview/PasteToButtonStyle.h"

#include "foundation/NamedColors.h"
#include "viewkit/SymbolIcons.h"
#include "viewkit/ViewEnvironment.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace qv {

namespace {

constexpr int kBadgeLeft = 4;
constexpr int kBadgeTop = 3;
constexpr int kBadgeBottom = 1;

} // namespace

QSize PasteToButtonStyle::badgeSize(const QAbstractButton &button) const
{
    const QFontMetrics fm(button.font());
    // A symbol gets a square as high as the font. With a font height of 16 the badge is 16 + 2 * 4
    // = 24 wide and 16 + 3 + 1 = 20 high.
    const int inner = kind_ == Badge::character ? fm.horizontalAdvance(badge_) : fm.height();
    return {inner + 2 * kBadgeLeft, fm.height() + kBadgeTop + kBadgeBottom};
}

QSize PasteToButtonStyle::sizeHint(const QAbstractButton &button) const
{
    const QFontMetrics fm(button.font());
    const QSize badge = badgeSize(button);
    // The text's exact width, rounded up: a width rounded down would cut its last letters.
    const int text = int(std::ceil(QFontMetricsF(button.font()).horizontalAdvance(button.text())));
    return {text + kSpacing + badge.width(), std::max(fm.height(), badge.height())};
}

QString PasteToButtonStyle::shownText(const QAbstractButton &button) const
{
    const qreal room = button.width() - kSpacing - badgeSize(button).width();
    const QFontMetricsF fm(button.font());
    // At the hinted width the room is the rounded-up text width, for example 81 for a text of
    // 80.3, so the text comes back whole.
    if (fm.horizontalAdvance(button.text()) <= room)
        return button.text();
    return fm.elidedText(button.text(), Qt::ElideRight, room);
}

void PasteToButtonStyle::paint(QPainter &p, const QAbstractButton &button, bool pressed) const
{
    p.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so text, badge fill and badge content dim together.
    p.setOpacity(pressed ? 0.6 : 1.0);
    const QColor foreground = ViewEnvironment::foregroundStyle(&button);
    const QSize badge = badgeSize(button);
    const int textWidth = button.width() - kSpacing - badge.width();
    p.setFont(button.font());
    p.setPen(foreground);
    // Unclipped: a text measured to fit is drawn whole, also where its exact width passes
    // the whole pixel its box ends on.
    p.drawText(QRect(0, 0, textWidth, button.height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine | Qt::TextDontClip,
               shownText(button));

    // Dividing by 2.0 keeps the half pixel: a badge 20 high in a button 25 high starts at 2.5.
    const QRectF box(button.width() - badge.width(), (button.height() - badge.height()) / 2.0, badge.width(),
                     badge.height());
    p.setPen(Qt::NoPen);
    p.setBrush(NamedColors::labelBackground(ViewEnvironment::isDark(&button)));
    p.drawRoundedRect(box, kBadgeRadius, kBadgeRadius);
    // Takes off the same padding that badgeSize() added, which leaves the area measured for the
    // character or symbol.
    const QRectF inner = box.adjusted(kBadgeLeft, kBadgeTop, -kBadgeLeft, -kBadgeBottom);
    if (kind_ == Badge::character) {
        p.setPen(foreground);
        p.drawText(inner, Qt::AlignCenter | Qt::TextSingleLine, badge_);
    } else {
        // The shorter side is used so that the symbol stays square and within the padding.
        const int side = int(std::min(inner.width(), inner.height()));
        const QPixmap symbol = SymbolIcons::tinted(badge_, QSize(side, side), foreground, p.device()->devicePixelRatioF());
        p.drawPixmap(QPointF(inner.center().x() - side / 2.0, inner.center().y() - side / 2.0), symbol);
    }
}

} // namespace qv
