#pragma once

// The atom of a name, for the helper programs and tests that speak xcb themselves.
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

inline xcb_atom_t internAtom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_NONE;
    std::free(r);
    return a;
}
