#pragma once

#include <QList>
#include <QtGlobal>

#include <chrono>
#include <functional>

class QKeyEvent;

namespace qv {

// One key going down or up as the user typed it: the keyboard's own code for the key (on
// X11 the server's key code), whatever the layout makes of it, so that typing it again
// types the same thing.
struct TypedKey {
    quint32 code = 0;
    bool press = true;
    bool operator==(const TypedKey &) const = default;
};

// The keys the user types between a choice and its paste, kept from every window and
// typed again after the paste, in the order typed: a quick typist's next keys follow what
// was chosen, never come before it, and are never lost to a window that closes under
// them.
//
// The hold begins when it is made (WindowSystem::holdKeys), while a window of the program
// may still have the keyboard, and that window may go at once. It ends with end(), which
// the key poster calls right before it posts the paste (KeyEventPoster::post): the keys
// come back to be typed after it. Only keys pressed during the hold are held (with their
// release); the release of a key pressed before it (the choosing key's own) goes where it
// would have gone.
//
// A hold that nobody ends (nothing was pasted after all) ends when it is let go of, and at
// the latest after kLimit: the keys it held go to `leftOver`, which types them at once, so
// that a paste that never comes, or comes late, keeps nothing from the user for long.
class KeyHold {
public:
    static constexpr std::chrono::milliseconds kLimit{1000};

    virtual ~KeyHold() = default;

    // A key event that reached a window of the program after the hold began: the key
    // being handled as the choice was made. Whether the hold took it (then the window
    // must not act on it).
    virtual bool take(const QKeyEvent &event) = 0;
    // Whether it still holds the keyboard.
    virtual bool holding() const = 0;
    // Runs `then` once no key pressed during the hold is down any more (at once when
    // none is, on a later turn of the event loop), so that every key the hold gives back
    // is whole: a key typed again must not be left down, nor its late release come
    // before it. At the latest when the hold ends by itself.
    virtual void whenKeysUp(std::function<void()> then) = 0;
    // Ends the hold: the keyboard goes back to the focused window, and the keys held come
    // back, in the order typed. Keys posted next on the desktop reach the focused window
    // after the hold's end and before any key the user types from then on.
    virtual QList<TypedKey> end() = 0;

    // Ends the hold with nothing posted: the keys it held go to leftOver at once.
    void letGo()
    {
        if (!holding())
            return;
        const QList<TypedKey> keys = end();
        if (leftOver && !keys.isEmpty())
            leftOver(keys);
    }

    // Types the keys of a hold that ended without a paste.
    std::function<void(const QList<TypedKey> &keys)> leftOver;
};

} // namespace qv
