#pragma once

// Small helpers over xcb shared by the X11 backends (not a public interface of the
// platform layer).
#include <xcb/xcb.h>

#include <QList>

#include <array>
#include <cstdlib>
#include <memory>
#include <optional>

namespace qv::xcb {

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
// A reply or error that xcb hands over to be freed.
template <class T> using Reply = std::unique_ptr<T, FreeDeleter>;

// Qt's own connection (null on another platform plug-in).
xcb_connection_t *qtConnection();
xcb_window_t rootWindow(xcb_connection_t *conn);
xcb_atom_t atom(xcb_connection_t *conn, const char *name);

// The 32-bit values of a window property of the given type (XCB_GET_PROPERTY_TYPE_ANY
// for any); empty when it is absent or of another format.
QList<uint32_t> property32(xcb_connection_t *conn, xcb_window_t window, xcb_atom_t property,
                           xcb_atom_t type = XCB_GET_PROPERTY_TYPE_ANY, uint32_t maxValues = 64);
// The window the window manager names in _NET_ACTIVE_WINDOW; 0 for none.
xcb_window_t activeWindow(xcb_connection_t *conn, xcb_window_t root);
// The window that has the input focus (0 for none, 1 for PointerRoot).
xcb_window_t inputFocus(xcb_connection_t *conn);
// Whether the window exists and its client has mapped it (from then on the window
// manager manages it, and changes of its state go to the window manager as requests).
bool isMapped(xcb_connection_t *conn, xcb_window_t window);
// Whether the window still exists.
bool exists(xcb_connection_t *conn, xcb_window_t window);

// A client message about `window` to the window manager (sent to the root window with
// the substructure masks, as EWMH asks).
void sendToWindowManager(xcb_connection_t *conn, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                         const std::array<uint32_t, 5> &data);
// Adds property-change events of `window` to what this client selected there already
// (Qt selects its own events on the root window; they must stay).
void selectPropertyChanges(xcb_connection_t *conn, xcb_window_t window);
// Returns once the server has processed every request sent so far on `conn`.
void roundTrip(xcb_connection_t *conn);

// Whether the window is one of this process's own Qt windows.
bool isOwnWindow(xcb_window_t window);

} // namespace qv::xcb
