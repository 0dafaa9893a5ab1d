// A window of another program that stops taking the focus when told: prints "ready"
// once mapped; on the line "refuse" on its standard input it sets its WM_HINTS input
// field to false and withdraws WM_TAKE_FOCUS, so that the window manager can no longer
// focus it, and prints "refusing". Exits when its standard input closes.
// Usage: qv_focus_refuser TITLE
#include "XcbAtom.h"

#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

xcb_connection_t *c;

xcb_atom_t atom(const char *name)
{
    return internAtom(c, name);
}

// WM_HINTS with only the input field set.
void setInputHint(xcb_window_t w, bool input)
{
    const uint32_t hints[9] = {1u /* InputHint */, input ? 1u : 0u, 0, 0, 0, 0, 0, 0, 0};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
}

} // namespace

int main(int argc, char **argv)
{
    const std::string title = argc > 1 ? argv[1] : "qv focus refuser";
    c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    const uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 40, 40, 300, 80, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, uint32_t(title.size()), title.data());
    const xcb_atom_t protocols = atom("WM_PROTOCOLS");
    const xcb_atom_t takeFocus = atom("WM_TAKE_FOCUS");
    const xcb_atom_t deleteWindow = atom("WM_DELETE_WINDOW");
    const xcb_atom_t both[] = {deleteWindow, takeFocus};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, protocols, XCB_ATOM_ATOM, 32, 2, both);
    setInputHint(w, true);
    xcb_map_window(c, w);
    xcb_flush(c);

    bool ready = false;
    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    std::string input;
    for (;;) {
        while (xcb_generic_event_t *ev = xcb_poll_for_event(c)) {
            if ((ev->response_type & 0x7f) == XCB_MAP_NOTIFY && !ready) {
                ready = true;
                std::printf("ready\n");
                std::fflush(stdout);
            }
            std::free(ev);
        }
        if (xcb_connection_has_error(c))
            return 1;
        if (poll(fds, 2, -1) < 0)
            return 1;
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buf[64];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n <= 0)
                break;
            input.append(buf, size_t(n));
            if (input.find("refuse\n") != std::string::npos) {
                input.clear();
                setInputHint(w, false);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, protocols, XCB_ATOM_ATOM, 32, 1, &deleteWindow);
                // A round trip: the properties are set before the line goes out.
                std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
                std::printf("refusing\n");
                std::fflush(stdout);
            }
        }
    }
    xcb_disconnect(c);
    return 0;
}
