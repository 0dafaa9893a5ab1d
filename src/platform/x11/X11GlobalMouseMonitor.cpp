/*
 * Follows mouse button presses, releases and primary-button drags anywhere on the desktop. The
 * constructor opens a private X connection, checks for XInput 2.2, makes a stop pipe and loads the
 * button mapping before it starts the reader thread. That thread sleeps in poll() on the
 * connection and the pipe, turns raw events into logical buttons with a queried pointer position,
 * and queues them to the monitor's own thread. The constructor's setup must finish before the
 * thread starts, because the state they share has no lock.
 */
#include "platform/x11/X11GlobalMouseMonitor.h"

#include <QLoggingCategory>
#include <QMetaObject>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// Xlib last: its macros clash with Qt names.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <cstring>

namespace qv {

Q_LOGGING_CATEGORY(lcMouse, "qv.platform.mouse", QtInfoMsg)

X11GlobalMouseMonitor::X11GlobalMouseMonitor(QObject *parent) : GlobalMouseMonitor(parent)
{
    qRegisterMetaType<GlobalMouseMonitor::Event>();
    display_ = XOpenDisplay(nullptr);
    if (!display_) {
        qCWarning(lcMouse, "no X11 display: mouse buttons cannot be followed");
        return;
    }
    int event = 0;
    int error = 0;
    // Both numbers go in as the version wanted and come back as the one the server supports: an
    // answer of 2.1 is refused, 2.2 or 3.0 passes.
    int major = 2;
    int minor = 2;
    if (!XQueryExtension(display_, "XInputExtension", &xiOpcode_, &event, &error)
        || XIQueryVersion(display_, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2)) {
        qCWarning(lcMouse, "the X server has no XInput 2.2: mouse buttons cannot be followed");
        return;
    }
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) {
        qCWarning(lcMouse, "no pipe for the mouse reader: mouse buttons cannot be followed");
        return;
    }
    readButtonMapping();
    selectEvents(false);
    available_ = true;
    // From here on only the reading thread uses the display.
    reader_ = std::thread([this] { run(); });
}

// The order matters: the byte wakes poll(), the join ends all use of the display, and only then
// are the descriptors and the connection closed. After a constructor that gave up early there is
// no thread to join, and pipe ends still at -1 are skipped.
X11GlobalMouseMonitor::~X11GlobalMouseMonitor()
{
    if (reader_.joinable()) {
        const char stop = 1;
        [[maybe_unused]] const ssize_t n = ::write(stopPipe_[1], &stop, 1);
        reader_.join();
    }
    for (int fd : stopPipe_)
        if (fd >= 0)
            ::close(fd);
    if (display_)
        XCloseDisplay(display_);
}

void X11GlobalMouseMonitor::run()
{
    pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    for (;;) {
        // It must come before poll(): events already in Xlib's own queue no longer make the socket
        // readable, so the thread could sleep on them.
        readEvents(); // also what Xlib queued while it waited for a reply
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
        if (fds[0].revents & (POLLERR | POLLHUP)) {
            qCWarning(lcMouse, "the X connection of the mouse monitor closed");
            return;
        }
    }
}

// Each call replaces the earlier selection for these devices, so the button bits are set again
// even when only motion changes.
void X11GlobalMouseMonitor::selectEvents(bool withMotion)
{
    unsigned char bits[XIMaskLen(XI_LASTEVENT)];
    std::memset(bits, 0, sizeof bits);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    if (withMotion)
        XISetMask(bits, XI_RawMotion);
    XIEventMask mask;
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof bits;
    mask.mask = bits;
    XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
    XFlush(display_);
}

void X11GlobalMouseMonitor::readButtonMapping()
{
    // Entry i holds the logical number of physical button i + 1. With a map of 3, 2, 1, physical
    // button 1 reads entry 0, gets 3 and is reported as the right button.
    unsigned char map[256];
    const int n = XGetPointerMapping(display_, map, int(sizeof map));
    buttonMap_.clear();
    for (int i = 0; i < n; ++i)
        buttonMap_.append(map[i]);
}

Qt::MouseButton X11GlobalMouseMonitor::logicalButton(int physical) const
{
    const int logical = physical >= 1 && physical <= buttonMap_.size() ? buttonMap_.at(physical - 1) : physical;
    switch (logical) {
    case 1: return Qt::LeftButton;
    case 2: return Qt::MiddleButton;
    case 3: return Qt::RightButton;
    case 8: return Qt::BackButton;
    case 9: return Qt::ForwardButton;
    default: return Qt::NoButton; // wheel steps (4 to 7) and the rest
    }
}

QPoint X11GlobalMouseMonitor::pointer() const
{
    Window root = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int winX = 0;
    int winY = 0;
    unsigned int mask = 0;
    // False means the pointer is on another screen, so the last known position stands in.
    if (!XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rootX, &rootY, &winX, &winY, &mask))
        return lastPosition_;
    return QPoint(rootX, rootY);
}

// Emitted where the monitor lives, never on the reading thread.
void X11GlobalMouseMonitor::report(const Event &event)
{
    QMetaObject::invokeMethod(this, [this, event] { emit mouseEvent(event); }, Qt::QueuedConnection);
}

void X11GlobalMouseMonitor::readEvents()
{
    while (XPending(display_) > 0) {
        XEvent ev;
        XNextEvent(display_, &ev);
        if (ev.type == MappingNotify) {
            if (ev.xmapping.request == MappingPointer)
                readButtonMapping();
            continue;
        }
        // A successful XGetEventData must be paired with XFreeEventData, so the detail is copied
        // out before the data is freed.
        if (ev.type != GenericEvent || ev.xcookie.extension != xiOpcode_ || !XGetEventData(display_, &ev.xcookie))
            continue;
        const int type = ev.xcookie.evtype;
        const int detail = static_cast<XIRawEvent *>(ev.xcookie.data)->detail;
        XFreeEventData(display_, &ev.xcookie);

        if (type == XI_RawMotion) {
            // Motion queued before the selection was dropped can still arrive after the release.
            if (!primaryHeld_)
                continue;
            const QPoint p = pointer();
            if (p != lastPosition_) {
                lastPosition_ = p;
                report(Event{EventType::LeftDragged, Qt::LeftButton, p});
            }
            continue;
        }
        if (type != XI_RawButtonPress && type != XI_RawButtonRelease)
            continue;
        const Qt::MouseButton button = logicalButton(detail);
        if (button == Qt::NoButton)
            continue;
        const bool press = type == XI_RawButtonPress;
        lastPosition_ = pointer();
        report(Event{press ? EventType::Press : EventType::Release, button, lastPosition_});
        // A repeated press or release is still reported, but only a real change of state alters
        // the selection.
        if (button == Qt::LeftButton && press != primaryHeld_) {
            primaryHeld_ = press;
            selectEvents(primaryHeld_);
            // A move between the press and the selection of motion events is seen here.
            if (primaryHeld_) {
                if (const QPoint p = pointer(); p != lastPosition_) {
                    lastPosition_ = p;
                    report(Event{EventType::LeftDragged, Qt::LeftButton, p});
                }
            }
        }
    }
}

} // namespace qv
