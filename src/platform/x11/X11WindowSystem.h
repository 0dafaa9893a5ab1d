#pragma once

#include "platform/KeyHold.h"
#include "platform/WindowSystem.h"

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QList>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWindow>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

class QKeyEvent;
class QTimer;
struct xcb_connection_t;

namespace qv {

class X11KeyHold;

// The window behaviours on X11, on Qt's own connection (a grab belongs to the client
// that made it).
//
// The keyboard grab never outlives its use: it ends with releaseKeyboard(), when the
// grab window is hidden (the server drops a grab whose window is unmapped), when this
// object goes or the application quits, when the process dies (the server drops the
// grabs of a closed connection), and when the GUI thread stops answering for longer
// than the unresponsive limit: a watchdog thread then ungrabs on the same connection,
// so a hung program never leaves the desktop without a keyboard.
//
// A menu or popover of the program (a Qt popup) takes the keyboard with a grab of its
// own while it is open and lets go of it altogether when it closes. The server says so
// (the popup's focus leaves it "because of an ungrab"): the keyboard then comes back to
// the grab window, if that is still shown; when it cannot, the holder hears
// keyboardGrabLost. Releasing the keyboard while a popup is open leaves the popup's grab
// alone, and the program's focus ends only once the popup has closed (Qt would close it
// with the focus).
//
// A key hold (holdKeys) takes the keyboard on the root window, from the grab window if it
// had it; the grab window is then no longer the holder and may hide. The hold ends with
// an ungrab that is sent with the next keys posted on the same connection (the XTest key
// poster posts on Qt's): the server takes the end of the hold and those keys one after
// the other. The watchdog guards a hold as it guards a grab.
//
// A hold for the next grab (KeyHold::intoNextGrab) ends as a window of the program takes
// the keyboard: the grab moves from the root window to that window, and the keys held are
// typed into it, followed by those the hold's grab brought in until the server took the
// move, with the server held as below.
//
// A key the user types just before the server takes that end still comes to the hold's
// grab, and is typed again once read; the key typed after it goes straight to the window
// with the focus. So that it cannot overtake the one typed again, the hold's end grabs
// the server, with the ungrab: other clients (a tool or a remote desktop typing through
// XTEST) wait until every key the grab brought in has been read and typed again, which
// an event sent to a window of ours right after the ungrab marks. The server is let go
// then, or after kServerHoldLimit at the latest (the watchdog's, if the GUI thread
// stalls).
//
// Qt may keep a key it read before handing it to a window: while an accessibility client
// listens, each key goes to the accessibility registry first and is delivered on its
// answer (or after its time-out), as a copy of its own. The keys read and not yet
// delivered are followed (read here, delivered where they reach their window), and a
// hold gives its keys back only once the keys read before it have been delivered to it:
// the key typed right after a choice is otherwise delivered after the paste, to a window
// that has closed.
//
// Floating and all-spaces are EWMH requests to the window manager (_NET_WM_STATE_ABOVE
// and _NET_WM_DESKTOP 0xFFFFFFFF) for a mapped window, the same properties written
// directly on a window not shown yet. Window managers drop both when a window is
// hidden, so the wanted state is sent again each time the window is mapped.
class X11WindowSystem : public WindowSystem, private QAbstractNativeEventFilter {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kUnresponsiveLimit{2000};
    // How long the end of a key hold may keep the other clients waiting.
    static constexpr std::chrono::milliseconds kServerHoldLimit{250};

    explicit X11WindowSystem(QObject *parent = nullptr);
    ~X11WindowSystem() override;

    bool grabKeyboard(QWindow *window) override;
    void releaseKeyboard() override;
    QWindow *keyboardGrabWindow() const override { return grabWindow_; }
    std::unique_ptr<KeyHold> holdKeys() override;
    QWindow *inputFocusWindow() const override;
    void setFloating(QWindow *window, bool floating) override;
    void setOnAllSpaces(QWindow *window, bool onAllSpaces) override;

    // How long the GUI thread may leave the watchdog unanswered while the keyboard is
    // grabbed (tests shorten it).
    void setUnresponsiveLimit(std::chrono::milliseconds limit);

private:
    friend class X11KeyHold;
    struct Wanted {
        std::optional<bool> floating;
        std::optional<bool> allSpaces;
    };

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // A key Qt read reached its window (or a hold took it on its way).
    void keyDelivered(const QKeyEvent &event);
    // Whether a key Qt read has still to be delivered (one older than the limit is taken
    // for lost: a window that went before it came).
    bool keysInFlight();
    // How many presses of the key Qt read and has still to deliver.
    qsizetype pressesInFlight(quint32 code) const;
    // A hold ended: keys its grab brings in until the server has taken the ungrab (request
    // `ungrab`) are typed after what it held, by `type`.
    void typeLateKeysUntil(quint32 ungrab, std::function<void(const QList<TypedKey> &)> type);
    bool typeLate(const void *xcbEvent);
    // Every key the hold's grab brought in has been read: keys typed again and still down
    // are let up, and the other clients run again.
    void endLateKeys();
    // The server serves only this connection, from a hold's end until its late keys are
    // read: the watchdog lets it go if that takes too long.
    void holdServer();
    void releaseServer();
    Wanted &wantedFor(QWindow *window);
    void apply(uint32_t window, const Wanted &wanted);
    void setStateProperty(uint32_t window, uint32_t state, bool on);
    void heartbeat();
    void watch();
    void dropGrab();
    void endProgramFocus();
    // A grab of the program on another window than the grab window (a popup's) ended.
    void grabEndedElsewhere();
    // Whether a popup of the program (a menu, a popover) is shown: Qt holds the keyboard
    // for it.
    bool popupShown() const;
    // The hold ended: its ungrab is queued, to go out with the keys posted next; the
    // ungrab's request number, when one was sent.
    std::optional<quint32> holdEnded(X11KeyHold *hold);
    // The first event read after the requests sent so far: a hold's end has been taken.
    void markHoldEnd();
    void armWatchdog();
    void disarmWatchdog();

    xcb_connection_t *conn_ = nullptr;
    uint32_t root_ = 0;
    uint32_t netWmState_ = 0;
    uint32_t above_ = 0;
    uint32_t desktop_ = 0;
    uint32_t currentDesktop_ = 0;
    QHash<uint32_t, Wanted> wanted_; // by window id
    QPointer<QWindow> grabWindow_;
    QPointer<QWindow> focusedForGrab_;
    bool takeBackPending_ = false;
    X11KeyHold *hold_ = nullptr;
    // The grab that took the keyboard from a hold for the next grab (its request number),
    // until the hold has ended.
    std::optional<quint32> handOverAt_;
    // The program's focus ends once a popup open as the grab ended lets go.
    bool focusEndPending_ = false;
    struct InFlightKey {
        quint32 code = 0;
        bool press = true;
        quint32 time = 0; // the server's
        qint64 readAt = 0; // clock_
    };
    QList<InFlightKey> inFlight_;
    // After a hold, until the server has taken its end (invalid when none).
    QElapsedTimer lateAge_;
    quint32 lateUntil_ = 0;
    QSet<quint32> lateDown_;
    std::function<void(const QList<TypedKey> &)> lateType_;
    QTimer *lateLimit_ = nullptr;
    // A window of ours, unmapped, that the end of a hold sends an event to: the first
    // event read after the ungrab, when no other comes.
    uint32_t marker_ = 0;
    uint32_t markerType_ = 0;
    bool serverHeld_ = false;
    QElapsedTimer clock_;
    // Sees the keys where they reach their window, after every filter of the program.
    QObject *deliveryProbe_ = nullptr;

    // The watchdog: the GUI thread beats while a grab is held; the watchdog thread lets
    // the grab go when the beats stop.
    QTimer *beat_ = nullptr;
    std::thread watchdog_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool armed_ = false;
    bool stopping_ = false;
    bool droppedByWatchdog_ = false;
    std::chrono::steady_clock::time_point lastBeat_;
    std::optional<std::chrono::steady_clock::time_point> serverHeldSince_;
    std::chrono::milliseconds limit_ = kUnresponsiveLimit;
};

} // namespace qv
