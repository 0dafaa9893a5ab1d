#pragma once

// Owners of the keyboard descriptions xkbcommon hands over (not a public interface of the
// platform layer).
#include <xkbcommon/xkbcommon.h>

#include <memory>

namespace qv::xkb {

struct KeymapDeleter {
    void operator()(xkb_keymap *k) const { xkb_keymap_unref(k); }
};
struct StateDeleter {
    void operator()(xkb_state *s) const { xkb_state_unref(s); }
};
using Keymap = std::unique_ptr<xkb_keymap, KeymapDeleter>;
using State = std::unique_ptr<xkb_state, StateDeleter>;

} // namespace qv::xkb
