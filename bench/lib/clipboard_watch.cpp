// Prints every change of the CLIPBOARD's owner as another program on the desktop hears of
// it (XFixes), one line each: "<owner window> <server time it took the clipboard>" (owner
// 0: the owner left, with the time the departed one took it). Runs until it is ended
// (SIGTERM), then prints "end".
// Usage: qv_clipboard_watch
// The pace bench reads from it how long each copy held the clipboard: the time until the
// next change, which bounds what any reader could ask of that owner.
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <poll.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

volatile std::sig_atomic_t stop = 0;

void onTerm(int)
{
    stop = 1;
}

} // namespace

int main()
{
    std::signal(SIGTERM, onTerm);
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 2;
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!ext || !ext->present)
        return 2;
    std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    const uint8_t notify = uint8_t(ext->first_event + XCB_XFIXES_SELECTION_NOTIFY);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> clipboard(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 9, "CLIPBOARD"), nullptr), &std::free);
    if (!clipboard)
        return 2;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_xfixes_select_selection_input(c, root, clipboard->atom,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::printf("ready\n");
    std::fflush(stdout);
    while (!stop) {
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&p, 1, 100);
        while (xcb_generic_event_t *e = xcb_poll_for_event(c)) {
            if ((e->response_type & 0x7f) == notify) {
                const auto *n = reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(e);
                std::printf("%u %u\n", n->owner, n->selection_timestamp);
            }
            std::free(e);
        }
        std::fflush(stdout);
        if (xcb_connection_has_error(c))
            break;
    }
    std::printf("end\n");
    xcb_disconnect(c);
    return 0;
}
