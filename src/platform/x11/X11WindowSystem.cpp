#include "platform/x11/X11WindowSystem.h"

#include "platform/x11/XcbSupport.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>

#include <algorithm>

namespace qv {

Q_LOGGING_CATEGORY(lcWindows, "qv.platform.windows", QtInfoMsg)

namespace {
constexpr uint32_t kAllDesktops = 0xFFFFFFFF;
constexpr uint32_t kStateRemove = 0;
constexpr uint32_t kStateAdd = 1;
constexpr uint32_t kSourceApplication = 1;
constexpr auto kBeatInterval = std::chrono::milliseconds(100);
} // namespace

X11WindowSystem::X11WindowSystem(QObject *parent) : WindowSystem(parent)
{
    conn_ = xcb::qtConnection();
    if (!conn_) {
        qCWarning(lcWindows, "no X11 connection: no keyboard grab, window levels or spaces");
        return;
    }
    root_ = xcb::rootWindow(conn_);
    netWmState_ = xcb::atom(conn_, "_NET_WM_STATE");
    above_ = xcb::atom(conn_, "_NET_WM_STATE_ABOVE");
    desktop_ = xcb::atom(conn_, "_NET_WM_DESKTOP");
    currentDesktop_ = xcb::atom(conn_, "_NET_CURRENT_DESKTOP");
    QCoreApplication::instance()->installNativeEventFilter(this);
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &X11WindowSystem::releaseKeyboard);

    beat_ = new QTimer(this);
    beat_->setInterval(kBeatInterval);
    connect(beat_, &QTimer::timeout, this, &X11WindowSystem::heartbeat);
    watchdog_ = std::thread([this] { watch(); });
}

X11WindowSystem::~X11WindowSystem()
{
    if (!conn_)
        return;
    releaseKeyboard();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    watchdog_.join();
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void X11WindowSystem::setUnresponsiveLimit(std::chrono::milliseconds limit)
{
    std::lock_guard lock(mutex_);
    limit_ = limit;
}

bool X11WindowSystem::grabKeyboard(QWindow *window)
{
    if (!conn_ || !window || !window->handle())
        return false;
    xcb::Reply<xcb_grab_keyboard_reply_t> r(xcb_grab_keyboard_reply(
        conn_,
        xcb_grab_keyboard(conn_, 0, xcb_window_t(window->winId()), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                          XCB_GRAB_MODE_ASYNC),
        nullptr));
    if (!r || r->status != XCB_GRAB_STATUS_SUCCESS) {
        qCDebug(lcWindows, "keyboard grab refused (status %d)", r ? int(r->status) : -1);
        return false;
    }
    grabWindow_ = window;
    focusEndPending_ = false;
    // Inside the program the grab window becomes the focused one, so that its text field
    // shows its caret. Qt is told directly: asking the desktop would move the input focus.
    if (QWindow *focus = QGuiApplication::focusWindow(); !focus || focus == focusedForGrab_) {
        focusedForGrab_ = window;
        QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::SynchronousDelivery>(
            window, Qt::ActiveWindowFocusReason);
    }
    {
        std::lock_guard lock(mutex_);
        armed_ = true;
        droppedByWatchdog_ = false;
        lastBeat_ = std::chrono::steady_clock::now();
    }
    wake_.notify_all();
    beat_->start();
    return true;
}

void X11WindowSystem::releaseKeyboard()
{
    if (!conn_)
        return;
    {
        std::lock_guard lock(mutex_);
        armed_ = false;
        droppedByWatchdog_ = false;
    }
    beat_->stop();
    endProgramFocus();
    const bool held = !grabWindow_.isNull();
    grabWindow_.clear();
    // A popup of the program holds the keyboard now (it took it from the grab window, or
    // opened a moment ago, before the server's word of it was read): the grab is the
    // popup's to end.
    if (!held || popupShown())
        return;
    xcb_ungrab_keyboard(conn_, XCB_CURRENT_TIME);
    // Key strokes posted next travel on another connection: the server must have taken
    // the ungrab before they arrive, or they would go to the grab window.
    xcb::roundTrip(conn_);
}

bool X11WindowSystem::popupShown() const
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.begin(), windows.end(), [this](const QWindow *w) {
        return w != grabWindow_ && w->type() == Qt::Popup && w->isVisible();
    });
}

void X11WindowSystem::grabEndedElsewhere()
{
    if (takeBackPending_)
        return;
    // On the next turn of the event loop, not inside the server's event: the popup has
    // gone from Qt's books by then, and another one may have opened in its place.
    takeBackPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            takeBackPending_ = false;
            if (popupShown())
                return;
            if (!grabWindow_) {
                if (focusEndPending_)
                    endProgramFocus();
                return;
            }
            const QPointer<QWindow> window = grabWindow_;
            if (window->isVisible() && grabKeyboard(window))
                return;
            qCDebug(lcWindows, "the keyboard did not come back after a popup");
            dropGrab();
        },
        Qt::QueuedConnection);
}

void X11WindowSystem::heartbeat()
{
    bool dropped = false;
    {
        std::lock_guard lock(mutex_);
        lastBeat_ = std::chrono::steady_clock::now();
        dropped = std::exchange(droppedByWatchdog_, false);
    }
    const bool windowGone = grabWindow_.isNull() || !grabWindow_->isVisible();
    if (dropped || windowGone)
        dropGrab();
}

// The grab ended without releaseKeyboard(); tells the holder.
void X11WindowSystem::dropGrab()
{
    {
        std::lock_guard lock(mutex_);
        armed_ = false;
    }
    beat_->stop();
    endProgramFocus();
    grabWindow_.clear();
    emit keyboardGrabLost();
}

void X11WindowSystem::endProgramFocus()
{
    // A popup of the program open now (the tray's menu, opened by the click that ends the
    // grab) has the keys, and Qt would close it with the program's focus: the focus ends
    // once the popup has let go of the keyboard.
    if (focusedForGrab_ && popupShown()) {
        focusEndPending_ = true;
        return;
    }
    focusEndPending_ = false;
    const QPointer<QWindow> window = std::exchange(focusedForGrab_, nullptr);
    if (window && QGuiApplication::focusWindow() == window)
        QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::SynchronousDelivery>(
            nullptr, Qt::ActiveWindowFocusReason);
}

void X11WindowSystem::watch()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!armed_) {
            wake_.wait(lock);
            continue;
        }
        wake_.wait_for(lock, kBeatInterval);
        if (stopping_ || !armed_)
            continue;
        if (std::chrono::steady_clock::now() - lastBeat_ <= limit_)
            continue;
        // The GUI thread is stuck while it holds every key of the desktop: let go. xcb
        // connections may be used from any thread.
        armed_ = false;
        droppedByWatchdog_ = true;
        xcb_ungrab_keyboard(conn_, XCB_CURRENT_TIME);
        xcb_flush(conn_);
        qCWarning(lcWindows, "keyboard grab released: the program did not answer for %lld ms",
                  static_cast<long long>(limit_.count()));
    }
}

X11WindowSystem::Wanted &X11WindowSystem::wantedFor(QWindow *window)
{
    const uint32_t id = uint32_t(window->winId());
    if (!wanted_.contains(id)) {
        connect(window, &QObject::destroyed, this, [this, id] { wanted_.remove(id); });
        // A window that is destroyed and made again (a new native window) gets a new id.
        connect(window, &QWindow::visibleChanged, this, [this, window, id](bool visible) {
            const uint32_t now = uint32_t(window->winId());
            if (visible && now != id && wanted_.contains(id))
                wanted_.insert(now, wanted_.take(id));
        });
    }
    return wanted_[id];
}

void X11WindowSystem::setFloating(QWindow *window, bool floating)
{
    if (!conn_ || !window)
        return;
    Wanted &w = wantedFor(window);
    w.floating = floating;
    apply(uint32_t(window->winId()), Wanted{floating, std::nullopt});
}

void X11WindowSystem::setOnAllSpaces(QWindow *window, bool onAllSpaces)
{
    if (!conn_ || !window)
        return;
    Wanted &w = wantedFor(window);
    w.allSpaces = onAllSpaces;
    apply(uint32_t(window->winId()), Wanted{std::nullopt, onAllSpaces});
}

void X11WindowSystem::apply(uint32_t window, const Wanted &wanted)
{
    const bool mapped = xcb::isMapped(conn_, window);
    if (wanted.floating) {
        if (mapped)
            xcb::sendToWindowManager(conn_, root_, window, netWmState_,
                                     {*wanted.floating ? kStateAdd : kStateRemove, above_, 0, kSourceApplication, 0});
        else
            setStateProperty(window, above_, *wanted.floating);
    }
    if (wanted.allSpaces) {
        uint32_t desktop = kAllDesktops;
        if (!*wanted.allSpaces) {
            const QList<uint32_t> current = xcb::property32(conn_, root_, currentDesktop_, XCB_ATOM_CARDINAL, 1);
            desktop = current.isEmpty() ? 0 : current.first();
        }
        if (mapped)
            xcb::sendToWindowManager(conn_, root_, window, desktop_, {desktop, kSourceApplication, 0, 0, 0});
        else if (*wanted.allSpaces)
            xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window, desktop_, XCB_ATOM_CARDINAL, 32, 1, &desktop);
        else
            xcb_delete_property(conn_, window, desktop_);
    }
    xcb_flush(conn_);
}

// Before the first map the window manager reads the state from the property; Qt keeps
// the atoms it finds there when it writes its own.
void X11WindowSystem::setStateProperty(uint32_t window, uint32_t state, bool on)
{
    QList<uint32_t> atoms = xcb::property32(conn_, window, netWmState_, XCB_ATOM_ATOM, 1024);
    atoms.removeAll(state);
    if (on)
        atoms.append(state);
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window, netWmState_, XCB_ATOM_ATOM, 32, uint32_t(atoms.size()),
                        atoms.constData());
}

bool X11WindowSystem::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    auto *ev = static_cast<xcb_generic_event_t *>(message);
    const uint8_t type = ev->response_type & 0x7f;
    if (type == XCB_FOCUS_OUT && (grabWindow_ || focusEndPending_)) {
        // Only another grab of this connection can take an active grab from it: Qt's for a
        // popup, which it ends with an ungrab when the popup closes. The focus then leaves
        // the popup "because of an ungrab": the keyboard is nobody's.
        const auto *focus = reinterpret_cast<xcb_focus_out_event_t *>(ev);
        if (focus->mode == XCB_NOTIFY_MODE_UNGRAB && focus->detail != XCB_NOTIFY_DETAIL_POINTER
            && !(grabWindow_ && focus->event == xcb_window_t(grabWindow_->winId())))
            grabEndedElsewhere();
        return false;
    }
    if (type == XCB_MAP_NOTIFY) {
        const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(ev);
        const auto it = wanted_.constFind(map->window);
        if (it != wanted_.constEnd())
            apply(map->window, *it);
    }
    return false;
}

} // namespace qv
