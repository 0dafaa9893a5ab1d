#pragma once

#include "platform/AccessibleElement.h"

#include <QRect>

#include <optional>

namespace qv {

// The desktop's accessibility interface: reading other applications' menus and the text
// caret. Every call goes into another process and is bounded in time by the backend.
class Accessibility {
public:
    virtual ~Accessibility() = default;

    // The program's "trust": the accessibility bus can be reached. Without it nothing below
    // gives a value.
    virtual bool isTrusted() = 0;
    // The application whose window is active (never this process itself); null when none
    // can be read.
    virtual AccessibleElementPtr focusedApplication() = 0;
    // The application of a process (from the active window's _NET_WM_PID); null when it
    // publishes nothing.
    virtual AccessibleElementPtr applicationForProcess(qint64 pid) = 0;
    // The focused accessible of the focused application, when it can be found. Every
    // application on the bus may be asked, and one that hangs costs the bus's time-out.
    virtual AccessibleElementPtr focusedElement() = 0;
    // The focused accessible in the active window of `application` (one from
    // applicationForProcess), asking that application alone; null when it reads no window
    // active or nothing focused.
    virtual AccessibleElementPtr focusedElement(const AccessibleElement &application)
    {
        Q_UNUSED(application);
        return nullptr;
    }
    // The text caret of the focused accessible in screen pixels: the bounds of the character
    // after the caret, 1 pixel wide at its left edge (after the last character: at the right
    // edge of the last one; in an empty field: at the field's left edge). No value when the
    // focused accessible has no text or publishes no geometry.
    virtual std::optional<QRect> caretRect() = 0;

    // Follows which element of which program takes the focus, so that the element stays
    // known while another program holds the keyboard (a hot key's grab makes some
    // toolkits report their window inactive and nothing focused). Called once, on the
    // thread that makes the reads below; that thread runs an event loop. False when
    // focus changes cannot be followed.
    virtual bool trackFocus() { return false; }
    // The element of process `processId` that took the focus last and has not passed it
    // to another element since; null when there is none or focus is not followed.
    virtual AccessibleElementPtr lastFocusedElement(qint64 processId)
    {
        Q_UNUSED(processId);
        return nullptr;
    }
    // Process `processId` has the active window: when no focus change of it was heard
    // (it had the focus before focus was followed, or its toolkit learnt late that
    // someone listens), the element focused in it now stands in for one. True when an
    // element of that process is known afterwards.
    virtual bool rememberFocus(qint64 processId)
    {
        Q_UNUSED(processId);
        return false;
    }
};

} // namespace qv
