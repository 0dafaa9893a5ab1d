#pragma once

#include <QStyledItemDelegate>

namespace qv {

// Draws one row of the copy stack: the number icon (a click makes the row the next one
// to paste), the copy's thumbnail and title (plain text, one line) and, while the pointer
// is over the row, the delete button. A used row is drawn at half opacity.
class CopyStackItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 30;
    static constexpr int kIconSize = 14;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Where the parts of a row lie, for a row drawn in `row`.
    static QRect numberRect(const QRect &row);
    static QRect deleteRect(const QRect &row);
    static QRect cardRect(const QRect &row);
};

} // namespace qv
