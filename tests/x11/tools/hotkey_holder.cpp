// Plays another program that already holds a global key combination: grabs the key of
// the keysym given in hex (argv[1]) with the modifier mask given in hex (argv[2]) on the
// root window, prints "grabbed" and keeps the grab until its standard input closes; it
// has let go of it by the time it exits.
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s KEYSYM_HEX MODS_HEX\n", argv[0]);
        return 2;
    }
    const auto sym = static_cast<xcb_keysym_t>(std::strtoul(argv[1], nullptr, 16));
    const auto mods = static_cast<uint16_t>(std::strtoul(argv[2], nullptr, 16));
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_key_symbols_t *syms = xcb_key_symbols_alloc(c);
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(syms, sym);
    if (!codes || codes[0] == XCB_NO_SYMBOL)
        return 1;
    xcb_generic_error_t *err = xcb_request_check(
        c, xcb_grab_key_checked(c, 1, root, mods, codes[0], XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    if (err)
        return 1;
    std::printf("grabbed\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    // Let go before exiting, and wait for the server to have done it: a grab left to the
    // disconnect ends only when the server gets round to the closed connection, which
    // may be after the test has seen this process end and grabs the key itself.
    xcb_generic_error_t *ungrabbed = xcb_request_check(c, xcb_ungrab_key_checked(c, codes[0], root, mods));
    std::free(ungrabbed);
    std::free(codes);
    xcb_key_symbols_free(syms);
    xcb_disconnect(c);
    return 0;
}
