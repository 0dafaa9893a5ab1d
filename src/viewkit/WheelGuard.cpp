#include "viewkit/WheelGuard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>

namespace qv {

namespace {

constexpr char kGuardName[] = "qv-wheel-guard";

} // namespace

WheelGuard::WheelGuard(QObject *parent) : QObject(parent)
{
    setObjectName(QLatin1String(kGuardName));
}

void WheelGuard::install()
{
    QCoreApplication *app = QCoreApplication::instance();
    Q_ASSERT(qobject_cast<QApplication *>(app));
    if (!app || app->findChild<WheelGuard *>(QLatin1String(kGuardName), Qt::FindDirectChildrenOnly))
        return;
    app->installEventFilter(new WheelGuard(app));
}

bool WheelGuard::isGuarded(const QWidget *widget)
{
    if (!widget || qobject_cast<const QScrollBar *>(widget))
        return false;
    return qobject_cast<const QAbstractSlider *>(widget) || qobject_cast<const QComboBox *>(widget)
        || qobject_cast<const QAbstractSpinBox *>(widget);
}

bool WheelGuard::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Polish: {
        // Combo and spin boxes take the focus from a wheel turned over them, before they
        // see the wheel itself; a click or Tab still focuses them.
        if (!watched->isWidgetType())
            break;
        auto *w = static_cast<QWidget *>(watched);
        constexpr int wheelOnly = Qt::WheelFocus & ~Qt::StrongFocus;
        if ((w->focusPolicy() & wheelOnly) && isGuarded(w))
            w->setFocusPolicy(Qt::FocusPolicy(w->focusPolicy() & ~wheelOnly));
        break;
    }
    case QEvent::Wheel: {
        if (!watched->isWidgetType())
            break;
        auto *w = static_cast<QWidget *>(watched);
        if (!isGuarded(w) || w->hasFocus())
            break;
        // Handled here and left unaccepted: the application hands the wheel on to the
        // widgets that hold the control, up to the first that scrolls, as it does for a
        // widget that has no use for the wheel.
        event->ignore();
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace qv
