#include "platform/x11/X11FrontmostAppTracker.h"

#include "platform/x11/XcbSupport.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <utility>

namespace qv {

Q_LOGGING_CATEGORY(lcFrontmost, "qv.platform.frontmost", QtInfoMsg)

namespace {
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;
using Error = std::unique_ptr<xcb_generic_error_t, decltype(&std::free)>;
}

X11FrontmostAppTracker::X11FrontmostAppTracker(QStringList dataDirs, QObject *parent)
    : FrontmostAppTracker(parent)
    , index_(std::move(dataDirs))
{
    conn_ = xcb::qtConnection();
    if (!conn_) {
        qCWarning(lcFrontmost, "no X11 connection: the active window cannot be followed");
        return;
    }
    root_ = xcb::rootWindow(conn_);
    activeAtom_ = atom("_NET_ACTIVE_WINDOW");
    xcb::selectPropertyChanges(conn_, root_);
    QCoreApplication::instance()->installNativeEventFilter(this);

    // A window manager may still name a window that is long gone (the last one closed):
    // then nothing is frontmost yet.
    if (const uint32_t w = activeWindow(); w && watchDestruction(w)) {
        lastWindow_ = w;
        const RunningApplication app = applicationForWindow(w);
        frontmost_ = app;
    }
}

X11FrontmostAppTracker::~X11FrontmostAppTracker()
{
    if (QCoreApplication::instance()) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
        if (conn_)
            stopWatching();
    }
}

// Selects StructureNotify on `window` for this client, keeping what this client (Qt, for
// its own windows) already selected there, and from then on follows that window instead
// of the one before. False, with the one before still followed, when `window` no longer
// exists.
bool X11FrontmostAppTracker::watchDestruction(uint32_t window)
{
    Reply<xcb_get_window_attributes_reply_t> attrs(
        xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, window), nullptr), &std::free);
    if (!attrs)
        return false;
    const bool add = !(attrs->your_event_mask & XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    if (add) {
        const uint32_t mask = attrs->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        // Checked: the window may be destroyed between the two requests.
        Error err(xcb_request_check(conn_, xcb_change_window_attributes_checked(conn_, window, XCB_CW_EVENT_MASK, &mask)),
                  &std::free);
        if (err)
            return false;
    }
    stopWatching();
    watched_ = window;
    addedMask_ = add;
    return true;
}

// Takes back what watchDestruction() added to the followed window, so that a window that
// stays open does not keep sending its structure events here.
void X11FrontmostAppTracker::stopWatching()
{
    const uint32_t window = std::exchange(watched_, 0);
    if (!std::exchange(addedMask_, false) || !window)
        return;
    Reply<xcb_get_window_attributes_reply_t> attrs(
        xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, window), nullptr), &std::free);
    if (!attrs)
        return;
    const uint32_t mask = attrs->your_event_mask & ~uint32_t(XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    // Checked, and the error dropped: the window may just have been destroyed.
    std::free(xcb_request_check(conn_, xcb_change_window_attributes_checked(conn_, window, XCB_CW_EVENT_MASK, &mask)));
}

uint32_t X11FrontmostAppTracker::atom(const char *name)
{
    return xcb::atom(conn_, name);
}

uint32_t X11FrontmostAppTracker::activeWindow()
{
    return xcb::activeWindow(conn_, root_);
}

RunningApplication X11FrontmostAppTracker::applicationForWindow(uint32_t window)
{
    RunningApplication app;
    if (!conn_ || !window)
        return app;
    const uint32_t pidAtom = atom("_NET_WM_PID");
    auto pidCookie = xcb_get_property(conn_, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1);
    auto classCookie = xcb_get_property(conn_, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
    Reply<xcb_get_property_reply_t> pid(xcb_get_property_reply(conn_, pidCookie, nullptr), &std::free);
    Reply<xcb_get_property_reply_t> cls(xcb_get_property_reply(conn_, classCookie, nullptr), &std::free);
    if (pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) >= 4)
        app.processId = *static_cast<const uint32_t *>(xcb_get_property_value(pid.get()));
    QString windowClass;
    if (cls && cls->format == 8) {
        // "instance\0Class\0": the class is the second string.
        const QByteArray raw(static_cast<const char *>(xcb_get_property_value(cls.get())),
                             xcb_get_property_value_length(cls.get()));
        const QList<QByteArray> parts = raw.split('\0');
        if (parts.size() > 1)
            windowClass = QString::fromLocal8Bit(parts.at(1));
    }
    index_.reloadIfChanged();
    app.bundleIdentifier = index_.bundleIdentifierFor(app.processId, windowClass);
    if (!app.bundleIdentifier.isEmpty()) {
        app.name = index_.name(app.bundleIdentifier);
        app.icon = index_.icon(app.bundleIdentifier);
    }
    return app;
}

bool X11FrontmostAppTracker::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || !conn_)
        return false;
    auto *ev = static_cast<xcb_generic_event_t *>(message);
    switch (ev->response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY: {
        auto *pn = reinterpret_cast<xcb_property_notify_event_t *>(ev);
        if (pn->window == root_ && pn->atom == activeAtom_)
            activeWindowChanged();
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        // The server reports this before any later change of _NET_ACTIVE_WINDOW, so a
        // new window that gets the same id is never taken for the old one.
        auto *dn = reinterpret_cast<xcb_destroy_notify_event_t *>(ev);
        if (watched_ && dn->window == watched_) {
            watched_ = 0;
            addedMask_ = false;
            lastWindow_ = 0;
        }
        break;
    }
    default:
        break;
    }
    return false;
}

void X11FrontmostAppTracker::activeWindowChanged()
{
    const uint32_t w = activeWindow();
    // Between two windows some window managers briefly name no window; that is no
    // activation, and the last application stays frontmost.
    if (w == 0 || w == lastWindow_)
        return;
    // A window already gone names no program: no activation either.
    if (!watchDestruction(w))
        return;
    lastWindow_ = w;
    const RunningApplication app = applicationForWindow(w);
    frontmost_ = app;
    qCDebug(lcFrontmost, "active window changed; application %s", qPrintable(app.bundleIdentifier));
    emit applicationActivated(app);
}

QString X11FrontmostAppTracker::applicationName(const QString &bundleIdentifier) const
{
    return index_.name(bundleIdentifier);
}

QIcon X11FrontmostAppTracker::applicationIcon(const QString &bundleIdentifier) const
{
    return index_.icon(bundleIdentifier);
}

} // namespace qv
