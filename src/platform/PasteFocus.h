#pragma once

#include "platform/RunningApplication.h"

#include <QObject>
#include <QString>

class QWindow;

#include <functional>

namespace qv {

// Makes sure a synthetic paste lands in the window the user meant: the window of
// another program that was active last. When one of the program's own windows has
// the focus (a floating window that may take it), the focus is handed back to that
// window first; a paste is never typed into one of the program's own windows.
class PasteFocus : public QObject {
    Q_OBJECT
public:
    // How long the window manager gets to hand the focus back.
    static constexpr int kHandBackTimeoutMs = 300;

    struct Result {
        bool ready = false;          // the target has the focus now: post the keys
        RunningApplication target;   // its program (the paste key depends on it)
        quint64 window = 0;          // the target window (an opaque id), 0 when none
        QString reason;              // why not, when not ready
    };
    using Completion = std::function<void(const Result &)>;

    using QObject::QObject;
    ~PasteFocus() override = default;

    // Calls `done` once, on a later turn of the event loop, when the target window has
    // the focus or when it cannot get it in time.
    virtual void prepare(Completion done) = 0;

    // The window a paste would go to now: the active window when it belongs to another
    // program, else the one that was active last (the id Result::window reports); 0 when
    // there is none. A window that takes keys while the other program stays active (the
    // quick menu) notes it when it opens, so that a paste meant for that window is not
    // sent to another one.
    virtual quint64 currentTarget() { return 0; }

    // A window of the program that gives up the keyboard (the pinned window, as the
    // quick menu closes over it): when it, or another window of the program (the popup
    // over it), is the active window, the window manager is asked to make the window of
    // another program that was active last active again, so that typing goes on there.
    // Whether it was asked; it does not wait for the answer.
    virtual bool handBack(QWindow *from)
    {
        Q_UNUSED(from);
        return false;
    }
};

} // namespace qv
