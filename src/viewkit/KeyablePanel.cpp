#include "viewkit/KeyablePanel.h"

#include "platform/GlobalMouseMonitor.h"
#include "platform/WindowSystem.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

namespace qv {

namespace {
constexpr int kRetryIntervalMs = 20;
}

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
    // program, so that the keys the grab sends are routed to the panel.
    QWindow *focus = QGuiApplication::focusWindow();
    previousFocus_ = focus != windowHandle() ? focus : nullptr;
    if (previousFocus_)
        activateWindow();
    attempts_ = 0;
    // The window is mapped right after this event: the grab can be had from the next
    // turn of the event loop on.
    QMetaObject::invokeMethod(this, &KeyablePanel::tryGrab, Qt::QueuedConnection);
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

bool KeyablePanel::inOwnWindow(const QPoint &position) const
{
    // A menu or popover the panel opened is a window of its own: a click there is still
    // the user working in the panel.
    for (const QWindow *w : QGuiApplication::topLevelWindows()) {
        if (w == windowHandle() || !w->isVisible() || w->type() == Qt::ToolTip)
            continue;
        const qreal dpr = w->devicePixelRatio();
        if (QRect(w->geometry().topLeft() * dpr, w->geometry().size() * dpr).contains(position))
            return true;
    }
    return false;
}

void KeyablePanel::onMouse(const QPoint &position)
{
    if (!isVisible())
        return;
    // The monitor speaks device pixels.
    const QRect frame(mapToGlobal(QPoint(0, 0)) * devicePixelRatio(), size() * devicePixelRatio());
    if (frame.contains(position) || inOwnWindow(position))
        return;
    close();
    emit closedByOutsideClick();
}

} // namespace qv
