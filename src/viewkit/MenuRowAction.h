#pragma once

#include <QWidgetAction>

#include <functional>

namespace qv {

// A menu entry that shows a widget of its own where a plain entry can only show a
// title (a title with a bold part, a title between symbols), and otherwise acts like any
// entry: it takes the menu's highlight while it is the menu's active entry, becomes the
// active entry under the pointer, and a click (or Return, through the menu) triggers it
// and closes the menus. The content is drawn in the palette's WindowText, which the row
// sets to the menu's text or highlighted-text colour. text() is what the entry says.
class MenuRowAction : public QWidgetAction {
    Q_OBJECT
public:
    using ContentFactory = std::function<QWidget *(QWidget *parent)>;

    MenuRowAction(const QString &text, ContentFactory content, QObject *parent);

    // The entry of a marked title ("Make **UPPER** case"), shown through BoldedText:
    // without the markers and with the marked fragment in bold.
    static MenuRowAction *bolded(const QString &markedText, QObject *parent);

    // The rows the menus showing the entry made.
    QList<QWidget *> rows() const { return createdWidgets(); }

protected:
    QWidget *createWidget(QWidget *parent) override;

private:
    ContentFactory content_;
};

} // namespace qv
