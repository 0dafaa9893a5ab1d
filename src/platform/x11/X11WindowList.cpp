/*
 * Reads window frames, and the process behind each window, from the X server. Both queries measure
 * through frameOf, so the active window's frame matches its entry in the list. Windows may close
 * between two requests, so one whose geometry can no longer be read is left out and the rest are
 * still listed.
 */
#include "platform/x11/X11WindowList.h"

#include "platform/x11/XcbSupport.h"

namespace qv {

namespace {
// The window's frame on the root window, widened by _NET_FRAME_EXTENTS; none when the
// window is gone.
std::optional<QRect> frameOf(xcb_connection_t *conn, xcb_window_t root, xcb_window_t w)
{
    static const xcb_atom_t extentsAtom = xcb::atom(conn, "_NET_FRAME_EXTENTS");
    xcb::Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(conn, xcb_get_geometry(conn, w), nullptr));
    // The geometry's own x and y are relative to the parent, often a window manager's frame, so
    // the window's corner is translated to the root instead.
    xcb::Reply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(conn, xcb_translate_coordinates(conn, w, root, 0, 0), nullptr));
    if (!geometry || !origin)
        return std::nullopt;
    QRect frame(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    const QList<uint32_t> extents = xcb::property32(conn, w, extentsAtom, XCB_ATOM_CARDINAL, 4);
    // The extents come as left, right, top, bottom, but adjust takes left, top, right, bottom.
    // Extents 1, 1, 30, 1 turn an 800x600 window at 100,100 into 802x631 at 99,70.
    if (extents.size() == 4)
        frame.adjust(-int(extents[0]), -int(extents[2]), int(extents[1]), int(extents[3]));
    return frame;
}
} // namespace

std::optional<QRect> X11WindowList::activeWindowFrame() const
{
    xcb_connection_t *conn = xcb::qtConnection();
    if (!conn)
        return std::nullopt;
    const xcb_window_t root = xcb::rootWindow(conn);
    const xcb_window_t active = xcb::activeWindow(conn, root);
    if (active == 0)
        return std::nullopt;
    return frameOf(conn, root, active);
}

QList<WindowList::Window> X11WindowList::onScreenWindows() const
{
    QList<Window> out;
    xcb_connection_t *conn = xcb::qtConnection();
    if (!conn)
        return out;
    const xcb_window_t root = xcb::rootWindow(conn);
    static const xcb_atom_t stacking = xcb::atom(conn, "_NET_CLIENT_LIST_STACKING");
    static const xcb_atom_t pidAtom = xcb::atom(conn, "_NET_WM_PID");
    static const xcb_atom_t stateAtom = xcb::atom(conn, "_NET_WM_STATE");
    static const xcb_atom_t hiddenAtom = xcb::atom(conn, "_NET_WM_STATE_HIDDEN");
    const QList<uint32_t> windows = xcb::property32(conn, root, stacking, XCB_ATOM_WINDOW, 4096);
    // The list runs bottom to top.
    for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
        const xcb_window_t w = *it;
        xcb::Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, w), nullptr));
        // No reply means the window closed after the list was read; not viewable means it or an
        // ancestor is unmapped.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        if (xcb::property32(conn, w, stateAtom, XCB_ATOM_ATOM).contains(hiddenAtom))
            continue;
        const std::optional<QRect> frame = frameOf(conn, root, w);
        if (!frame)
            continue;
        const QList<uint32_t> pid = xcb::property32(conn, w, pidAtom, XCB_ATOM_CARDINAL, 1);
        // A process id of 0 marks a window that names none.
        out.append(Window{pid.isEmpty() ? 0 : qint64(pid.first()), *frame});
    }
    return out;
}

} // namespace qv
