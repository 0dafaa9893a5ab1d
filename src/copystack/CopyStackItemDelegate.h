#pragma once

#include "quickmenu/HistoryCardItem.h"
#include "store/ObjectId.h"

#include <QStyledItemDelegate>

#include <functional>

namespace qv {

class UserDefaults;

// Draws one row of the copy stack: the number icon (a click makes the row the next one
// to paste), the quick menu's card of the copy in its compact form (no number, no icon
// column, one line of title) and, over the card's trailing end, the edit and delete
// buttons, which fade in while the pointer is over the row. A used row is drawn at half
// opacity.
class CopyStackItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 40;
    static constexpr int kIconSize = 14;
    static constexpr int kButtonSize = 18;

    explicit CopyStackItemDelegate(UserDefaults &defaults, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The card's options for a row: the copy stack's compact card in the row's colours,
    // with the settings the quick menu's cards read.
    HistoryCardItem::Options cardOptions(const QStyleOptionViewItem &option, const ObjectId &copy) const;

    // The preview of a row's copy as its loader has it (none: no preview).
    std::function<HistoryCardItem::Preview(const ObjectId &copy)> preview;
    // How far a row's buttons have faded in, 0...1 (none: shown on the hovered row only).
    std::function<double(int row)> buttonOpacity;

    // Where the parts of a row lie, for a row drawn in `row`.
    static QRect numberRect(const QRect &row);
    static QRect cardRect(const QRect &row);
    static QRect editRect(const QRect &row);
    static QRect deleteRect(const QRect &row);

private:
    UserDefaults &defaults_;
};

} // namespace qv
