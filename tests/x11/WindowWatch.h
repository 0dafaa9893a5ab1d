#pragma once

// Watches windows from a connection of the test's own, as another program would: the
// value of _NET_ACTIVE_WINDOW over time, window properties, the maps of a window.
#include "tools/XcbAtom.h"

#include <xcb/xcb.h>

#include <QList>

#include <cstdlib>

namespace qvx {

class WindowWatch {
public:
    WindowWatch()
    {
        conn_ = xcb_connect(nullptr, nullptr);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
        active_ = atom("_NET_ACTIVE_WINDOW");
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(conn_, root_, XCB_CW_EVENT_MASK, &mask);
        activeValues_.append(activeWindow());
    }
    ~WindowWatch() { xcb_disconnect(conn_); }
    WindowWatch(const WindowWatch &) = delete;
    WindowWatch &operator=(const WindowWatch &) = delete;

    xcb_atom_t atom(const char *name) { return internAtom(conn_, name); }
    QList<uint32_t> property32(uint32_t window, const char *name)
    {
        QList<uint32_t> out;
        xcb_get_property_reply_t *r =
            xcb_get_property_reply(conn_, xcb_get_property(conn_, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
        if (r && r->format == 32) {
            const auto *v = static_cast<const uint32_t *>(xcb_get_property_value(r));
            for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i)
                out.append(v[i]);
        }
        std::free(r);
        return out;
    }
    uint32_t activeWindow()
    {
        const QList<uint32_t> v = property32(root_, "_NET_ACTIVE_WINDOW");
        return v.isEmpty() ? 0 : v.first();
    }
    // Asks the window manager to close `window`, as a pager or its own close button does
    // (_NET_CLOSE_WINDOW); the window manager then asks the window's program.
    void requestClose(uint32_t window)
    {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = window;
        ev.type = atom("_NET_CLOSE_WINDOW");
        ev.data.data32[0] = XCB_CURRENT_TIME;
        ev.data.data32[1] = 2; // from a pager: the user's own request
        xcb_send_event(conn_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char *>(&ev));
        xcb_flush(conn_);
    }
    // Every value _NET_ACTIVE_WINDOW took since the watch began, the first being the
    // value then.
    QList<uint32_t> activeValues()
    {
        drain();
        return activeValues_;
    }
    // Counts from now on the maps of `window` (one window at a time).
    void countMaps(uint32_t window)
    {
        drain();
        mapped_ = window;
        maps_ = 0;
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(conn_, window, XCB_CW_EVENT_MASK, &mask);
        std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
    }
    int maps()
    {
        drain();
        return maps_;
    }

private:
    void drain()
    {
        while (xcb_generic_event_t *ev = xcb_poll_for_event(conn_)) {
            const int type = ev->response_type & 0x7f;
            if (type == XCB_PROPERTY_NOTIFY) {
                const auto *pn = reinterpret_cast<xcb_property_notify_event_t *>(ev);
                if (pn->window == root_ && pn->atom == active_)
                    activeValues_.append(activeWindow());
            } else if (type == XCB_MAP_NOTIFY && reinterpret_cast<xcb_map_notify_event_t *>(ev)->window == mapped_) {
                ++maps_;
            }
            std::free(ev);
        }
    }

    xcb_connection_t *conn_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t active_ = 0;
    QList<uint32_t> activeValues_;
    uint32_t mapped_ = 0;
    int maps_ = 0;
};

} // namespace qvx
