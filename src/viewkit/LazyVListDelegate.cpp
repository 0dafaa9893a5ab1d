/*
 * Paints a row in two layers, the highlight first and the content over it. paint takes the colours
 * and the row's state from the list, lets one effect fill the row and return the foreground that
 * suits it, and passes that on to paintRow. Selection goes before hover, so a selected row shows
 * no hover fill.
 */
#include "viewkit/LazyVListDelegate.h"

#include "viewkit/HoveredEffect.h"
#include "viewkit/LazyVList.h"
#include "viewkit/SelectedEffect.h"
#include "viewkit/ViewEnvironment.h"

#include <QIcon>
#include <QPainter>

namespace qv {

void LazyVListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *list = qobject_cast<const LazyVList *>(option.widget);
    if (!list) {
        paintRow(painter, option, index, ViewEnvironment::foregroundStyle(option.widget));
        return;
    }
    const LazyVList::RowColors colors = list->rowColors();
    QColor foreground = colors.foreground;
    if (list->isTagSelected(index))
        foreground = SelectedEffect::paintRow(*painter, option.rect, true, colors.accent, cornerRadius_, foreground);
    else if (list->hoveredStyle())
        foreground = HoveredEffect::paintRow(*painter, option.rect, colors.hoverFill, cornerRadius_,
                                             list->hoverHighlight(index), foreground);
    paintRow(painter, option, index, foreground);
}

QSize LazyVListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QSize base = QStyledItemDelegate::sizeHint(option, index);
    // A base size of 100 by 20 with a font height of 22 gives 116 by 30: padding on both sides,
    // but only one padding in height.
    return {base.width() + 2 * padding, std::max(base.height(), option.fontMetrics.height()) + padding};
}

void LazyVListDelegate::paintRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index,
                                 const QColor &foreground) const
{
    QRect r = option.rect.adjusted(padding, 0, -padding, 0);
    const QVariant decoration = index.data(Qt::DecorationRole);
    const int iconSide = std::min(r.height() - 4, option.fontMetrics.height() + 4);
    if (decoration.canConvert<QIcon>() && !decoration.value<QIcon>().isNull()) {
        const QRect iconRect(r.left(), r.top() + (r.height() - iconSide) / 2, iconSide, iconSide);
        decoration.value<QIcon>().paint(painter, iconRect);
        // QRect::right() is the last pixel inside, hence the + 1. An icon 20 wide at x = 8 has its
        // right at 27, so the text starts at 32, leaving a gap of 4.
        r.setLeft(iconRect.right() + 1 + padding / 2);
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    // The same painter may go on to draw other rows, so the font and pen are put back afterwards.
    painter->save();
    painter->setFont(option.font);
    painter->setPen(foreground);
    const Qt::Alignment align = (option.displayAlignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
    painter->drawText(r, int(align) | Qt::TextSingleLine,
                      option.fontMetrics.elidedText(text, Qt::ElideRight, std::max(0, r.width())));
    painter->restore();
}

} // namespace qv
