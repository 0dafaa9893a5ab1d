/*
 * Folds Qt's focus and application-state signals into one active flag. A focused window that
 * counts is remembered in focused_ and raises the flag; a state other than active, or no
 * remembered window left visible, lowers it. Every path ends in setActive, which drops repeats.
 */
#include "app/ApplicationActivity.h"

#include "foundation/Trace.h"

#include <QGuiApplication>
#include <QWindow>

#include <algorithm>

namespace qv {

ApplicationActivity::ApplicationActivity(QObject *parent) : QObject(parent)
{
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &ApplicationActivity::focusMovedTo);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            setActive(false);
    });
    // A window may have taken the focus before the connections above existed, and no signal would
    // come for it.
    if (QWindow *w = QGuiApplication::focusWindow())
        focusMovedTo(w);
}

bool ApplicationActivity::activates(const QWindow &window)
{
    const Qt::WindowType type = window.type();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen)
        return false;
    return !(window.flags() & (Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus));
}

void ApplicationActivity::focusMovedTo(QWindow *window)
{
    // No window: the application state says whether another program took the focus.
    if (!window || !activates(*window))
        return;
    focused_.removeAll(nullptr);
    // The check keeps one visibleChanged connection per window, however often the focus returns to
    // it.
    if (!focused_.contains(window)) {
        focused_.append(window);
        connect(window, &QWindow::visibleChanged, this, &ApplicationActivity::windowVisibilityChanged);
    }
    setActive(true);
}

void ApplicationActivity::windowVisibilityChanged()
{
    // Destroyed windows leave null pointers, which must go before the lambda below dereferences
    // each entry.
    focused_.removeAll(nullptr);
    // With A and B remembered, hiding A changes nothing while B is visible; an empty list counts
    // as none shown.
    const bool anyShown = std::any_of(focused_.cbegin(), focused_.cend(), [](const QPointer<QWindow> &w) { return w->isVisible(); });
    if (!anyShown) {
        setActive(false);
        return;
    }
    // Shown again while it still has the focus (no other window took it meanwhile).
    QWindow *focus = QGuiApplication::focusWindow();
    if (focus && focus->isVisible() && focused_.contains(focus))
        setActive(true);
}

void ApplicationActivity::setActive(bool active)
{
    if (active == active_)
        return;
    // Stored before the signals go out, so a slot that calls isActive() already reads the new
    // value, even in willResignActive.
    active_ = active;
    // Only the change, never what a window shows.
    if (active) {
        printTrace(QStringLiteral("[App] did become active"));
        emit becameActive();
    } else {
        printTrace(QStringLiteral("[App] will resign active"));
        emit willResignActive();
    }
}

} // namespace qv
