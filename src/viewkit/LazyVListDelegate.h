#pragma once

#include <QStyledItemDelegate>

namespace qv {

// Draws one row of a LazyVList: the selection highlight (a rounded accent fill and
// white content) for a row whose tag is selected, else the list's hover highlight as
// it fades, then the row's content in the resulting foreground. Subclasses draw their
// own content by overriding paintRow; the default draws the decoration and the display
// text, always as plain text. The highlight fills the rectangle paint is given, with
// corners of the delegate's radius (6 unless set).
class LazyVListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr qreal defaultCornerRadius = 6;
    static constexpr int padding = 8;

    using QStyledItemDelegate::QStyledItemDelegate;

    void setCornerRadius(qreal radius) { cornerRadius_ = radius; }
    qreal cornerRadius() const { return cornerRadius_; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    virtual void paintRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index,
                          const QColor &foreground) const;

private:
    qreal cornerRadius_ = defaultCornerRadius;
};

} // namespace qv
