#pragma once

#include "platform/PasteKeyListener.h"

#include <atomic>
#include <bitset>
#include <thread>

struct xcb_connection_t;
struct xkb_context;

namespace qv {

// The paste key heard through XInput 2 raw key events on the root window, over a
// connection of its own and read on a thread of its own. Raw events are copies for
// listeners: the key still goes to the focused window, no grab is taken, and keys typed
// through XTest (by xdotool or by this program) are heard like any other.
//
// Raw events carry no modifier state, so the listener follows which keys are down from
// the same events (the held keys are read once when it starts): a paste key is a press
// of a key that types 'v' in any layout group while a key of the Control modifier is
// down (with a key of the Shift modifier down too: Ctrl+Shift+V), or of the Insert key
// while a Shift key and no Control key is down (Shift+Insert). Only those presses are
// reported; nothing is kept or logged of any other key.
//
// When the X server ends the connection (the server restarts, a client kills it), the
// reader opens a new connection every kReconnectIntervalMs until it listens again or is
// stopped. The connection is xcb's, which reports a broken connection instead of ending
// the process.
class X11PasteKeyListener : public PasteKeyListener {
    Q_OBJECT
public:
    static constexpr int kReconnectIntervalMs = 200;

    explicit X11PasteKeyListener(QObject *parent = nullptr);
    ~X11PasteKeyListener() override;

    bool isAvailable() const override { return available_; }
    bool start() override;
    void stop() override;
    bool isListening() const override { return reader_.joinable(); }
    bool modifiersDown(KeyEventPoster::Stroke key) const override;
    // For the probe at construction.
    static bool serverHasXInput(xcb_connection_t *conn, quint8 *opcode);

    // An unmapped window made on the current connection, which names that connection to
    // the X server (XKillClient ends it); 0 while there is none. For tests.
    quint32 connectionMarker() const { return marker_.load(); }

private:
    // On the reading thread once it runs.
    bool connectServer();
    void disconnectServer();
    void readKeymap();
    void run();
    // False when the connection broke.
    bool readEvents();
    void report(void (X11PasteKeyListener::*signal)());
    void reportKey(KeyEventPoster::Stroke key, quint32 code);

    bool available_ = false;
    xcb_connection_t *conn_ = nullptr;
    xkb_context *xkb_ = nullptr;
    int keyboard_ = -1;
    quint8 xiOpcode_ = 0;
    std::atomic<quint32> marker_{0};
    int stopPipe_[2] = {-1, -1};
    std::thread reader_;
    std::bitset<256> down_;
    std::bitset<256> pasteKeys_;
    std::bitset<256> controlKeys_;
    std::bitset<256> insertKeys_;
    std::bitset<256> shiftKeys_;
    // Whether a key of the Control or the Shift modifier is down, as last read.
    std::atomic<bool> controlDown_{false};
    std::atomic<bool> shiftDown_{false};
};

} // namespace qv
