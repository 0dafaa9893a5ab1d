#include "platform/x11/X11PasteKeyListener.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// Xlib last: its macros clash with Qt names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <cstring>

namespace qv {

Q_LOGGING_CATEGORY(lcPasteKeys, "qv.platform.pastekeys", QtInfoMsg)

namespace {

bool hasXInput22(Display *display, int *opcode)
{
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 2;
    return XQueryExtension(display, "XInputExtension", opcode, &event, &error)
           && XIQueryVersion(display, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 2));
}

} // namespace

X11PasteKeyListener::X11PasteKeyListener(QObject *parent) : PasteKeyListener(parent)
{
    if (Display *probe = XOpenDisplay(nullptr)) {
        int opcode = 0;
        available_ = hasXInput22(probe, &opcode);
        XCloseDisplay(probe);
    }
    if (!available_)
        qCWarning(lcPasteKeys, "the X server has no XInput 2.2: the paste key cannot be heard");
}

X11PasteKeyListener::~X11PasteKeyListener()
{
    stop();
}

void X11PasteKeyListener::onConnectionError(_XDisplay *, void *self)
{
    // Returning keeps Xlib from ending the process; the reader sees the flag and
    // connects again.
    static_cast<X11PasteKeyListener *>(self)->lost_ = true;
}

bool X11PasteKeyListener::connectDisplay()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XSetIOErrorExitHandler(display, &X11PasteKeyListener::onConnectionError, this);
    if (!hasXInput22(display, &xiOpcode_)) {
        XCloseDisplay(display);
        return false;
    }
    display_ = display;
    lost_ = false;
    XSetWindowAttributes attrs;
    std::memset(&attrs, 0, sizeof attrs);
    marker_ = quint32(XCreateWindow(display_, DefaultRootWindow(display_), -1, -1, 1, 1, 0, 0, InputOnly,
                                    CopyFromParent, 0, &attrs));
    readKeymap();

    unsigned char bits[XIMaskLen(XI_LASTEVENT)];
    std::memset(bits, 0, sizeof bits);
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask;
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof bits;
    mask.mask = bits;
    XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);

    // The keys already down (Ctrl held before the listener started).
    char keys[32];
    down_.reset();
    if (XQueryKeymap(display_, keys))
        for (int kc = 0; kc < 256; ++kc)
            if (keys[kc / 8] & (1 << (kc % 8)))
                down_.set(std::size_t(kc));
    XSync(display_, False);
    if (lost_) {
        disconnectDisplay();
        return false;
    }
    return true;
}

void X11PasteKeyListener::disconnectDisplay()
{
    if (display_)
        XCloseDisplay(display_);
    display_ = nullptr;
    marker_ = 0;
}

void X11PasteKeyListener::readKeymap()
{
    pasteKeys_.reset();
    controlKeys_.reset();
    int minCode = 0;
    int maxCode = 0;
    XDisplayKeycodes(display_, &minCode, &maxCode);
    // Every key that types 'v' in some layout group: shortcuts of applications follow
    // that key whichever group is active.
    XkbDescPtr desc = XkbGetMap(display_, XkbKeySymsMask, XkbUseCoreKbd);
    for (int kc = minCode; kc <= maxCode && kc < 256; ++kc) {
        const int groups = desc ? XkbKeyNumGroups(desc, kc) : 1;
        for (int g = 0; g < std::max(groups, 1); ++g) {
            const KeySym sym = XkbKeycodeToKeysym(display_, KeyCode(kc), g, 0);
            if (sym == XK_v || sym == XK_V)
                pasteKeys_.set(std::size_t(kc));
        }
    }
    if (desc)
        XkbFreeKeyboard(desc, 0, True);
    if (XModifierKeymap *mods = XGetModifierMapping(display_)) {
        for (int i = 0; i < mods->max_keypermod; ++i) {
            const KeyCode kc = mods->modifiermap[ControlMapIndex * mods->max_keypermod + i];
            if (kc)
                controlKeys_.set(kc);
        }
        XFreeModifiermap(mods);
    }
}

bool X11PasteKeyListener::start()
{
    if (reader_.joinable())
        return true;
    if (!available_)
        return false;
    if (!connectDisplay())
        return false;
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) {
        disconnectDisplay();
        return false;
    }
    // From here on only the reading thread uses the connection.
    reader_ = std::thread([this] { run(); });
    return true;
}

void X11PasteKeyListener::stop()
{
    if (reader_.joinable()) {
        const char stop = 1;
        [[maybe_unused]] const ssize_t n = ::write(stopPipe_[1], &stop, 1);
        reader_.join();
    }
    for (int &fd : stopPipe_) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    disconnectDisplay();
}

// Emitted where the listener lives, never on the reading thread.
void X11PasteKeyListener::report(void (X11PasteKeyListener::*signal)())
{
    QPointer<X11PasteKeyListener> self(this);
    QMetaObject::invokeMethod(
        this, [self, signal] {
            if (X11PasteKeyListener *listener = self.data())
                emit(listener->*signal)();
        },
        Qt::QueuedConnection);
}

void X11PasteKeyListener::run()
{
    for (;;) {
        if (!display_) {
            pollfd stopFd{stopPipe_[0], POLLIN, 0};
            if (::poll(&stopFd, 1, kReconnectIntervalMs) > 0)
                return;
            if (connectDisplay()) {
                qCInfo(lcPasteKeys, "listening for the paste key again");
                report(&X11PasteKeyListener::rearmed);
            }
            continue;
        }
        readEvents(); // also what Xlib queued while it waited for a reply
        pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (!lost_ && ::poll(fds, 2, -1) < 0 && errno != EINTR)
            lost_ = true;
        if (fds[1].revents)
            return;
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
            lost_ = true;
        if (!lost_ && (fds[0].revents & POLLIN))
            readEvents();
        if (lost_) {
            qCWarning(lcPasteKeys, "the X connection of the paste-key listener closed; connecting again");
            disconnectDisplay();
            report(&X11PasteKeyListener::connectionLost);
        }
    }
}

void X11PasteKeyListener::readEvents()
{
    while (!lost_ && XPending(display_) > 0) {
        XEvent ev;
        XNextEvent(display_, &ev);
        if (lost_)
            return;
        if (ev.type == MappingNotify) {
            XRefreshKeyboardMapping(&ev.xmapping);
            if (ev.xmapping.request != MappingPointer)
                readKeymap();
            continue;
        }
        if (ev.type != GenericEvent || ev.xcookie.extension != xiOpcode_ || !XGetEventData(display_, &ev.xcookie))
            continue;
        const int type = ev.xcookie.evtype;
        const auto *raw = static_cast<const XIRawEvent *>(ev.xcookie.data);
        const int code = raw->detail;
        const bool repeat = raw->flags & XIKeyRepeat;
        XFreeEventData(display_, &ev.xcookie);
        if (code < 0 || code > 255)
            continue;
        if (type == XI_RawKeyRelease) {
            down_.reset(std::size_t(code));
            continue;
        }
        if (type != XI_RawKeyPress)
            continue;
        down_.set(std::size_t(code));
        if (repeat || !pasteKeys_.test(std::size_t(code)))
            continue;
        if ((down_ & controlKeys_).any())
            report(&X11PasteKeyListener::pasteKeyPressed);
    }
}

} // namespace qv
