#pragma once

#include "platform/KeyHold.h"

#include <QObject>
#include <QString>

namespace qv {

// Posts synthetic key strokes into whatever window has the keyboard focus, the way
// a user would type them. "Command" is the desktop's shortcut modifier, Ctrl.
class KeyEventPoster : public QObject {
    Q_OBJECT
public:
    enum class Stroke {
        CommandV,      // the paste key, Ctrl+V
        CommandShiftV, // the paste key of terminal emulators, Ctrl+Shift+V
        ShiftInsert,   // the xterm family's paste key, Shift+Insert: pastes the primary selection
        CommandC, // the copy key, Ctrl+C
        Return,
        Tab,
        KeypadEnter, // the Enter key of the number pad (a key of its own, not Return)
    };
    Q_ENUM(Stroke)

    using QObject::QObject;
    ~KeyEventPoster() override = default;

    // Whether key strokes can be posted at all (on X11: the server offers XTest).
    // This is the "trusted" check of the paste: without it nothing is posted.
    virtual bool isAvailable() const = 0;

    // Posts one stroke: modifiers the user still holds are released first, then the
    // modifier and key go down and up again. False when nothing could be posted (no
    // XTest, or no key of any keyboard layout produces the stroke's key); the reason
    // is in lastError(). With a hold that still holds the keyboard, the hold ends right
    // before the stroke goes out, and the keys it held are typed after the stroke, in the
    // order typed, before any key the user types from then on; when nothing is posted,
    // the hold is left as it is. A hold that stays past the paste (KeyHold::staysPastPaste)
    // does not end: the stroke goes past it to the focused window, and it goes on holding.
    virtual bool post(Stroke stroke, KeyHold *hold) = 0;
    bool post(Stroke stroke) { return post(stroke, nullptr); }
    // Types keys again as the user typed them (each key's code, down and up, in order).
    // A key the user holds down meanwhile does not swallow its press: each key is let up
    // before its first press (as are the keys typed after a stroke).
    virtual bool type(const QList<TypedKey> &keys) = 0;

    bool postCommandV(KeyHold *hold = nullptr) { return post(Stroke::CommandV, hold); }
    bool postCommandC() { return post(Stroke::CommandC); }

    virtual QString lastError() const = 0;

signals:
    // A stroke was posted (emitted after post() has handed it to the desktop). Listeners
    // that hear the keyboard tell the program's own strokes apart by this moment.
    void strokePosted(qv::KeyEventPoster::Stroke stroke);
};

} // namespace qv
