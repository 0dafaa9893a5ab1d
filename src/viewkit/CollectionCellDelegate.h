#pragma once

#include <QStyledItemDelegate>

namespace qv {

// Draws one cell of a CollectionViewBridge: a selected cell gets a fill in the
// selected-control colour with corners of radius 4, then the item is drawn by
// paintItem. The default paintItem draws the decoration and the display text, as
// plain text; the windows subclass it to draw their items.
class CollectionCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 4;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    virtual void paintItem(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
};

} // namespace qv
