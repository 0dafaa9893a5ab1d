#pragma once

// What another program on the desktop sees of the clipboard's owners: a connection of its
// own that hears every change (XFixes), for tests that need to know which window took the
// clipboard and at which server time.
#include "testmain/TestSupport.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace qvx {

class ClipboardOwnerWatch {
public:
    struct Owner {
        uint32_t window = 0; // 0: the owner left and nobody holds the clipboard
        uint32_t since = 0;  // the server time it took the clipboard (the departed one's, for a departure)
    };

    ClipboardOwnerWatch()
    {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_))
            return;
        const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c_, &xcb_xfixes_id);
        if (!ext || !ext->present)
            return;
        std::free(xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 5, 0), nullptr));
        event_ = uint8_t(ext->first_event + XCB_XFIXES_SELECTION_NOTIFY);
        xcb_intern_atom_reply_t *a = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, 9, "CLIPBOARD"), nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        xcb_xfixes_select_selection_input(c_, root, a ? a->atom : XCB_NONE,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                              | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                              | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        std::free(a);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); // selected before anything else happens
    }
    ~ClipboardOwnerWatch() { xcb_disconnect(c_); }
    ClipboardOwnerWatch(const ClipboardOwnerWatch &) = delete;
    ClipboardOwnerWatch &operator=(const ClipboardOwnerWatch &) = delete;

    bool isWatching() const { return event_ != 0; }
    // The bits of a window id that a program chooses; the others are its client slot's.
    uint32_t idMask() const { return xcb_get_setup(c_)->resource_id_mask; }

    // Every change heard so far, oldest first.
    const std::vector<Owner> &changes()
    {
        while (xcb_generic_event_t *e = xcb_poll_for_event(c_)) {
            if ((e->response_type & 0x7f) == event_) {
                const auto *n = reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(e);
                changes_.push_back({n->owner, n->selection_timestamp});
            }
            std::free(e);
        }
        return changes_;
    }

    // Waits (running the event loop) until a change that `accept` takes has been heard.
    template <class Accept>
    bool waitFor(Accept accept, int timeoutMs = 5000)
    {
        return qvtest::waitUntil([&] {
            for (const Owner &o : changes())
                if (accept(o))
                    return true;
            return false;
        }, timeoutMs);
    }

    // The newest owner that took the clipboard (none: {0, 0}).
    Owner newest()
    {
        const std::vector<Owner> &all = changes();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->window)
                return *it;
        return {};
    }

    // The id base the next program to connect to the X server gets now: the lowest free
    // client slot (a program that ended leaves its slot, and with it its window ids, to
    // the next one).
    static uint32_t nextClientBase()
    {
        xcb_connection_t *probe = xcb_connect(nullptr, nullptr);
        const uint32_t base = xcb_connection_has_error(probe) ? 0 : xcb_get_setup(probe)->resource_id_base;
        xcb_disconnect(probe);
        return base;
    }

private:
    xcb_connection_t *c_ = nullptr;
    uint8_t event_ = 0;
    std::vector<Owner> changes_;
};

} // namespace qvx
