#pragma once

#include <QList>
#include <QtGlobal>

#include <chrono>
#include <functional>

class QKeyEvent;
class QWindow;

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
//
// A window that stays where it is through the paste and keeps the keys (the pinned window,
// pasting by a row's label or Return) marks its hold `staysPastPaste`: the paste key is let
// past the hold (openForPaste, then closeAfterPaste), the keys typed meanwhile stay held,
// and the window ends the hold once it has the keyboard again (endInto), the keys typed
// there, in order. From each paste let past, the hold ends by itself after
// kLimitAfterPaste at the latest.
class KeyHold {
public:
    static constexpr std::chrono::milliseconds kLimit{1000};
    // Long enough for the window manager of a busy machine to give a window the keyboard
    // back after the paste's wait.
    static constexpr std::chrono::milliseconds kLimitAfterPaste{2500};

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

    // Around the paste key of a hold that stays past it: between the two calls the
    // keyboard is the focused window's for the keys posted (the paste key), and no key the
    // user types meanwhile reaches that window; then the hold has it again, still holding
    // what it held. closeAfterPaste is false when the keyboard could not be had back: the
    // hold has ended then, its keys gone to leftOver.
    virtual void openForPaste() {}
    virtual bool closeAfterPaste() { return false; }

    // The keys held so far, in the order typed: what end() would give back now, but for
    // the releases it adds for keys still down.
    virtual QList<TypedKey> held() const { return {}; }
    // Takes the first `count` keys of held() out of the hold, which goes on holding the
    // rest and what is typed from now on: the caller types them again, between
    // openForPaste and closeAfterPaste of a hold that stays past the paste (the copy
    // stack gives back one held paste key at a time, each once the item it pastes is
    // on the clipboard).
    virtual QList<TypedKey> takeHeld(qsizetype count)
    {
        Q_UNUSED(count);
        return {};
    }

    // Ends the hold once `window` has the keyboard focus (at once when it has it): the keys
    // it held go to leftOver then, whole (whenKeysUp), and so reach that window. At the
    // latest when the hold's time is up.
    virtual void endInto(QWindow *window)
    {
        Q_UNUSED(window);
        whenKeysUp([this] { letGo(); });
    }

    // Ends the hold with nothing posted: the keys it held go to leftOver at once.
    void letGo()
    {
        if (!holding())
            return;
        const QList<TypedKey> keys = end();
        if (leftOver && !keys.isEmpty())
            leftOver(keys);
    }

    // A hold that a paste lets its key past, and does not end: its owner does.
    void pasteDone()
    {
        if (!staysPastPaste)
            letGo();
    }

    // Types the keys of a hold that ended without a paste.
    std::function<void(const QList<TypedKey> &keys)> leftOver;
    // The window the keys belong to stays through the paste and keeps them (see above).
    bool staysPastPaste = false;
    // The keys are for a window of the program still to come (the popup a hot key
    // opens): the window that takes the keyboard next (WindowSystem::grabKeyboard) takes
    // it from the hold without the keyboard going back to the focused window in between,
    // and the keys held are typed into it (leftOver), in order, before any typed from then
    // on. Ended otherwise (let go of, or its time is up), the hold types them where the
    // focus is, as any hold does.
    bool intoNextGrab = false;
};

} // namespace qv
