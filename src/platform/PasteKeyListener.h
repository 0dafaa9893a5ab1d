#pragma once

#include "platform/KeyEventPoster.h"

#include <QObject>

namespace qv {

// Hears the desktop's paste keys pressed in any program, without taking them: the key
// still reaches the focused window. Each press says which paste key it was: Ctrl+V
// (further modifiers held with it still count, except Shift), Ctrl+Shift+V (the paste
// key of terminals) or Shift+Insert (the xterm family's); which of them pastes depends
// on the program that gets it (TerminalPasteKeys). Nothing else about the keyboard is
// reported or kept.
//
// Every press of the key is reported, the program's own synthetic ones as well: keys
// typed by another program through the same extension (a script, an assistive tool) are
// indistinguishable from ours, so the caller tells its own presses apart by the moment it
// posted them.
//
// A listener that loses its connection to the desktop opens a new one and listens again
// on its own (connectionLost(), then rearmed()), until stop().
class PasteKeyListener : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PasteKeyListener() override = default;

    // Whether the desktop reports keys to listeners at all (on X11: XInput 2.2).
    virtual bool isAvailable() const = 0;
    // Starts listening; true when it listens now (also when it already did).
    virtual bool start() = 0;
    // Stops listening; harmless when it does not listen.
    virtual void stop() = 0;
    virtual bool isListening() const = 0;
    // Whether the keyboard's modifiers are now as `key` is typed with them (Ctrl without
    // Shift for CommandV, Ctrl and Shift for CommandShiftV, Shift without Ctrl for
    // ShiftInsert), as last heard: a V or Insert typed now makes that stroke. True when
    // the listener cannot tell (it does not listen).
    virtual bool modifiersDown(KeyEventPoster::Stroke key) const
    {
        Q_UNUSED(key);
        return true;
    }

signals:
    // A paste key went down somewhere: CommandV, CommandShiftV or ShiftInsert, and the
    // keyboard's code of the key that went down (V or Insert; on X11 the server's key
    // code, as a KeyHold keeps it). Emitted on the thread the listener lives in.
    void pasteKeyPressed(qv::KeyEventPoster::Stroke key, quint32 keyCode);
    // The connection broke; the listener is trying to listen again.
    void connectionLost();
    // It listens again after a lost connection.
    void rearmed();
};

} // namespace qv
