#include "platform/x11/XTestKeyPoster.h"

#include "platform/x11/XcbSupport.h"
#include "platform/x11/XkbHandles.h"

#include <QLoggingCategory>
#include <QSet>

#include <xcb/xcb.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <memory>

namespace qv {

Q_LOGGING_CATEGORY(lcKeys, "qv.platform.keys", QtInfoMsg)

namespace {

bool isModifierSym(xkb_keysym_t s)
{
    switch (s) {
    case XKB_KEY_Shift_L: case XKB_KEY_Shift_R:
    case XKB_KEY_Control_L: case XKB_KEY_Control_R:
    case XKB_KEY_Alt_L: case XKB_KEY_Alt_R:
    case XKB_KEY_Meta_L: case XKB_KEY_Meta_R:
    case XKB_KEY_Super_L: case XKB_KEY_Super_R:
    case XKB_KEY_Hyper_L: case XKB_KEY_Hyper_R:
    case XKB_KEY_ISO_Level3_Shift: case XKB_KEY_ISO_Level5_Shift:
    case XKB_KEY_Mode_switch:
        return true;
    default:
        return false;
    }
}

// Whether `keycode` types `sym` at the first shift level of `layout`.
bool typesAtBase(xkb_keymap *map, xkb_keycode_t keycode, xkb_layout_index_t layout, xkb_keysym_t sym)
{
    if (layout >= xkb_keymap_num_layouts_for_key(map, keycode))
        return false;
    const xkb_keysym_t *syms = nullptr;
    const int n = xkb_keymap_key_get_syms_by_level(map, keycode, layout, 0, &syms);
    for (int i = 0; i < n; ++i)
        if (syms[i] == sym)
            return true;
    return false;
}

xkb_keycode_t findInLayout(xkb_keymap *map, xkb_layout_index_t layout, xkb_keysym_t sym)
{
    for (xkb_keycode_t kc = xkb_keymap_min_keycode(map); kc <= xkb_keymap_max_keycode(map); ++kc)
        if (typesAtBase(map, kc, layout, sym))
            return kc;
    return 0;
}

} // namespace

XTestKeyPoster::XTestKeyPoster(QObject *parent)
    : KeyEventPoster(parent)
{
    connect();
}

XTestKeyPoster::~XTestKeyPoster()
{
    if (ctx_)
        xkb_context_unref(ctx_);
    if (conn_)
        xcb_disconnect(conn_);
}

bool XTestKeyPoster::connect()
{
    if (conn_ && !xcb_connection_has_error(conn_) && out_ && !xcb_connection_has_error(out_))
        return xtest_ && deviceId_ >= 0;
    if (conn_)
        xcb_disconnect(conn_);
    xtest_ = false;
    deviceId_ = -1;
    out_ = nullptr;
    conn_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conn_))
        return false;
    out_ = conn_;
    // Asked now, not as the first stroke goes out: the question is a round trip, which
    // would send a hold's end on its own, ahead of the stroke that must follow it at once.
    if (xcb_connection_t *qt = xcb::qtConnection(); qt && !xcb_connection_has_error(qt)) {
        const xcb_query_extension_reply_t *ext = xcb_get_extension_data(qt, &xcb_test_id);
        if (ext && ext->present)
            out_ = qt;
    }
    std::unique_ptr<xcb_test_get_version_reply_t, decltype(&std::free)> v(
        xcb_test_get_version_reply(conn_, xcb_test_get_version(conn_, 2, 1), nullptr), &std::free);
    xtest_ = v != nullptr;
    if (xkb_x11_setup_xkb_extension(conn_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
        deviceId_ = xkb_x11_get_core_keyboard_device_id(conn_);
    if (!ctx_)
        ctx_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    return xtest_ && deviceId_ >= 0 && ctx_;
}

bool XTestKeyPoster::isAvailable() const
{
    return conn_ && !xcb_connection_has_error(conn_) && out_ && !xcb_connection_has_error(out_) && xtest_ && deviceId_ >= 0
           && ctx_;
}

void XTestKeyPoster::fake(uint8_t type, uint32_t code)
{
    // X key codes are 8 to 255.
    if (code < 8 || code > 255)
        return;
    xcb_test_fake_input(out_, type, uint8_t(code), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

// Keys the user typed, typed again. The server drops the press of a key it counts as down,
// and the user may be pressing one of them on this device right now: a key typed as a
// hold ended reaches the hold's grab before its end, counts as down from then on, and is
// typed again after these. Each key is let up before its first press here (nothing, when
// it is up), so that the press of the earlier stroke is not lost.
void XTestKeyPoster::fakeTyped(const QList<TypedKey> &keys)
{
    QSet<uint32_t> seen;
    for (const TypedKey &k : keys) {
        if (k.press && !seen.contains(k.code))
            fake(XCB_KEY_RELEASE, k.code);
        seen.insert(k.code);
        fake(k.press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, k.code);
    }
}

bool XTestKeyPoster::sent()
{
    // A round trip: the server has taken the events when this returns.
    std::free(xcb_get_input_focus_reply(out_, xcb_get_input_focus(out_), nullptr));
    return !xcb_connection_has_error(out_);
}

bool XTestKeyPoster::type(const QList<TypedKey> &keys)
{
    error_.clear();
    if (!connect())
        return fail(QStringLiteral("the X server offers no XTEST or XKB extension"));
    fakeTyped(keys);
    if (!sent())
        return fail(QStringLiteral("the X connection broke"));
    return true;
}

bool XTestKeyPoster::fail(const QString &why)
{
    error_ = why;
    qCWarning(lcKeys, "no key stroke posted: %s", qPrintable(why));
    return false;
}

XTestKeyPoster::KeyChoice XTestKeyPoster::keyFor(uint32_t keysym)
{
    KeyChoice choice;
    if (!connect())
        return choice;
    // The layout is read afresh each time: the user may switch it at any moment.
    xkb::Keymap map(
        xkb_x11_keymap_new_from_device(ctx_, conn_, deviceId_, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!map)
        return choice;
    xkb::State state(xkb_x11_state_new_from_device(map.get(), conn_, deviceId_));
    const xkb_layout_index_t active = state ? xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_EFFECTIVE) : 0;
    choice.activeGroup = int(active);
    if (const xkb_keycode_t kc = findInLayout(map.get(), active, keysym)) {
        choice.keycode = int(kc);
        choice.group = int(active);
        return choice;
    }
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts(map.get());
    for (xkb_layout_index_t l = 0; l < layouts; ++l) {
        if (l == active)
            continue;
        if (const xkb_keycode_t kc = findInLayout(map.get(), l, keysym)) {
            choice.keycode = int(kc);
            choice.group = int(l);
            return choice;
        }
    }
    return choice;
}

bool XTestKeyPoster::post(Stroke stroke, KeyHold *hold)
{
    error_.clear();
    if (!connect())
        return fail(QStringLiteral("the X server offers no XTEST or XKB extension"));

    xkb_keysym_t sym = XKB_KEY_v;
    bool ctrl = false;
    bool shift = false;
    switch (stroke) {
    case Stroke::CommandV: sym = XKB_KEY_v; ctrl = true; break;
    case Stroke::CommandShiftV: sym = XKB_KEY_v; ctrl = true; shift = true; break;
    case Stroke::ShiftInsert: sym = XKB_KEY_Insert; shift = true; break;
    case Stroke::CommandC: sym = XKB_KEY_c; ctrl = true; break;
    case Stroke::Return: sym = XKB_KEY_Return; break;
    case Stroke::Tab: sym = XKB_KEY_Tab; break;
    case Stroke::KeypadEnter: sym = XKB_KEY_KP_Enter; break;
    }

    xkb::Keymap map(
        xkb_x11_keymap_new_from_device(ctx_, conn_, deviceId_, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!map)
        return fail(QStringLiteral("the keyboard layout cannot be read"));
    xkb::State state(xkb_x11_state_new_from_device(map.get(), conn_, deviceId_));
    const xkb_layout_index_t active = state ? xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_EFFECTIVE) : 0;

    const KeyChoice key = keyFor(sym);
    if (key.keycode == 0)
        return fail(QStringLiteral("no key of any keyboard layout group produces the stroke's key"));
    const auto modifierKey = [&map](xkb_keysym_t modifier) {
        xkb_keycode_t code = 0;
        for (xkb_layout_index_t l = 0; l < xkb_keymap_num_layouts(map.get()) && !code; ++l)
            code = findInLayout(map.get(), l, modifier);
        return code;
    };
    const xkb_keycode_t ctrlCode = ctrl ? modifierKey(XKB_KEY_Control_L) : 0;
    if (ctrl && !ctrlCode)
        return fail(QStringLiteral("the keyboard has no Control key"));
    const xkb_keycode_t shiftCode = shift ? modifierKey(XKB_KEY_Shift_L) : 0;
    if (shift && !shiftCode)
        return fail(QStringLiteral("the keyboard has no Shift key"));

    // Let go of modifiers the user still holds (the hot key that led here), or the
    // target would see Ctrl+Shift+V or Super+Ctrl+V.
    std::unique_ptr<xcb_query_keymap_reply_t, decltype(&std::free)> held(
        xcb_query_keymap_reply(conn_, xcb_query_keymap(conn_), nullptr), &std::free);
    QList<uint32_t> heldModifiers;
    if (held) {
        for (int kc = 8; kc < 256; ++kc) {
            if (!(held->keys[kc / 8] & (1 << (kc % 8))))
                continue;
            const xkb_keysym_t *syms = nullptr;
            const int n = xkb_keymap_key_get_syms_by_level(map.get(), xkb_keycode_t(kc), active, 0, &syms);
            if (n > 0 && isModifierSym(syms[0]))
                heldModifiers << uint32_t(kc);
        }
    }

    // Everything is known: from here on nothing waits for the server until the last key
    // is sent. The hold's end goes out first, then the stroke, then the keys it held; or,
    // for a hold that stays, the stroke between its letting go and its taking the keyboard
    // back.
    const bool through = hold && hold->holding() && hold->staysPastPaste;
    const QList<TypedKey> typed = hold && hold->holding() && !through ? hold->end() : QList<TypedKey>();
    if (through)
        hold->openForPaste();
    for (const uint32_t kc : std::as_const(heldModifiers))
        fake(XCB_KEY_RELEASE, kc);
    if (ctrl)
        fake(XCB_KEY_PRESS, ctrlCode);
    if (shift)
        fake(XCB_KEY_PRESS, shiftCode);
    // The server drops the press of a key it counts as down, and the user may be pressing
    // the stroke's own key on this device right now (the V of the next Ctrl+V): let up
    // first (nothing, when it is up), or the stroke would give nothing.
    fake(XCB_KEY_RELEASE, uint32_t(key.keycode));
    fake(XCB_KEY_PRESS, uint32_t(key.keycode));
    fake(XCB_KEY_RELEASE, uint32_t(key.keycode));
    if (shift)
        fake(XCB_KEY_RELEASE, shiftCode);
    if (ctrl)
        fake(XCB_KEY_RELEASE, ctrlCode);
    if (through)
        hold->closeAfterPaste();
    fakeTyped(typed);
    if (!sent())
        return fail(QStringLiteral("the X connection broke"));
    // The keys typed are the user's: only their number is told.
    qCDebug(lcKeys, "posted stroke %d (key code from group %d of active %u, %lld held modifiers released, %lld held keys after it)",
            int(stroke), key.group, active, static_cast<long long>(heldModifiers.size()), static_cast<long long>(typed.size()));
    emit strokePosted(stroke);
    return true;
}

} // namespace qv
