#include "platform/x11/X11FrontmostAppTracker.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace qv {

Q_LOGGING_CATEGORY(lcFrontmost, "qv.platform.frontmost", QtInfoMsg)

namespace {
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;
}

X11FrontmostAppTracker::X11FrontmostAppTracker(QStringList dataDirs, QObject *parent)
    : FrontmostAppTracker(parent)
    , index_(std::move(dataDirs))
{
    if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        conn_ = x11->connection();
    if (!conn_) {
        qCWarning(lcFrontmost, "no X11 connection: the active window cannot be followed");
        return;
    }
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    activeAtom_ = atom("_NET_ACTIVE_WINDOW");

    // Qt selected its own events on the root window; add ours to them.
    Reply<xcb_get_window_attributes_reply_t> attrs(
        xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, root_), nullptr), &std::free);
    const uint32_t mask = (attrs ? attrs->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(conn_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(conn_);
    QCoreApplication::instance()->installNativeEventFilter(this);

    if (const uint32_t w = activeWindow()) {
        lastWindow_ = w;
        const RunningApplication app = applicationForWindow(w);
        frontmost_ = app;
    }
}

X11FrontmostAppTracker::~X11FrontmostAppTracker()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

uint32_t X11FrontmostAppTracker::atom(const char *name)
{
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, uint16_t(std::strlen(name)), name), nullptr), &std::free);
    return r ? r->atom : XCB_NONE;
}

uint32_t X11FrontmostAppTracker::activeWindow()
{
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(conn_, xcb_get_property(conn_, 0, root_, activeAtom_, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr),
        &std::free);
    if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4)
        return 0;
    return *static_cast<const uint32_t *>(xcb_get_property_value(r.get()));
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
    if ((ev->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    auto *pn = reinterpret_cast<xcb_property_notify_event_t *>(ev);
    if (pn->window == root_ && pn->atom == activeAtom_)
        activeWindowChanged();
    return false;
}

void X11FrontmostAppTracker::activeWindowChanged()
{
    const uint32_t w = activeWindow();
    // Between two windows some window managers briefly name no window; that is no
    // activation, and the last application stays frontmost.
    if (w == 0 || w == lastWindow_)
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
