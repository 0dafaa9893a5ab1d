/*
 * Reads the active window from the root window's property and, before a paste, gets the keyboard
 * to another program's window if it is not there yet. The event filter feeds noteActive(), and
 * start(), handBack() and currentTarget() fall back on the window it remembered. prepare() leads
 * through start() and, when a window has to be activated first, waitForActivation(), to finish(),
 * which calls the completion. Without an xcb connection the constructor stops early, and the
 * public calls answer with 0, false or a failed result.
 */
#include "platform/x11/X11PasteFocus.h"

#include "platform/WindowSystem.h"
#include "platform/x11/X11FrontmostAppTracker.h"
#include "platform/x11/XcbSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace qv {

Q_LOGGING_CATEGORY(lcPasteFocus, "qv.platform.pastefocus", QtInfoMsg)

namespace {
constexpr uint32_t kSourcePager = 2;
constexpr int kPollMs = 10;

QString hex(uint32_t window)
{
    return QStringLiteral("0x") + QString::number(window, 16);
}
} // namespace

X11PasteFocus::X11PasteFocus(X11FrontmostAppTracker &apps, WindowSystem *windows, QObject *parent)
    : PasteFocus(parent)
    , apps_(apps)
    , windows_(windows)
{
    conn_ = xcb::qtConnection();
    if (!conn_) {
        qCWarning(lcPasteFocus, "no X11 connection: pastes cannot be aimed");
        return;
    }
    root_ = xcb::rootWindow(conn_);
    activeAtom_ = xcb::atom(conn_, "_NET_ACTIVE_WINDOW");
    typeAtom_ = xcb::atom(conn_, "_NET_WM_WINDOW_TYPE");
    desktopTypeAtom_ = xcb::atom(conn_, "_NET_WM_WINDOW_TYPE_DESKTOP");
    dockTypeAtom_ = xcb::atom(conn_, "_NET_WM_WINDOW_TYPE_DOCK");

    // The root window's property events come only to a client that selects them. Selecting and
    // installing the filter before the first read leaves no gap: a later change arrives as an
    // event, and the read covers a window that was active already. The filter compares against
    // root_ and activeAtom_, so both are set before it goes in.
    xcb::selectPropertyChanges(conn_, root_);
    QCoreApplication::instance()->installNativeEventFilter(this);
    noteActive(xcb::activeWindow(conn_, root_));
}

X11PasteFocus::~X11PasteFocus()
{
    if (conn_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool X11PasteFocus::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    auto *ev = static_cast<xcb_generic_event_t *>(message);
    // The top bit marks an event sent by another client; masking it lets 156 (128 + 28) count as
    // the property event 28, too.
    if ((ev->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
        const auto *pn = reinterpret_cast<xcb_property_notify_event_t *>(ev);
        // The event says only that the property changed, not its new value, so the window is read
        // again.
        if (pn->window == root_ && pn->atom == activeAtom_)
            noteActive(xcb::activeWindow(conn_, root_));
    }
    return false;
}

void X11PasteFocus::noteActive(uint32_t window)
{
    // A window that fails the test leaves the old one in place: going from an editor to our popup
    // keeps the editor remembered.
    if (isForeignTarget(window))
        lastForeign_ = window;
}

// A window a paste may go to: another program's, and not the desktop or a panel.
bool X11PasteFocus::isForeignTarget(uint32_t window)
{
    if (!window || window == root_ || xcb::isOwnWindow(window))
        return false;
    // The type is a list of atoms, so one desktop or dock atom among those read is enough to rule
    // the window out. An empty list passes, and then only existence decides.
    const QList<uint32_t> types = xcb::property32(conn_, window, typeAtom_, XCB_ATOM_ATOM, 16);
    return !types.contains(desktopTypeAtom_) && !types.contains(dockTypeAtom_) && xcb::exists(conn_, window);
}

// Whether keys typed now would reach one of the program's own windows.
bool X11PasteFocus::focusIsOurs()
{
    if (windows_ && windows_->keyboardGrabWindow())
        return true;
    // The window manager sets the active window while the server holds the input focus. The two
    // can differ for a moment during a switch, so either one being ours counts.
    return xcb::isOwnWindow(xcb::activeWindow(conn_, root_)) || xcb::isOwnWindow(xcb::inputFocus(conn_));
}

quint64 X11PasteFocus::currentTarget()
{
    if (!conn_)
        return 0;
    const uint32_t active = xcb::activeWindow(conn_, root_);
    noteActive(active);
    return isForeignTarget(active) ? active : lastForeign_;
}

// True means that the request was sent, not that the window became active. The handle is checked
// first because winId() would create a native window where there is none.
bool X11PasteFocus::handBack(QWindow *from)
{
    if (!conn_ || !from || !from->handle())
        return false;
    const uint32_t active = xcb::activeWindow(conn_, root_);
    const uint32_t window = uint32_t(from->winId());
    // The popup that closes over `from` may still be the active window, or `from` may not
    // be active again yet: either way the keys are still the program's to hand on. A
    // window of another program the user went to keeps them.
    const uint32_t focus = xcb::inputFocus(conn_);
    const bool ours = active == window || focus == window || xcb::isOwnWindow(active) || xcb::isOwnWindow(focus);
    if (!ours || !lastForeign_ || !xcb::exists(conn_, lastForeign_))
        return false;
    xcb::sendToWindowManager(conn_, root_, lastForeign_, activeAtom_, {kSourcePager, XCB_CURRENT_TIME, active, 0, 0});
    return true;
}

void X11PasteFocus::prepare(Completion done)
{
    // The completion runs from a later turn of the event loop, never inside prepare(). If this
    // object is destroyed before then, it is not called at all.
    QPointer<X11PasteFocus> self(this);
    QTimer::singleShot(0, this, [self, done = std::move(done)]() mutable {
        if (self)
            self->start(std::move(done));
    });
}

void X11PasteFocus::start(Completion done)
{
    if (!conn_) {
        finish(done, 0, QStringLiteral("there is no X11 connection"));
        return;
    }
    if (windows_ && windows_->keyboardGrabWindow()) {
        finish(done, 0, QStringLiteral("a window of this program still holds the keyboard"));
        return;
    }
    const uint32_t active = xcb::activeWindow(conn_, root_);
    noteActive(active);
    // Both tests are needed: the active window may already be another program's while the input
    // focus is still in one of ours.
    if (!focusIsOurs() && isForeignTarget(active)) {
        finish(done, active, {});
        return;
    }
    const uint32_t target = lastForeign_;
    if (!target || !xcb::exists(conn_, target)) {
        finish(done, 0, QStringLiteral("no window of another program was active before this program's window"));
        return;
    }
    xcb::sendToWindowManager(conn_, root_, target, activeAtom_, {kSourcePager, XCB_CURRENT_TIME, active, 0, 0});
    waitForActivation(target, std::move(done));
}

void X11PasteFocus::waitForActivation(uint32_t target, Completion done)
{
    auto *poll = new QTimer(this);
    poll->setInterval(kPollMs);
    const QDeadlineTimer deadline(kHandBackTimeoutMs);
    // Success is tested before the deadline, so a window that becomes active by the last tick
    // still counts. The timer is stopped before the completion runs, which keeps it from being
    // called twice, and is deleted later because it owns this lambda and the completion in it.
    connect(poll, &QTimer::timeout, this, [this, poll, deadline, target, done = std::move(done)] {
        const bool handedBack = xcb::activeWindow(conn_, root_) == target && !focusIsOurs();
        if (!handedBack && !deadline.hasExpired())
            return;
        poll->stop();
        poll->deleteLater();
        if (handedBack)
            finish(done, target, {});
        else
            finish(done, target,
                   QStringLiteral("the window manager did not make window %1 active within %2 ms")
                       .arg(hex(target))
                       .arg(kHandBackTimeoutMs));
    });
    poll->start();
}

void X11PasteFocus::finish(const Completion &done, uint32_t target, const QString &failure)
{
    Result result;
    // An empty text means success, so each failure has to bring a reason. A timeout passes its
    // target along, so the window can be set in a result that is not ready.
    result.ready = failure.isEmpty();
    result.reason = failure;
    result.window = target;
    if (target)
        result.target = apps_.applicationForWindow(target);
    if (!result.ready)
        qCWarning(lcPasteFocus, "no paste: %s", qPrintable(failure));
    done(result);
}

} // namespace qv
