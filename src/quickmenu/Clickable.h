#pragma once

#include <QEvent>
#include <QMouseEvent>
#include <QObject>
#include <QWidget>

#include <functional>

namespace qv {

// Makes a widget (and what it holds) answer a left click with an action; the widget
// keeps drawing itself as it does. Owned by the widget.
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
        if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            action_();
            return true;
        }
        return false;
    }

private:
    std::function<void()> action_;
};

} // namespace qv
