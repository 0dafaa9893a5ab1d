#pragma once

#include <QEvent>
#include <QMouseEvent>
#include <QObject>
#include <QWidget>

#include <functional>

namespace qv {

// Makes a widget (and what it holds) answer a left click with an action; the widget
// keeps drawing itself as it does. The click is the widget's alone: its press never
// reaches the widgets behind it (a window that moves when its background is pressed
// would take the pointer before the release). Owned by the widget.
class Clickable : public QObject {
public:
    Clickable(QWidget *target, std::function<void()> action)
        : QObject(target)
        , action_(std::move(action))
    {
        target->installEventFilter(this);
        for (QWidget *child : target->findChildren<QWidget *>())
            child->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonRelease)
            return false;
        if (static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
            return false;
        if (type == QEvent::MouseButtonRelease)
            action_();
        return true;
    }

private:
    std::function<void()> action_;
};

} // namespace qv
