/*
 * Hears the paste shortcuts, whichever window has the focus, as XInput 2 raw key events on an X
 * connection of its own. start() connects and launches a thread in run(), which alternates between
 * readEvents() and sleeping in poll(), and connects again after a loss. Presses update down_ and
 * are matched against the key sets built by readKeymap(); matches go to the listener's own thread
 * as queued signals. stop() wakes the thread through a pipe and joins it before the connection is
 * closed, since the thread uses the connection until it ends.
 */
#include "platform/x11/X11PasteKeyListener.h"

#include "platform/x11/XkbHandles.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <memory>

namespace qv {

Q_LOGGING_CATEGORY(lcPasteKeys, "qv.platform.pastekeys", QtInfoMsg)

namespace {

// libxcb hands over replies as malloc memory that the caller must free; this owner does so on each
// way out.
template <class T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

} // namespace

// Each new connection has to pass through here, not just the probe, because the server keeps the
// announced XInput version per client. `opcode` is written only on success. The extension data
// belongs to the connection and is not freed.
bool X11PasteKeyListener::serverHasXInput(xcb_connection_t *conn, quint8 *opcode)
{
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(conn, &xcb_input_id);
    if (!ext || !ext->present)
        return false;
    Reply<xcb_input_xi_query_version_reply_t> v(
        xcb_input_xi_query_version_reply(conn, xcb_input_xi_query_version(conn, 2, 2), nullptr), &std::free);
    // 2.1 fails; 2.2 and 3.0 pass.
    if (!v || v->major_version < 2 || (v->major_version == 2 && v->minor_version < 2))
        return false;
    *opcode = ext->major_opcode;
    return true;
}

X11PasteKeyListener::X11PasteKeyListener(QObject *parent) : PasteKeyListener(parent)
{
    // xcb_connect() returns a connection object even when it fails, so the error is asked for
    // separately and the object is disconnected either way.
    xcb_connection_t *probe = xcb_connect(nullptr, nullptr);
    quint8 opcode = 0;
    available_ = !xcb_connection_has_error(probe) && serverHasXInput(probe, &opcode);
    xcb_disconnect(probe);
    if (!available_)
        qCWarning(lcPasteKeys, "the X server has no XInput 2.2: the paste key cannot be heard");
}

X11PasteKeyListener::~X11PasteKeyListener()
{
    // The thread may be building a keymap with xkb_, so it has to end before the context is
    // released.
    stop();
    if (xkb_)
        xkb_context_unref(xkb_);
}

// Runs on the caller's thread from start() and on the reading thread after a loss. Each failure
// goes through disconnectServer(), so conn_ is null again whenever this returns false.
bool X11PasteKeyListener::connectServer()
{
    conn_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conn_) || !serverHasXInput(conn_, &xiOpcode_)
        || !xkb_x11_setup_xkb_extension(conn_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                        XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
        disconnectServer();
        return false;
    }
    keyboard_ = xkb_x11_get_core_keyboard_device_id(conn_);
    // The context outlives a lost connection and is used again; the keymap is read anew each time.
    if (!xkb_)
        xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    const xcb_window_t marker = xcb_generate_id(conn_);
    xcb_create_window(conn_, 0, marker, root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    readKeymap();

    // The protocol wants the mask words directly behind the header, whose second value says how
    // many follow: one here.
    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
    xcb_input_xi_select_events(conn_, root, 1, &mask.head);

    // The keys already down (Ctrl held before the listener started).
    down_.reset();
    // Asked after the events are selected, so a key pressed in between is not missed; one seen
    // both ways is merely set twice. Waiting for this reply also sends out the selection, which
    // has no reply of its own.
    Reply<xcb_query_keymap_reply_t> held(xcb_query_keymap_reply(conn_, xcb_query_keymap(conn_), nullptr), &std::free);
    if (held)
        for (int kc = 0; kc < 256; ++kc)
            if (held->keys[kc / 8] & (1 << (kc % 8)))
                down_.set(std::size_t(kc));
    if (!held || xcb_connection_has_error(conn_)) {
        disconnectServer();
        return false;
    }
    controlDown_ = (down_ & controlKeys_).any();
    shiftDown_ = (down_ & shiftKeys_).any();
    // Set last, so that it is filled in only once the whole setup has gone through;
    // disconnectServer() puts it back to 0.
    marker_ = marker;
    return true;
}

void X11PasteKeyListener::disconnectServer()
{
    if (conn_)
        xcb_disconnect(conn_);
    // A null connection is what makes run() try to connect again.
    conn_ = nullptr;
    marker_ = 0;
}

void X11PasteKeyListener::readKeymap()
{
    // Emptied first so that keys of the previous layout do not linger. If no keymap can be had,
    // the paste and Insert sets stay empty and no press matches.
    pasteKeys_.reset();
    controlKeys_.reset();
    insertKeys_.reset();
    shiftKeys_.reset();
    // Every key that types 'v' in some layout group: applications follow that key for
    // their shortcuts whichever group is active.
    xkb::Keymap map(xkb_x11_keymap_new_from_device(xkb_, conn_, keyboard_, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (map) {
        for (xkb_keycode_t kc = xkb_keymap_min_keycode(map.get()); kc <= xkb_keymap_max_keycode(map.get()) && kc < 256; ++kc) {
            for (xkb_layout_index_t l = 0; l < xkb_keymap_num_layouts_for_key(map.get(), kc); ++l) {
                const xkb_keysym_t *syms = nullptr;
                // Level 0 is the key without Shift, so a key that gives v only on a higher level
                // does not count. One level can hold several symbols, hence the loop over n.
                const int n = xkb_keymap_key_get_syms_by_level(map.get(), kc, l, 0, &syms);
                for (int i = 0; i < n; ++i)
                    if (syms[i] == XKB_KEY_v || syms[i] == XKB_KEY_V)
                        pasteKeys_.set(kc);
                    else if (syms[i] == XKB_KEY_Insert)
                        insertKeys_.set(kc);
            }
        }
    }
    // The keys of the Control modifier, wherever the layout put them.
    Reply<xcb_get_modifier_mapping_reply_t> mods(xcb_get_modifier_mapping_reply(conn_, xcb_get_modifier_mapping(conn_), nullptr), &std::free);
    if (mods) {
        const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(mods.get());
        const int perModifier = mods->keycodes_per_modifier;
        constexpr int kShiftIndex = 0; // Shift, Lock, Control, Mod1..Mod5
        constexpr int kControlIndex = 2;
        // The codes come as one row per modifier. With 4 keys per modifier, Shift has entries 0 to
        // 3 and Control 8 to 11. Unused entries are 0 and are skipped.
        for (int i = 0; i < perModifier; ++i) {
            if (const xcb_keycode_t kc = codes[kControlIndex * perModifier + i])
                controlKeys_.set(kc);
            if (const xcb_keycode_t kc = codes[kShiftIndex * perModifier + i])
                shiftKeys_.set(kc);
        }
    }
}

bool X11PasteKeyListener::start()
{
    if (reader_.joinable())
        return true;
    if (!available_ || !connectServer())
        return false;
    // The pipe has to exist before the thread, which polls it from its first turn.
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) {
        disconnectServer();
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
        // The byte stays in the pipe until the thread polls, so a stop that comes while it is busy
        // with events is not lost.
        [[maybe_unused]] const ssize_t n = ::write(stopPipe_[1], &stop, 1);
        reader_.join();
    }
    // Closed only after the join, as the thread polls the reading end. Setting -1 keeps a second
    // stop() from closing the numbers again.
    for (int &fd : stopPipe_) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    disconnectServer();
}

// Wants exactly the stroke's modifiers: with Control and Shift both down, CommandV gives false and
// CommandShiftV true. While not listening there is no key state to go by, and the answer is true.
bool X11PasteKeyListener::modifiersDown(KeyEventPoster::Stroke key) const
{
    if (!isListening())
        return true;
    const bool control = controlDown_;
    const bool shift = shiftDown_;
    if (key == KeyEventPoster::Stroke::CommandV)
        return control && !shift;
    if (key == KeyEventPoster::Stroke::CommandShiftV)
        return control && shift;
    if (key == KeyEventPoster::Stroke::ShiftInsert)
        return shift && !control;
    return true;
}

void X11PasteKeyListener::reportKey(KeyEventPoster::Stroke key, quint32 code)
{
    // Called on the reading thread, which queues the stroke and goes on without waiting for the
    // signal's handlers.
    QPointer<X11PasteKeyListener> self(this);
    QMetaObject::invokeMethod(
        this, [self, key, code] {
            if (X11PasteKeyListener *listener = self.data())
                emit listener->pasteKeyPressed(key, code);
        },
        Qt::QueuedConnection);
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
        if (!conn_) {
            pollfd stopFd{stopPipe_[0], POLLIN, 0};
            // This wait is both the pause between attempts and the watch for stop(): a timeout
            // gives 0 and leads to a new attempt, a byte in the pipe ends the thread at once.
            if (::poll(&stopFd, 1, kReconnectIntervalMs) > 0)
                return;
            if (connectServer()) {
                qCInfo(lcPasteKeys, "listening for the paste key again");
                report(&X11PasteKeyListener::rearmed);
            }
            continue;
        }
        // The queue is emptied before sleeping. xcb may have taken events off the socket already,
        // for instance while waiting for a reply, and poll() would not wake for those.
        bool alive = readEvents();
        if (alive) {
            pollfd fds[2] = {{xcb_get_file_descriptor(conn_), POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
            // An interrupted poll leaves both revents at 0, so the loop simply goes round again.
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                alive = false;
            if (fds[1].revents)
                return;
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
                alive = false;
        }
        if (!alive || xcb_connection_has_error(conn_)) {
            qCWarning(lcPasteKeys, "the X connection of the paste-key listener closed; connecting again");
            disconnectServer();
            report(&X11PasteKeyListener::connectionLost);
        }
    }
}

bool X11PasteKeyListener::readEvents()
{
    while (xcb_generic_event_t *ev = xcb_poll_for_event(conn_)) {
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(ev, &std::free);
        const uint8_t type = ev->response_type & ~0x80;
        if (type == XCB_MAPPING_NOTIFY) {
            // down_ is kept, since it holds key codes, which a new layout does not change.
            readKeymap();
            continue;
        }
        if (type != XCB_GE_GENERIC)
            continue;
        const auto *ge = reinterpret_cast<const xcb_ge_generic_event_t *>(ev);
        // Extensions share the generic event type, so the opcode has to match before event_type
        // means anything.
        if (ge->extension != xiOpcode_)
            continue;
        // Raw presses and releases have the same layout, so the key code can be read before the
        // two are told apart.
        const auto *raw = reinterpret_cast<const xcb_input_raw_key_press_event_t *>(ev);
        const uint32_t code = raw->detail;
        if (code > 255)
            continue;
        if (ge->event_type == XCB_INPUT_RAW_KEY_RELEASE) {
            down_.reset(code);
            // Worked out from all the keys still down: with both Control keys held, letting go of
            // one leaves Control down.
            controlDown_ = (down_ & controlKeys_).any();
            shiftDown_ = (down_ & shiftKeys_).any();
            continue;
        }
        if (ge->event_type != XCB_INPUT_RAW_KEY_PRESS)
            continue;
        down_.set(code);
        const bool control = (down_ & controlKeys_).any();
        const bool shift = (down_ & shiftKeys_).any();
        controlDown_ = control;
        shiftDown_ = shift;
        // Repeats are dropped after the state is updated, so holding the shortcut down reports it
        // once.
        if (raw->flags & XCB_INPUT_KEY_EVENT_FLAGS_KEY_REPEAT)
            continue;
        // Control with v is reported with or without Shift, as two different strokes. Insert needs
        // Shift alone, so Control+Shift+Insert reports nothing.
        if (pasteKeys_.test(code) && control)
            reportKey(shift ? KeyEventPoster::Stroke::CommandShiftV : KeyEventPoster::Stroke::CommandV, code);
        else if (insertKeys_.test(code) && shift && !control)
            reportKey(KeyEventPoster::Stroke::ShiftInsert, code);
    }
    // A null event means either an empty queue or a broken connection; this tells run() which.
    return !xcb_connection_has_error(conn_);
}

} // namespace qv
