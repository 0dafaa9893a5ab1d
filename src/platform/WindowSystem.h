#pragma once

#include "platform/KeyHold.h"

#include <QObject>

#include <memory>

class QWindow;

namespace qv {

// What the program's own windows need of the desktop beyond what Qt gives: a keyboard
// grab that leaves the input focus where it is (the panel that takes typing while the
// program the user works in stays active), and the level and spaces of a window
// changed while it is shown, without re-creating or re-mapping it.
class WindowSystem : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~WindowSystem() override = default;

    // Sends every key of the desktop to `window` (shown) until releaseKeyboard(); the
    // focused window of the other program keeps its focus and caret. Inside this program
    // `window` counts as the focused window meanwhile (its text field shows a caret)
    // unless another window of the program has the focus. False when the grab was
    // refused (another program holds one, or the window is not on screen yet): the
    // caller may try again. A menu or popover of the program opened meanwhile has the
    // keys while it is open; they come back to `window` when it closes (if they cannot,
    // keyboardGrabLost says so). Keys held meanwhile (holdKeys) are typed where the focus
    // is first, unless the hold is for the next grab (KeyHold::intoNextGrab): then
    // `window` takes the keyboard straight from the hold and the keys held are typed into
    // it.
    virtual bool grabKeyboard(QWindow *window) = 0;
    // Ends the grab and returns once the server has processed that, so that key strokes
    // posted next (a synthetic paste) reach the focused window and not the grab window.
    // Harmless without a grab.
    virtual void releaseKeyboard() = 0;
    // The window holding the grab (or getting it back once a popup of the program
    // closes); null without one.
    virtual QWindow *keyboardGrabWindow() const = 0;
    // Holds every key typed from now on (KeyHold) until the hold ends, whatever window of
    // the program held the keyboard until now: that window may go at once. A hold while
    // another one holds, or while another program holds the keyboard, is none; so is one
    // of a desktop that cannot hold keys.
    virtual std::unique_ptr<KeyHold> holdKeys() { return nullptr; }
    // The window of this program that has the desktop's input focus now, null when
    // another program has it. The toolkit's own focus window lags behind the server's: it
    // changes only once the program has read the events before it, and on a busy machine
    // a hot key may be handled in the same turn as the focus event that came before it.
    virtual QWindow *inputFocusWindow() const;

    // "Always in front": the window stays above normal windows.
    virtual void setFloating(QWindow *window, bool floating) = 0;
    // "All spaces": the window shows on every virtual desktop.
    virtual void setOnAllSpaces(QWindow *window, bool onAllSpaces) = 0;

signals:
    // The grab ended without releaseKeyboard(): the program did not answer for too long
    // and the grab was let go so that the desktop keeps its keyboard, or its window
    // went away.
    void keyboardGrabLost();
};

} // namespace qv
