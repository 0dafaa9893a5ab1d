/*
 * Builds the widget that stands for an action inside a menu, wrapping content from a factory in a
 * MenuRow. When the pointer enters, the row makes its action the menu's active one. The menu's
 * hovered signal makes the row pick its text colour again and repaint, with the style's highlight
 * if it is active. Releasing the left button inside the row closes the menus and then triggers the
 * action.
 */
#include "viewkit/MenuRowAction.h"

#include "viewkit/BoldedText.h"
#include "viewkit/OpenMenus.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionMenuItem>

namespace qv {

namespace {

class MenuRow : public QWidget {
public:
    MenuRow(MenuRowAction *action, QMenu *menu, QWidget *content) : QWidget(menu), action_(action), menu_(menu)
    {
        setMouseTracking(true);
        // Mouse events over the content must reach the row itself, which handles the click.
        content->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *layout = new QHBoxLayout(this);
        // The text starts where the menu's own entries start theirs (past the check
        // and icon column).
        QStyleOptionMenuItem opt;
        opt.initFrom(menu);
        const int frame = menu->style()->pixelMetric(QStyle::PM_MenuPanelWidth, &opt, menu);
        const int hmargin = menu->style()->pixelMetric(QStyle::PM_MenuHMargin, &opt, menu);
        const int icon = menu->style()->pixelMetric(QStyle::PM_SmallIconSize, &opt, menu);
        // With a horizontal margin of 0, a frame of 1 and icons of 16, the content starts at 29.
        layout->setContentsMargins(hmargin + frame + icon + 12, 4, 16, 4);
        layout->addWidget(content);
        QObject::connect(menu, &QMenu::hovered, this, [this] { refresh(); });
        refresh();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!active())
            return;
        QPainter p(this);
        QStyleOptionMenuItem opt;
        opt.initFrom(this);
        opt.state |= QStyle::State_Selected | QStyle::State_Enabled;
        // The option carries no text or icon, so the style draws only the highlight behind the
        // content.
        opt.menuItemType = QStyleOptionMenuItem::Normal;
        opt.rect = rect();
        style()->drawControl(QStyle::CE_MenuItem, &opt, &p, menu_);
    }
    void enterEvent(QEnterEvent *event) override
    {
        menu_->setActiveAction(action_);
        QWidget::enterEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()) || !action_->isEnabled())
            return;
        // The menus close first, as they do for their own entries.
        closeOpenMenus();
        action_->activate(QAction::Trigger);
    }
    void changeEvent(QEvent *event) override
    {
        // refresh sets the palette, which raises a PaletteChange and not an EnabledChange, so this
        // does not call itself over and over.
        if (event->type() == QEvent::EnabledChange)
            refresh();
        QWidget::changeEvent(event);
    }

private:
    bool active() const { return isEnabled() && menu_->activeAction() == action_; }
    void refresh()
    {
        QPalette pal = palette();
        const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
        // The content is a child of the row and inherits this colour unless it sets its own.
        pal.setColor(QPalette::WindowText, menu_->palette().color(group, active() ? QPalette::HighlightedText : QPalette::Text));
        setPalette(pal);
        update();
    }

    MenuRowAction *action_;
    QMenu *menu_;
};

} // namespace

MenuRowAction::MenuRowAction(const QString &text, ContentFactory content, QObject *parent)
    : QWidgetAction(parent), content_(std::move(content))
{
    setText(text);
}

MenuRowAction *MenuRowAction::bolded(const QString &markedText, QObject *parent)
{
    // The factory runs later, when a menu asks for its row, so it keeps its own copy of the marked
    // text.
    return new MenuRowAction(BoldedText::parts(markedText).info, [markedText](QWidget *parent) {
        auto *label = new BoldedText(markedText, parent);
        label->setWordWrap(false);
        return label;
    }, parent);
}

QWidget *MenuRowAction::createWidget(QWidget *parent)
{
    auto *menu = qobject_cast<QMenu *>(parent);
    if (!menu || !content_)
        return QWidgetAction::createWidget(parent);
    // The content is made without a parent; the row's layout gives it one when it is added.
    return new MenuRow(this, menu, content_(nullptr));
}

} // namespace qv
