/*
 * Blocking questions and small requests to the X server, made on the connection the caller passes
 * in. A question sends its request and waits for the reply at once, so it costs a round trip; when
 * the reply is missing, the caller gets an empty, zero or false result instead of an error.
 * Changes sent here have no reply to wait for, so they are flushed explicitly. Two functions ask
 * Qt instead, for its connection and its windows.
 */
#include "platform/x11/XcbSupport.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <cstring>

namespace qv::xcb {

xcb_connection_t *qtConnection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t *conn)
{
    // Read from the setup data received when the connection was made, so there is no round trip.
    // The connection must be free of errors, and the root is that of the first screen.
    return xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
}

xcb_atom_t atom(xcb_connection_t *conn, const char *name)
{
    // The 0 lets the server create a name nobody has used yet, so XCB_NONE comes back only when
    // the request itself fails.
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, uint16_t(std::strlen(name)), name), nullptr));
    return r ? r->atom : XCB_NONE;
}

QList<uint32_t> property32(xcb_connection_t *conn, xcb_window_t window, xcb_atom_t property, xcb_atom_t type, uint32_t maxValues)
{
    QList<uint32_t> values;
    // The request counts its length in 32-bit units, so maxValues goes in unscaled.
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(conn, xcb_get_property(conn, 0, window, property, type, 0, maxValues), nullptr));
    // An absent property answers with format 0. One of another type than asked for answers with no
    // value bytes, which also ends as an empty list.
    if (!r || r->format != 32)
        return values;
    // The length is in bytes: 12 bytes make 3 values.
    const int n = xcb_get_property_value_length(r.get()) / 4;
    const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(r.get()));
    values.reserve(n);
    for (int i = 0; i < n; ++i)
        values.append(data[i]);
    return values;
}

xcb_window_t activeWindow(xcb_connection_t *conn, xcb_window_t root)
{
    // Atoms belong to the server, not to a connection, so one lookup serves later calls on other
    // connections to it.
    static const xcb_atom_t active = atom(conn, "_NET_ACTIVE_WINDOW");
    const QList<uint32_t> v = property32(conn, root, active, XCB_GET_PROPERTY_TYPE_ANY, 1);
    return v.isEmpty() ? 0 : v.first();
}

xcb_window_t inputFocus(xcb_connection_t *conn)
{
    Reply<xcb_get_input_focus_reply_t> r(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
    return r ? r->focus : 0;
}

namespace {
// Null when the server does not know the window, for instance because it was destroyed meanwhile.
Reply<xcb_get_window_attributes_reply_t> attributes(xcb_connection_t *conn, xcb_window_t window)
{
    return Reply<xcb_get_window_attributes_reply_t>(
        xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, window), nullptr));
}
} // namespace

bool isMapped(xcb_connection_t *conn, xcb_window_t window)
{
    const auto a = attributes(conn, window);
    // A mapped window inside an unmapped parent is unviewable, and counts as mapped here.
    return a && a->map_state != XCB_MAP_STATE_UNMAPPED;
}

bool exists(xcb_connection_t *conn, xcb_window_t window)
{
    return window && attributes(conn, window) != nullptr;
}

void sendToWindowManager(xcb_connection_t *conn, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                         const std::array<uint32_t, 5> &data)
{
    xcb_client_message_event_t ev;
    // An event travels as a fixed 32-byte block, so the bytes not set below must not be left
    // undefined.
    std::memset(&ev, 0, sizeof ev);
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = type;
    for (size_t i = 0; i < data.size(); ++i)
        ev.data.data32[i] = data[i];
    xcb_send_event(conn, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&ev));
    xcb_flush(conn);
}

void selectPropertyChanges(xcb_connection_t *conn, xcb_window_t window)
{
    const auto a = attributes(conn, window);
    // Setting the event mask replaces this client's whole selection on the window, so the present
    // one is read and extended.
    const uint32_t mask = (a ? a->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(conn, window, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(conn);
}

void roundTrip(xcb_connection_t *conn)
{
    // The server handles one connection's requests in order, so this reply proves the earlier ones
    // are done.
    std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
}

bool isOwnWindow(xcb_window_t window)
{
    if (!window || !qGuiApp)
        return false;
    const QWindowList windows = QGuiApplication::allWindows();
    // handle() is asked first because winId() would create a native window for a QWindow that has
    // none yet.
    for (const QWindow *w : windows)
        if (w->handle() && w->winId() == window)
            return true;
    return false;
}

} // namespace qv::xcb
