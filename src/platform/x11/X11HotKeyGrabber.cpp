#include "platform/x11/X11HotKeyGrabber.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>

#include <X11/XKBlib.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <array>
#include <cstdlib>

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
        xcb_flush(conn_);
    }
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
    for (std::size_t i = 0; i < locks.size(); ++i)
        cookies[i] = xcb_grab_key_checked(conn_, 0, root_, mods | locks[i], code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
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
        qCWarning(lcHotKey, "hot key \"%s\" not grabbed: %s", qPrintable(name), hotKeyStatusName(entry.status));
        return entry.status;
    }
    return entry.status = HotKeyStatus::Active;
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
        return it->status;
    }
    if (it->status == HotKeyStatus::Active)
        return HotKeyStatus::Active;
    const HotKeyStatus s = grab(name, *it);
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
}

void X11HotKeyGrabber::report(const QString &name, HotKeyEvent event)
{
    // Handlers may open windows or grab the keyboard themselves: let them run after the
    // native event has been handled, not inside the filter.
    QPointer<X11HotKeyGrabber> self(this);
    QMetaObject::invokeMethod(
        this, [self, name, event] {
            if (self)
                emit self->activated(name, event);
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
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        Entry &e = *it;
        if (e.status != HotKeyStatus::Active || e.keycode != key->detail)
            continue;
        if (type == XCB_KEY_PRESS) {
            if (e.mods != state)
                continue;
            handled = true;
            if (e.held)
                continue; // auto-repeat of a held combination
            e.held = true;
            e.viaWindow = false;
            // Now, not on the next turn: the grab the press activated ends with the key's
            // release, and what the hook puts in place must be there before the keys after it.
            runPressHook(it.key());
            report(it.key(), HotKeyEvent::KeyDown);
        } else if (e.held) {
            // The grab keeps the keyboard until this key is up, whatever the modifiers do.
            handled = true;
            e.held = false;
            e.viaWindow = false;
            report(it.key(), HotKeyEvent::KeyUp);
        }
    }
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
