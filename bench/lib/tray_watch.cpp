// Waits until a tray icon of the given WM_CLASS instance name ("quorvella") is docked in
// the tray host: reparented away from the root window and mapped there. Prints the moment
// on CLOCK_MONOTONIC in milliseconds and exits 0; exits 1 after the time-out.
// Usage: qv_tray_watch CLASS TIMEOUT_MS
// It listens to the root window's substructure, so it costs nothing while it waits and sees
// the icon as a user would, not as the program reports it.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include <poll.h>

namespace {

double nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

bool hasClass(xcb_connection_t *c, xcb_window_t w, const std::string &instance)
{
    const auto cookie = xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(xcb_get_property_reply(c, cookie, nullptr), &std::free);
    if (!reply)
        return false;
    const int len = xcb_get_property_value_length(reply.get());
    const char *value = static_cast<const char *>(xcb_get_property_value(reply.get()));
    // "instance\0Class\0"
    return len > int(instance.size()) && std::strncmp(value, instance.c_str(), instance.size() + 1) == 0;
}

bool isMapped(xcb_connection_t *c, xcb_window_t w)
{
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> a(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr), &std::free);
    return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s CLASS TIMEOUT_MS\n", argv[0]);
        return 2;
    }
    const std::string instance = argv[1];
    const double deadline = nowMs() + std::atof(argv[2]);
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    std::printf("ready\n");
    std::fflush(stdout);

    xcb_window_t icon = XCB_NONE;
    while (nowMs() < deadline) {
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&p, 1, 20);
        while (xcb_generic_event_t *e = xcb_poll_for_event(c)) {
            const uint8_t type = e->response_type & 0x7f;
            if (type == XCB_REPARENT_NOTIFY) {
                const auto *r = reinterpret_cast<xcb_reparent_notify_event_t *>(e);
                if (icon == XCB_NONE && r->parent != root && hasClass(c, r->window, instance)) {
                    icon = r->window;
                    const uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                    xcb_change_window_attributes(c, icon, XCB_CW_EVENT_MASK, &structure);
                    xcb_flush(c);
                }
            }
            std::free(e);
            if (icon != XCB_NONE && isMapped(c, icon)) {
                std::printf("%.1f\n", nowMs());
                xcb_disconnect(c);
                return 0;
            }
        }
        if (xcb_connection_has_error(c))
            break;
    }
    xcb_disconnect(c);
    return 1;
}
