#include "viewkit/KeyablePanel.h"

#include "platform/GlobalMouseMonitor.h"
#include "platform/WindowSystem.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace qv {

namespace {
constexpr int kRetryIntervalMs = 20;

// Whether a point (device pixels) lies on what a window shows: inside its frame, and
// inside its shape when it has one (a popover's arrow and round corners; around them the
// window beneath gets the click).
bool shows(const QWindow *w, const QPoint &position)
{
    if (!w->isVisible() || (w->flags() & Qt::WindowTransparentForInput))
        return false;
    const qreal dpr = w->devicePixelRatio();
    const QRect frame = w->geometry();
    if (!QRect(frame.topLeft() * dpr, frame.size() * dpr).contains(position))
        return false;
    const QRegion shape = w->mask();
    return shape.isEmpty() || shape.contains((QPointF(position) / dpr).toPoint() - frame.topLeft());
}
} // namespace

KeyablePanel::KeyablePanel(Services services, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint)
    , s_(services)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    retry_ = new QTimer(this);
    retry_->setInterval(kRetryIntervalMs);
    connect(retry_, &QTimer::timeout, this, &KeyablePanel::tryGrab);
    if (s_.windows) {
        // Let go by the window system (the program did not answer for a while): take
        // the keyboard again once the panel answers, if it is still shown.
        connect(s_.windows, &WindowSystem::keyboardGrabLost, this, [this] {
            if (!grabbed_)
                return;
            grabbed_ = false;
            if (isVisible()) {
                attempts_ = 0;
                tryGrab();
            }
        });
    }
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &KeyablePanel::onFocusWindow);
    if (s_.mouse) {
        connect(s_.mouse, &GlobalMouseMonitor::mouseEvent, this, [this](const GlobalMouseMonitor::Event &e) {
            if (e.type == GlobalMouseMonitor::EventType::Press)
                onMouse(e.position);
        });
    }
}

KeyablePanel::~KeyablePanel()
{
    release();
}

bool KeyablePanel::hasKeyboard() const
{
    return grabbed_ && s_.windows && s_.windows->keyboardGrabWindow() == windowHandle();
}

void KeyablePanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window of this program had the focus: the panel takes it over within the
    // program, so that the keys the grab sends are routed to the panel. Asked of the
    // desktop: the toolkit may not have read yet that the window became active just before
    // the key that opened the panel, and the keys would not be given back to it.
    QWindow *focus = s_.windows ? s_.windows->inputFocusWindow() : QGuiApplication::focusWindow();
    previousFocus_ = focus != windowHandle() ? focus : nullptr;
    if (previousFocus_)
        activateWindow();
    attempts_ = 0;
}

void KeyablePanel::setVisible(bool visible)
{
    const bool wasVisible = isVisible();
    QWidget::setVisible(visible);
    // The window is mapped now (the show event came before it was): the grab is asked
    // for at once, on the connection that mapped it, so the server takes the two one
    // after the other. Left to a later turn of the event loop, the panel stood on screen
    // without the keys for as long as the program was busy or not scheduled, and a key
    // typed then went to the other program as text. A grab refused now (another program
    // holds the keyboard) is tried again for a while.
    if (visible && !wasVisible && isVisible())
        tryGrab();
}

void KeyablePanel::hideEvent(QHideEvent *event)
{
    release();
    QWidget::hideEvent(event);
    emit hidden();
}

void KeyablePanel::tryGrab()
{
    if (!s_.windows || !isVisible() || grabbed_) {
        retry_->stop();
        return;
    }
    if (s_.windows->grabKeyboard(windowHandle())) {
        retry_->stop();
        grabbed_ = true;
        emit keyboardTaken();
        return;
    }
    if (++attempts_ * kRetryIntervalMs >= kGrabRetryMs) {
        retry_->stop();
        emit keyboardRefused();
        return;
    }
    if (!retry_->isActive())
        retry_->start();
}

void KeyablePanel::release()
{
    retry_->stop();
    // Only its own grab: another panel may hold the keyboard by now.
    if (std::exchange(grabbed_, false) && s_.windows && s_.windows->keyboardGrabWindow() == windowHandle())
        s_.windows->releaseKeyboard();
    if (QPointer<QWindow> previous = std::exchange(previousFocus_, nullptr); previous && previous->isVisible())
        previous->requestActivate();
}

void KeyablePanel::onFocusWindow(QWindow *window)
{
    // Qt hands the grabbed keys to its focus window: a window the user works in (one the
    // program brought up, or the window manager activated) has them now. The program's
    // tool panels and menus that the panel opens over itself take the grab or no focus.
    if (!window || window == windowHandle() || !isVisible() || !hasKeyboard())
        return;
    const Qt::WindowType type = window->type();
    if ((type != Qt::Window && type != Qt::Dialog) || (window->flags() & Qt::WindowDoesNotAcceptFocus))
        return;
    emit keyResigned();
}

QWindow *KeyablePanel::givesFocusBackTo() const
{
    return previousFocus_;
}

void KeyablePanel::forgetFocusBack()
{
    previousFocus_ = nullptr;
}

bool KeyablePanel::opened(const QWindow *window) const
{
    const QWindow *own = windowHandle();
    if (!window || !own || window == own)
        return false;
    for (const QWindow *w = window->transientParent(); w; w = w->transientParent())
        if (w == own)
            return true;
    // A child window of a widget in the panel, before its native window knows its parent.
    for (const QWidget *w = QWidget::find(window->winId()); w; w = w->parentWidget())
        if (w == this)
            return true;
    return false;
}

void KeyablePanel::adoptPopup(QWidget *popup, WindowSystem *windows)
{
    QWindow *holder = windows ? windows->keyboardGrabWindow() : nullptr;
    if (!popup || !holder)
        return;
    popup->winId();
    if (QWindow *w = popup->windowHandle(); w && w != holder)
        w->setTransientParent(holder);
}

bool KeyablePanel::inOpenedWindow(const QPoint &position) const
{
    for (const QWindow *w : QGuiApplication::topLevelWindows())
        if (w->type() != Qt::ToolTip && opened(w) && shows(w, position))
            return true;
    return false;
}

void KeyablePanel::onMouse(const QPoint &position)
{
    if (!isVisible())
        return;
    // The monitor speaks device pixels.
    if ((windowHandle() && shows(windowHandle(), position)) || inOpenedWindow(position))
        return;
    // The window clicked gets the focus, not the one the panel took it from.
    previousFocus_ = nullptr;
    close();
    emit closedByOutsideClick();
}

} // namespace qv
