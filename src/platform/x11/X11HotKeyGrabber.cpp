#include "platform/x11/X11HotKeyGrabber.h"

#include "platform/x11/X11PasteKeyListener.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>

#include <X11/XKBlib.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xinput.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

Q_LOGGING_CATEGORY(lcHotKey, "qv.hotkey")

namespace qv {

namespace {

constexpr std::uint8_t kBadAccess = 10;

struct KeyPair {
    int qt;
    std::uint32_t sym;
};

// Keys outside Latin-1 whose Qt code differs from their keysym.
constexpr KeyPair kSpecialKeys[] = {
    {Qt::Key_Escape, XKB_KEY_Escape},      {Qt::Key_Tab, XKB_KEY_Tab},
    {Qt::Key_Backtab, XKB_KEY_ISO_Left_Tab}, {Qt::Key_Backspace, XKB_KEY_BackSpace},
    {Qt::Key_Return, XKB_KEY_Return},      {Qt::Key_Enter, XKB_KEY_KP_Enter},
    {Qt::Key_Insert, XKB_KEY_Insert},      {Qt::Key_Delete, XKB_KEY_Delete},
    {Qt::Key_Pause, XKB_KEY_Pause},        {Qt::Key_Print, XKB_KEY_Print},
    {Qt::Key_SysReq, XKB_KEY_Sys_Req},     {Qt::Key_Home, XKB_KEY_Home},
    {Qt::Key_End, XKB_KEY_End},            {Qt::Key_Left, XKB_KEY_Left},
    {Qt::Key_Up, XKB_KEY_Up},              {Qt::Key_Right, XKB_KEY_Right},
    {Qt::Key_Down, XKB_KEY_Down},          {Qt::Key_PageUp, XKB_KEY_Prior},
    {Qt::Key_PageDown, XKB_KEY_Next},      {Qt::Key_Menu, XKB_KEY_Menu},
    {Qt::Key_Help, XKB_KEY_Help},          {Qt::Key_Clear, XKB_KEY_Clear},
    {Qt::Key_VolumeDown, XKB_KEY_XF86AudioLowerVolume},
    {Qt::Key_VolumeUp, XKB_KEY_XF86AudioRaiseVolume},
    {Qt::Key_VolumeMute, XKB_KEY_XF86AudioMute},
    {Qt::Key_MediaPlay, XKB_KEY_XF86AudioPlay},
    {Qt::Key_MediaNext, XKB_KEY_XF86AudioNext},
    {Qt::Key_MediaPrevious, XKB_KEY_XF86AudioPrev},
};

xcb_connection_t *qtConnection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

} // namespace

// Lets the keyboard go (on Qt's connection, which any thread may use) when a freezing
// combination's press keeps the keys typed after it waiting longer than the limit for the
// GUI thread, on a connection and a thread of its own. It hears every key as XInput 2 raw
// events twice: the keyboard device's own copy as the key goes down or up, and the core
// keyboard's copy once the server passes the key on, which a frozen keyboard holds back. So
// after the press of such a key (raw events carry no modifiers: the key alone counts as
// well) and until the GUI thread has answered it, a key whose core copy is overdue is a key
// the freeze holds. Nothing is kept of a key but its code and time, for that match. It
// sleeps in poll() until the next key, or until the key waiting longest is overdue.
class X11HotKeyGrabber::ThawGuard {
public:
    ThawGuard(xcb_connection_t *qtConn, std::chrono::milliseconds limit) : qtConn_(qtConn), limit_(limit) {}
    ~ThawGuard()
    {
        if (reader_.joinable()) {
            const char stop = 1;
            [[maybe_unused]] const ssize_t written = ::write(stopPipe_[1], &stop, 1);
            reader_.join();
        }
        for (int fd : stopPipe_)
            if (fd >= 0)
                ::close(fd);
        if (conn_)
            xcb_disconnect(conn_);
    }

    bool start()
    {
        conn_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(conn_) || !X11PasteKeyListener::serverHasXInput(conn_, &xiOpcode_))
            return false;
        if (::pipe2(stopPipe_, O_CLOEXEC) != 0)
            return false;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
        // Every device, the keyboards' and the core keyboard's.
        struct {
            xcb_input_event_mask_t head;
            uint32_t mask;
        } mask{{XCB_INPUT_DEVICE_ALL, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
        std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
            xcb_request_check(conn_, xcb_input_xi_select_events_checked(conn_, root, 1, &mask.head)), &std::free);
        if (error)
            return false;
        reader_ = std::thread([this] { run(); });
        return true;
    }

    void setKeys(const std::bitset<256> &keys)
    {
        std::lock_guard lock(mutex_);
        keys_ = keys;
    }

    // The GUI thread let the keys go after the press stamped `time`.
    void thawed(std::uint32_t time)
    {
        thawed_.store(time);
        thawedAny_.store(true);
    }

private:
    // A key of a keyboard device whose core copy has not come yet.
    struct Waiting {
        std::uint8_t code;
        bool press;
        std::uint32_t time;
        std::chrono::steady_clock::time_point since;
    };
    // Server times wrap: compared by their difference.
    static bool notLater(std::uint32_t a, std::uint32_t b) { return std::int32_t(a - b) <= 0; }

    void read()
    {
        while (xcb_generic_event_t *ev = xcb_poll_for_event(conn_)) {
            std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(ev, &std::free);
            if ((ev->response_type & ~0x80) != XCB_GE_GENERIC)
                continue;
            const auto *raw = reinterpret_cast<const xcb_input_raw_key_press_event_t *>(ev);
            if (raw->extension != xiOpcode_
                || (raw->event_type != XCB_INPUT_RAW_KEY_PRESS && raw->event_type != XCB_INPUT_RAW_KEY_RELEASE)
                || raw->detail > 255)
                continue;
            const auto code = std::uint8_t(raw->detail);
            const bool press = raw->event_type == XCB_INPUT_RAW_KEY_PRESS;
            if (raw->deviceid != raw->sourceid) {
                // The core keyboard's copy: that key is not held.
                const auto it = std::find_if(waiting_.begin(), waiting_.end(), [&](const Waiting &w) {
                    return w.code == code && w.press == press && w.time == raw->time;
                });
                if (it != waiting_.end())
                    waiting_.erase(it);
                continue;
            }
            const auto now = std::chrono::steady_clock::now();
            if (press && !(raw->flags & XCB_INPUT_KEY_EVENT_FLAGS_KEY_REPEAT)) {
                std::lock_guard lock(mutex_);
                if (keys_.test(code)) {
                    armed_ = true;
                    armedAt_ = raw->time;
                }
            }
            waiting_.push_back(Waiting{code, press, raw->time, now});
        }
    }

    void run()
    {
        const int fd = xcb_get_file_descriptor(conn_);
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            if (armed_ && thawedAny_.load() && notLater(armedAt_, thawed_.load()))
                armed_ = false;
            // A key of a device without a core keyboard never gets its copy.
            while (!waiting_.empty() && (!armed_ || !notLater(armedAt_, waiting_.front().time))
                   && now - waiting_.front().since >= limit_)
                waiting_.pop_front();
            int timeout = -1;
            if (armed_ && !waiting_.empty()) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(waiting_.front().since + limit_ - now);
                if (left.count() <= 0) {
                    // The GUI thread has not come to the press: the desktop's keys go on.
                    armed_ = false;
                    xcb_allow_events(qtConn_, XCB_ALLOW_ASYNC_KEYBOARD, XCB_CURRENT_TIME);
                    xcb_flush(qtConn_);
                    qCWarning(lcHotKey, "keyboard let go: the program did not come to a hot key's press in %lld ms",
                              static_cast<long long>(limit_.count()));
                    continue;
                }
                timeout = int(left.count());
            } else if (!waiting_.empty()) {
                timeout = int(std::chrono::ceil<std::chrono::milliseconds>(waiting_.front().since + limit_ - now).count());
                timeout = std::max(timeout, 0);
            }
            pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
            if (::poll(fds, 2, timeout) < 0 && errno != EINTR)
                return;
            if (fds[1].revents)
                return;
            read();
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL) || xcb_connection_has_error(conn_)) {
                // Only a server that went away ends this connection, and Qt's with it.
                qCWarning(lcHotKey, "the hot keys' guard lost its X connection");
                return;
            }
        }
    }

    xcb_connection_t *const qtConn_;
    const std::chrono::milliseconds limit_;
    xcb_connection_t *conn_ = nullptr;
    quint8 xiOpcode_ = 0;
    int stopPipe_[2] = {-1, -1};
    std::thread reader_;
    std::mutex mutex_;
    std::bitset<256> keys_;
    std::atomic<std::uint32_t> thawed_{0};
    std::atomic<bool> thawedAny_{false};
    // On the guard's thread only: a freezing key's press not answered yet, and its time.
    bool armed_ = false;
    std::uint32_t armedAt_ = 0;
    std::deque<Waiting> waiting_;
};

void X11HotKeyGrabber::SymbolsDeleter::operator()(_XCBKeySymbols *s) const
{
    xcb_key_symbols_free(s);
}

std::uint32_t X11HotKeyGrabber::keysymForKey(int qtKey)
{
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35)
        return XKB_KEY_F1 + static_cast<std::uint32_t>(qtKey - Qt::Key_F1);
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return XKB_KEY_a + static_cast<std::uint32_t>(qtKey - Qt::Key_A); // the unshifted keysym
    // Latin-1 keys (digits, punctuation, space, accented letters) share their code point.
    if (qtKey >= 0x20 && qtKey <= 0xff)
        return static_cast<std::uint32_t>(qtKey);
    for (const KeyPair &p : kSpecialKeys) {
        if (p.qt == qtKey)
            return p.sym;
    }
    return 0;
}

X11HotKeyGrabber::X11HotKeyGrabber(QObject *parent)
    : HotKeyGrabber(parent)
    , conn_(qtConnection())
{
    if (!conn_) {
        qCWarning(lcHotKey) << "no X11 connection: global hot keys are unavailable";
        return;
    }
    const xcb_setup_t *setup = xcb_get_setup(conn_);
    root_ = xcb_setup_roots_iterator(setup).data->root;
    upCheck_.setInterval(50);
    connect(&upCheck_, &QTimer::timeout, this, &X11HotKeyGrabber::checkKeysUpElsewhere);
    symbols_.reset(xcb_key_symbols_alloc(conn_));
    readModifierMapping();
    // A held combination repeats as release-then-press pairs unless the server is asked
    // to send presses only; without it one long hold would read as many short ones.
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (Display *display = x11 ? x11->display() : nullptr) {
        Bool supported = False;
        XkbSetDetectableAutoRepeat(display, True, &supported);
        if (!supported)
            qCWarning(lcHotKey) << "the X server repeats held keys as releases and presses";
    }
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11HotKeyGrabber::~X11HotKeyGrabber()
{
    if (conn_) {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
        unregisterAll();
        // A press read and not acted on yet leaves nothing frozen behind.
        if (guard_)
            xcb_allow_events(conn_, XCB_ALLOW_ASYNC_KEYBOARD, XCB_CURRENT_TIME);
        xcb_flush(conn_);
    }
    guard_.reset();
}

void X11HotKeyGrabber::readModifierMapping()
{
    numLockMask_ = XCB_MOD_MASK_2;
    altMask_ = XCB_MOD_MASK_1;
    superMask_ = XCB_MOD_MASK_4;
    xcb_get_modifier_mapping_reply_t *reply =
        xcb_get_modifier_mapping_reply(conn_, xcb_get_modifier_mapping(conn_), nullptr);
    if (!reply)
        return;
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(reply);
    const int perMod = reply->keycodes_per_modifier;
    bool foundNum = false, foundAlt = false, foundSuper = false;
    // Shift, Lock and Control are fixed; Mod1..Mod5 are wherever the layout put them.
    for (int mod = 3; mod < 8; ++mod) {
        for (int i = 0; i < perMod; ++i) {
            const xcb_keycode_t code = codes[mod * perMod + i];
            if (code == 0)
                continue;
            const xcb_keysym_t sym = xcb_key_symbols_get_keysym(symbols_.get(), code, 0);
            const auto mask = static_cast<std::uint16_t>(1u << mod);
            if (sym == XKB_KEY_Num_Lock && !foundNum) {
                numLockMask_ = mask;
                foundNum = true;
            } else if ((sym == XKB_KEY_Alt_L || sym == XKB_KEY_Alt_R) && !foundAlt) {
                altMask_ = mask;
                foundAlt = true;
            } else if ((sym == XKB_KEY_Super_L || sym == XKB_KEY_Super_R) && !foundSuper) {
                superMask_ = mask;
                foundSuper = true;
            }
        }
    }
    std::free(reply);
}

bool X11HotKeyGrabber::sharedGrab(const QString &except, std::uint8_t keycode, std::uint16_t mods) const
{
    for (auto it = entries_.cbegin(); it != entries_.cend(); ++it) {
        if (it.key() != except && it->status == HotKeyStatus::Active && it->keycode == keycode && it->mods == mods)
            return true;
    }
    return false;
}

HotKeyStatus X11HotKeyGrabber::grab(const QString &name, Entry &entry)
{
    entry.held = false;
    entry.freezes = false;
    if (!entry.combo.isValid())
        return entry.status = HotKeyStatus::InvalidShortcut;
    if (!conn_)
        return entry.status = HotKeyStatus::NoDisplay;
    const xcb_keysym_t sym = keysymForKey(entry.combo.key());
    xcb_keycode_t *codes = sym ? xcb_key_symbols_get_keycode(symbols_.get(), sym) : nullptr;
    const xcb_keycode_t code = codes ? codes[0] : 0;
    std::free(codes);
    if (code == 0 || code == XCB_NO_SYMBOL)
        return entry.status = HotKeyStatus::UnmappableKey;

    std::uint16_t mods = 0;
    const Qt::KeyboardModifiers m = entry.combo.modifiers();
    if (m & Qt::ShiftModifier)
        mods |= XCB_MOD_MASK_SHIFT;
    if (m & Qt::ControlModifier)
        mods |= XCB_MOD_MASK_CONTROL;
    if (m & Qt::AltModifier)
        mods |= altMask_;
    if (m & Qt::MetaModifier)
        mods |= superMask_;
    entry.keycode = code;
    entry.mods = mods;

    // Our own connection already holds it for another name: X would not tell us again.
    if (sharedGrab(name, code, mods))
        return entry.status = HotKeyStatus::Active;

    const std::array<std::uint16_t, 4> locks{0, XCB_MOD_MASK_LOCK, numLockMask_,
                                             static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLockMask_)};
    std::array<xcb_void_cookie_t, 4> cookies{};
    entry.freezes = keysWaitForPress(name) && canFreeze();
    const std::uint8_t keyboardMode = entry.freezes ? XCB_GRAB_MODE_SYNC : XCB_GRAB_MODE_ASYNC;
    for (std::size_t i = 0; i < locks.size(); ++i)
        cookies[i] = xcb_grab_key_checked(conn_, 0, root_, mods | locks[i], code, XCB_GRAB_MODE_ASYNC, keyboardMode);
    bool taken = false;
    bool otherError = false;
    std::array<bool, 4> ok{};
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        xcb_generic_error_t *err = xcb_request_check(conn_, cookies[i]);
        ok[i] = err == nullptr;
        if (err) {
            (err->error_code == kBadAccess ? taken : otherError) = true;
            std::free(err);
        }
    }
    if (taken || otherError) {
        // Leave nothing half-grabbed: undo the variants that did succeed.
        for (std::size_t i = 0; i < locks.size(); ++i) {
            if (ok[i])
                xcb_ungrab_key(conn_, code, root_, mods | locks[i]);
        }
        xcb_flush(conn_);
        entry.status = taken ? HotKeyStatus::AlreadyTaken : HotKeyStatus::UnmappableKey;
        entry.freezes = false;
        qCWarning(lcHotKey, "hot key \"%s\" not grabbed: %s", qPrintable(name), hotKeyStatusName(entry.status));
        return entry.status;
    }
    return entry.status = HotKeyStatus::Active;
}

bool X11HotKeyGrabber::canFreeze()
{
    if (!guardTried_) {
        guardTried_ = true;
        auto guard = std::make_unique<ThawGuard>(conn_, kThawLimit);
        if (guard->start())
            guard_ = std::move(guard);
        else
            qCWarning(lcHotKey, "the X server has no XInput 2.2: keys typed right after a hot key may reach another program");
    }
    return guard_ != nullptr;
}

void X11HotKeyGrabber::updateGuard()
{
    if (!guard_)
        return;
    std::bitset<256> keys;
    for (const Entry &e : std::as_const(entries_))
        if (e.status == HotKeyStatus::Active && e.freezes)
            keys.set(e.keycode);
    guard_->setKeys(keys);
}

void X11HotKeyGrabber::thaw(std::uint32_t pressTime)
{
    if (!conn_)
        return;
    xcb_allow_events(conn_, XCB_ALLOW_ASYNC_KEYBOARD, XCB_CURRENT_TIME);
    xcb_flush(conn_);
    if (guard_)
        guard_->thawed(pressTime);
}

void X11HotKeyGrabber::release(const QString &name, Entry &entry)
{
    const bool wasActive = entry.status == HotKeyStatus::Active;
    entry.status = HotKeyStatus::Disabled;
    entry.held = false;
    if (!wasActive || !conn_ || sharedGrab(name, entry.keycode, entry.mods))
        return;
    for (std::uint16_t lock : {std::uint16_t(0), std::uint16_t(XCB_MOD_MASK_LOCK), numLockMask_,
                               std::uint16_t(XCB_MOD_MASK_LOCK | numLockMask_)})
        xcb_ungrab_key(conn_, entry.keycode, root_, entry.mods | lock);
    // A round trip: once this returns the server has let go of the key, so a stroke of
    // that very key posted next over another connection (a synthetic paste) reaches the
    // focused window and not this grab.
    std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
}

HotKeyStatus X11HotKeyGrabber::registerHotKey(const QString &name, const KeyCombination &combo)
{
    bool enabled = true;
    if (auto it = entries_.find(name); it != entries_.end()) {
        enabled = it->enabled;
        release(name, *it);
        entries_.erase(it);
    } else if (auto p = pendingEnabled_.find(name); p != pendingEnabled_.end()) {
        enabled = *p;
        pendingEnabled_.erase(p);
    }
    Entry entry;
    entry.combo = combo;
    entry.enabled = enabled;
    HotKeyStatus result = HotKeyStatus::Disabled;
    if (!combo.isValid()) {
        result = entry.status = HotKeyStatus::InvalidShortcut;
    } else if (enabled) {
        result = grab(name, entry);
    } else {
        // A released combination is still tried once and let go of at once, so that one
        // another program holds is known as taken before it is ever enabled.
        result = grab(name, entry);
        if (result == HotKeyStatus::Active) {
            release(name, entry);
            result = HotKeyStatus::Disabled;
        }
    }
    entries_.insert(name, entry);
    updateGuard();
    if (result != HotKeyStatus::Active && result != HotKeyStatus::Disabled)
        emit grabFailed(name, result);
    return result;
}

void X11HotKeyGrabber::unregisterHotKey(const QString &name)
{
    pendingEnabled_.remove(name);
    auto it = entries_.find(name);
    if (it == entries_.end())
        return;
    release(name, *it);
    entries_.erase(it);
    updateGuard();
}

void X11HotKeyGrabber::unregisterAll()
{
    pendingEnabled_.clear();
    const QStringList names = entries_.keys();
    for (const QString &name : names)
        unregisterHotKey(name);
}

HotKeyStatus X11HotKeyGrabber::setEnabled(const QString &name, bool enabled)
{
    auto it = entries_.find(name);
    if (it == entries_.end()) {
        pendingEnabled_.insert(name, enabled);
        return HotKeyStatus::NotRegistered;
    }
    it->enabled = enabled;
    if (!enabled) {
        if (it->combo.isValid())
            release(name, *it);
        updateGuard();
        return it->status;
    }
    if (it->status == HotKeyStatus::Active)
        return HotKeyStatus::Active;
    const HotKeyStatus s = grab(name, *it);
    updateGuard();
    if (s != HotKeyStatus::Active)
        emit grabFailed(name, s);
    return s;
}

HotKeyStatus X11HotKeyGrabber::status(const QString &name) const
{
    auto it = entries_.constFind(name);
    return it == entries_.cend() ? HotKeyStatus::NotRegistered : it->status;
}

std::optional<KeyCombination> X11HotKeyGrabber::combination(const QString &name) const
{
    auto it = entries_.constFind(name);
    if (it == entries_.cend())
        return std::nullopt;
    return it->combo;
}

QStringList X11HotKeyGrabber::registeredNames() const
{
    return entries_.keys();
}

void X11HotKeyGrabber::remapAll()
{
    // The layout changed: key codes and modifier bits may have moved; grab afresh what
    // was active. Failed grabs stay failed until their name is enabled again.
    QStringList active;
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->status == HotKeyStatus::Active)
            active << it.key();
    }
    for (const QString &name : active)
        release(name, entries_[name]);
    readModifierMapping();
    for (const QString &name : active) {
        Entry &e = entries_[name];
        if (grab(name, e) != HotKeyStatus::Active)
            emit grabFailed(name, e.status);
    }
    updateGuard();
}

void X11HotKeyGrabber::report(const QString &name, HotKeyEvent event, std::optional<std::uint32_t> thawAfter)
{
    // Handlers may open windows or grab the keyboard themselves: let them run after the
    // native event has been handled, not inside the filter.
    QPointer<X11HotKeyGrabber> self(this);
    QMetaObject::invokeMethod(
        this, [self, name, event, thawAfter] {
            if (!self)
                return;
            emit self->activated(name, event);
            // The keys typed since the press go on now: to the grab a handler took (the
            // same client's, which took over the hot key's), else where they would have.
            if (thawAfter)
                self->thaw(*thawAfter);
        },
        Qt::QueuedConnection);
}

bool X11HotKeyGrabber::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (!conn_ || eventType != "xcb_generic_event_t")
        return false;
    auto *ev = static_cast<xcb_generic_event_t *>(message);
    const std::uint8_t type = ev->response_type & ~0x80;
    if (type == XCB_MAPPING_NOTIFY) {
        auto *mn = reinterpret_cast<xcb_mapping_notify_event_t *>(ev);
        if (mn->request != XCB_MAPPING_POINTER) {
            xcb_refresh_keyboard_mapping(symbols_.get(), mn);
            remapAll();
        }
        return false; // Qt's own keyboard handling needs it too
    }
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    auto *key = reinterpret_cast<xcb_key_press_event_t *>(ev);
    const std::uint16_t relevant = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_2 |
                                   XCB_MOD_MASK_3 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5;
    const std::uint16_t state = key->state & relevant & ~numLockMask_;
    if (key->event != root_) {
        // A window of this program holds the keyboard (the popup, a menu it opened): the
        // root's grabs do not fire, and the key comes here instead. A registered
        // combination still does what it does rather than typing into that window.
        if (type == XCB_KEY_PRESS) {
            bool handled = false;
            for (auto it = entries_.begin(); it != entries_.end(); ++it) {
                Entry &e = *it;
                if (e.status != HotKeyStatus::Active || e.keycode != key->detail || e.mods != state
                    || isLeftToOwnWindows(it.key()))
                    continue;
                handled = true;
                if (!e.held) {
                    e.held = true;
                    e.viaWindow = true;
                    upCheck_.start();
                    runPressHook(it.key());
                    report(it.key(), HotKeyEvent::KeyDown);
                }
            }
            return handled;
        }
        // A window that took the keyboard while a combination was down (the popup it
        // opened) gets the release instead of the root: the combination is up all the
        // same, or its next press would pass for a repeat and be dropped. The window still
        // receives the event.
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->held && it->keycode == key->detail) {
                it->held = false;
                it->viaWindow = false;
                report(it.key(), HotKeyEvent::KeyUp);
            }
        }
        return false;
    }

    bool handled = false;
    // A press of a freezing grab: the keyboard waits until it is let go (once, after the
    // press's handlers when one is reported).
    bool frozen = false;
    bool thawReported = false;
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        Entry &e = *it;
        if (e.status != HotKeyStatus::Active || e.keycode != key->detail)
            continue;
        if (type == XCB_KEY_PRESS) {
            if (e.mods != state)
                continue;
            handled = true;
            frozen = frozen || e.freezes;
            if (e.held)
                continue; // auto-repeat of a held combination
            e.held = true;
            e.viaWindow = false;
            // Now, not on the next turn: the grab the press activated ends with the key's
            // release, and what the hook puts in place must be there before the keys after it.
            runPressHook(it.key());
            const bool thawHere = frozen && !thawReported;
            report(it.key(), HotKeyEvent::KeyDown, thawHere ? std::optional<std::uint32_t>(key->time) : std::nullopt);
            thawReported = thawReported || thawHere;
        } else if (e.held) {
            // The grab keeps the keyboard until this key is up, whatever the modifiers do.
            handled = true;
            e.held = false;
            e.viaWindow = false;
            report(it.key(), HotKeyEvent::KeyUp);
        }
    }
    // Nothing reported to act on the press (a repeat): the keys go on at once.
    if (frozen && !thawReported)
        thaw(key->time);
    return handled;
}

void X11HotKeyGrabber::checkKeysUpElsewhere()
{
    const bool any = std::any_of(entries_.cbegin(), entries_.cend(), [](const Entry &e) { return e.held && e.viaWindow; });
    if (!any) {
        upCheck_.stop();
        return;
    }
    std::unique_ptr<xcb_query_keymap_reply_t, decltype(&std::free)> keys(
        xcb_query_keymap_reply(conn_, xcb_query_keymap(conn_), nullptr), &std::free);
    if (!keys)
        return;
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (!it->held || !it->viaWindow || (keys->keys[it->keycode / 8] & (1 << (it->keycode % 8))))
            continue;
        it->held = false;
        it->viaWindow = false;
        report(it.key(), HotKeyEvent::KeyUp);
    }
}

} // namespace qv
