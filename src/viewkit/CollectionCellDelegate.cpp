/*
 * Paints a grid cell in two steps: the selection fill first, then the item on top of it through
 * the virtual paintItem. A subclass that replaces paintItem therefore keeps the same highlight.
 */
#include "viewkit/CollectionCellDelegate.h"

#include "viewkit/SelectedEffect.h"

#include <QIcon>
#include <QPainter>

namespace qv {

void CollectionCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    // Inset a little, so neighbouring selected items stay apart.
    if (option.state & QStyle::State_Selected)
        SelectedEffect::paintHighlight(*painter, QRectF(option.rect).adjusted(2, 2, -2, -2),
                                       option.palette.color(QPalette::Highlight), cornerRadius);
    paintItem(painter, option, index);
}

void CollectionCellDelegate::paintItem(QPainter *painter, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    const QRect r = option.rect.adjusted(4, 4, -4, -4);
    const QColor text = option.palette.color(
        (option.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text);
    const QVariant decoration = index.data(Qt::DecorationRole);
    const int line = option.fontMetrics.height();
    QRect textRect = r;
    if (decoration.canConvert<QIcon>() && !decoration.value<QIcon>().isNull()) {
        // The icon is a square that leaves room for one text line and a gap of 4. With r 100 by 80
        // and a line of 16, side is 60, the icon starts 20 from the left and the text 63 below the
        // top. A cell too low for both gives 0 instead of a negative side.
        const int side = std::max(0, std::min(r.width(), r.height() - line - 4));
        const QRect iconRect(r.left() + (r.width() - side) / 2, r.top(), side, side);
        decoration.value<QIcon>().paint(painter, iconRect);
        textRect.setTop(iconRect.bottom() + 4);
    }
    painter->save();
    painter->setFont(option.font);
    painter->setPen(text);
    // Eliding in the middle keeps the beginning and the end of a long name readable.
    painter->drawText(textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                      option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle,
                                                    textRect.width()));
    painter->restore();
}

} // namespace qv
