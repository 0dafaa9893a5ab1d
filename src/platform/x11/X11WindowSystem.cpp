#include "platform/x11/X11WindowSystem.h"

#include "platform/x11/XcbSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>

#include <algorithm>
#include <functional>

namespace qv {

Q_LOGGING_CATEGORY(lcWindows, "qv.platform.windows", QtInfoMsg)

namespace {
constexpr uint32_t kAllDesktops = 0xFFFFFFFF;
constexpr uint32_t kStateRemove = 0;
constexpr uint32_t kStateAdd = 1;
constexpr uint32_t kSourceApplication = 1;
constexpr auto kBeatInterval = std::chrono::milliseconds(100);
// A key Qt read and did not deliver in this time is taken for lost (its window went): the
// accessibility bridge gives up on its registry after a tenth of a second.
constexpr qint64 kInFlightLimitMs = 500;
constexpr qsizetype kInFlightMax = 256;
// How often a hold waiting for such keys looks again whether the last is lost.
constexpr auto kInFlightRecheck = std::chrono::milliseconds(50);

// Installed on the window a key was read for: a receiver's filters run after the
// application's, so a key seen here came through them all (the accessibility bridge keeps
// a key in the application's filters and sends a copy of it later).
class KeyDeliveryProbe final : public QObject {
public:
    KeyDeliveryProbe(std::function<void(const QKeyEvent &)> delivered, QObject *parent)
        : QObject(parent), delivered_(std::move(delivered))
    {
    }

private:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
            delivered_(*static_cast<QKeyEvent *>(event));
        return QObject::eventFilter(watched, event);
    }
    std::function<void(const QKeyEvent &)> delivered_;
};
} // namespace

// The keys typed while a choice waits for its paste. The keyboard is the program's on the
// root window (Qt's connection), so whatever window had it may go; the key events of that
// connection are taken before anything else sees them (its native filter is the newest,
// which Qt asks first), and so are the key events Qt read before the hold began and
// delivers only now (its application event filter, likewise the newest). Qt may deliver
// those late, after keys read since (a nested event loop that leaves input for later): the
// keys come back in the order the server stamped them, and a release read before its
// press was delivered still belongs to that press.
//
// Its end is an ungrab sent with the keys posted next; a key the user types before the
// server has taken it still comes here: the hold stays on the connection until then
// (events stamped with an earlier request number), and types such a key again at once.
class X11KeyHold final : public QObject, public KeyHold, private QAbstractNativeEventFilter {
public:
    explicit X11KeyHold(X11WindowSystem &windows) : windows_(&windows)
    {
        QCoreApplication::instance()->installEventFilter(this);
        QCoreApplication::instance()->installNativeEventFilter(this);
        limit_.setSingleShot(true);
        limit_.setInterval(kLimit);
        connect(&limit_, &QTimer::timeout, this, [this] {
            if (active_) {
                qCDebug(lcWindows, "key hold: its time limit ended it");
                finish();
            }
        });
        limit_.start();
        age_.start();
    }
    ~X11KeyHold() override
    {
        finish();
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
    }

    bool take(const QKeyEvent &event) override
    {
        if (!active_ || event.nativeScanCode() == 0 || (event.type() != QEvent::KeyPress && event.type() != QEvent::KeyRelease))
            return false;
        const auto code = quint32(event.nativeScanCode());
        const auto time = quint32(event.timestamp());
        if (event.type() == QEvent::KeyPress) {
            // Its release was read first (and let through, as a key pressed before the
            // hold): the key went down and up during the hold. Only the last press of the
            // key still on its way owns that release: an earlier one (the key typed twice)
            // has its own release on the way behind it.
            if (const auto it = passed_.constFind(code); it != passed_.constEnd() && !later(time, read_[*it].time)
                && (!windows_ || windows_->pressesInFlight(code) <= 1)) {
                delivered_.append(Stamped{{code, true}, time});
                read_[*it].passed = false;
                passed_.erase(it);
                return true;
            }
        }
        return hold(code, event.type() == QEvent::KeyPress, time, delivered_);
    }
    bool holding() const override { return active_; }
    // The paste key goes out between the two, on this connection: with the server held
    // only for this connection, no key of another client (a typist, a remote desktop)
    // comes between the hold's letting go and its taking the keyboard back.
    void openForPaste() override
    {
        if (!active_ || !windows_ || !windows_->conn_)
            return;
        windows_->holdServer();
        xcb_ungrab_keyboard(windows_->conn_, XCB_CURRENT_TIME);
        open_ = true;
    }
    bool closeAfterPaste() override
    {
        if (!std::exchange(open_, false) || !active_ || !windows_ || !windows_->conn_)
            return false;
        xcb_connection_t *conn = windows_->conn_;
        xcb::Reply<xcb_grab_keyboard_reply_t> r(xcb_grab_keyboard_reply(
            conn, xcb_grab_keyboard(conn, 0, windows_->root_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
            nullptr));
        windows_->releaseServer();
        if (!r || r->status != XCB_GRAB_STATUS_SUCCESS) {
            qCDebug(lcWindows, "key hold: the keyboard did not come back after the paste (status %d)", r ? int(r->status) : -1);
            finish();
            return false;
        }
        // The window the keys go back to takes them after the paste's wait.
        limit_.start(kLimitAfterPaste);
        return true;
    }
    void endInto(QWindow *window) override
    {
        if (!active_ || into_)
            return;
        into_ = window && window->handle() ? uint32_t(window->winId()) : 0;
        if (into_ && windows_ && windows_->conn_) {
            xcb::Reply<xcb_get_input_focus_reply_t> focus(
                xcb_get_input_focus_reply(windows_->conn_, xcb_get_input_focus(windows_->conn_), nullptr));
            // Not there yet: its focus comes with a FocusIn.
            if (!focus || focus->focus != into_)
                return;
        }
        endIntoNow();
    }
    // The last key Qt had read and not delivered came (to the hold or to its window).
    void keysDelivered()
    {
        if (then_)
            checkKeysUp();
    }
    void whenKeysUp(std::function<void()> then) override
    {
        then_ = std::move(then);
        checkKeysUp();
    }
    QList<TypedKey> end() override
    {
        if (!active_)
            return {};
        active_ = false;
        limit_.stop();
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeEventFilter(this);
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
        // Keys the hold's grab still brings in until the server has taken its end are
        // typed after the keys held: the window system watches for them, as this hold
        // may go right after the paste.
        if (const std::optional<quint32> ungrab = windows_ ? windows_->holdEnded(this) : std::nullopt)
            windows_->typeLateKeysUntil(*ungrab, leftOver);
        // The releases let through whose press never came were of keys pressed before.
        QList<TypedKey> keys;
        for (const Place &p : order())
            keys.append(keyAt(p));
        delivered_.clear();
        read_.clear();
        passed_.clear();
        // The keys are the user's: only their number is told.
        qCDebug(lcWindows, "key hold ended after %lld ms, %lld keys held", static_cast<long long>(age_.elapsed()),
                static_cast<long long>(keys.size()));
        // A key still down (the hold ended by itself): its release comes after the hold,
        // to whatever window has the focus then; the key is typed whole here, and that late
        // release finds it up.
        for (const quint32 code : downRead_ | downDelivered_)
            keys.append(TypedKey{code, false});
        downRead_.clear();
        downDelivered_.clear();
        return keys;
    }
    QList<TypedKey> held() const override
    {
        QList<TypedKey> keys;
        if (active_)
            for (const Place &p : order())
                keys.append(keyAt(p));
        return keys;
    }
    QList<TypedKey> takeHeld(qsizetype count) override
    {
        QList<TypedKey> keys;
        if (!active_ || count <= 0)
            return keys;
        const QList<Place> places = order().mid(0, count);
        QList<qsizetype> fromDelivered, fromRead;
        for (const Place &p : places) {
            keys.append(keyAt(p));
            (p.delivered ? fromDelivered : fromRead).append(p.index);
        }
        // From the back, so that the places still to remove keep their indexes.
        std::sort(fromDelivered.begin(), fromDelivered.end(), std::greater<>());
        std::sort(fromRead.begin(), fromRead.end(), std::greater<>());
        for (const qsizetype i : std::as_const(fromDelivered))
            delivered_.removeAt(i);
        for (const qsizetype i : std::as_const(fromRead))
            read_.removeAt(i);
        // The releases let through keep their places among the keys read.
        passed_.clear();
        for (qsizetype i = 0; i < read_.size(); ++i)
            if (read_[i].passed)
                passed_.insert(read_[i].key.code, i);
        return keys;
    }
    // Ends the hold and types what it held: nobody ended it in time, or at all.
    void finish()
    {
        if (active_) {
            letGo();
            if (windows_ && windows_->conn_)
                xcb_flush(windows_->conn_);
        }
        if (std::function<void()> then = std::exchange(then_, {}))
            then();
    }

private:
    struct Stamped {
        TypedKey key;
        quint32 time = 0; // the server's, in ms
        // A release let through, as of a key pressed before the hold: held only once its
        // press comes to the hold.
        bool passed = false;
    };
    // Where a held key is kept: in delivered_ or in read_, at `index`.
    struct Place {
        bool delivered = false;
        qsizetype index = 0;
    };
    // The keys held, in the order stamped; of two keys of the same millisecond, the one Qt
    // read first. The releases let through (keys pressed before the hold) are not held.
    QList<Place> order() const
    {
        QList<Place> places;
        qsizetype d = 0, r = 0;
        const auto skipPassed = [this, &r] {
            while (r < read_.size() && read_[r].passed)
                ++r;
        };
        skipPassed();
        while (d < delivered_.size() || r < read_.size()) {
            // A key without a time is a copy the accessibility bridge delivered late: read
            // before the hold began, so before every key read since.
            const bool fromDelivered = r == read_.size()
                || (d < delivered_.size() && (delivered_[d].time == 0 || !later(delivered_[d].time, read_[r].time)));
            places.append(fromDelivered ? Place{true, d++} : Place{false, r++});
            skipPassed();
        }
        return places;
    }
    TypedKey keyAt(const Place &p) const { return p.delivered ? delivered_[p.index].key : read_[p.index].key; }
    void endIntoNow()
    {
        if (std::exchange(intoReached_, true))
            return;
        whenKeysUp([this] { letGo(); });
    }
    bool anyDown() const { return !downRead_.isEmpty() || !downDelivered_.isEmpty(); }
    // Server times wrap: compared by their difference.
    static bool later(quint32 a, quint32 b) { return qint32(a - b) > 0; }

    // Keys pressed during the hold are held, and their releases; the release of a key
    // pressed before it goes on where it would have gone. A release ends the press of its
    // own way in: a key delivered late was typed before every key read since, so a
    // release read since ends a press read since first (the key typed again: its first
    // press and release delivered late, its second press read already); one delivered
    // late ends only a press delivered late. A release read since ends a press delivered
    // late only while no later press of the key is still on its way: with one on its way
    // (the key typed twice, both presses read before the hold), the release is that one's,
    // and the press delivered has its own release on the way behind it.
    bool hold(quint32 code, bool press, quint32 time, QList<Stamped> &into)
    {
        const bool read = &into == &read_;
        QSet<quint32> &down = read ? downRead_ : downDelivered_;
        const auto endsDelivered = [&] {
            return read && !(windows_ && windows_->pressesInFlight(code) > 0) && downDelivered_.remove(code);
        };
        if (press) {
            down.insert(code);
        } else if (!down.remove(code) && !endsDelivered()) {
            // Read before a press Qt still has to deliver, perhaps: told apart then. It
            // keeps its place among the keys read.
            if (read) {
                passed_.insert(code, read_.size());
                read_.append(Stamped{{code, false}, time, true});
            }
            return false;
        }
        into.append(Stamped{{code, press}, time});
        if (!press && !anyDown() && then_)
            checkKeysUp();
        return true;
    }
    // Never inside the delivery of a key: on the next turn, when no key is down then.
    void checkKeysUp()
    {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!then_)
                    return;
                if (active_ && anyDown())
                    return;
                // A key read before the hold and still on its way to the window it was
                // read for comes to the hold when delivered: the hold gives nothing back
                // before it, which would come after the paste otherwise.
                if (active_ && windows_ && windows_->keysInFlight()) {
                    QTimer::singleShot(kInFlightRecheck, this, [this] { checkKeysUp(); });
                    return;
                }
                std::exchange(then_, {})();
            },
            Qt::QueuedConnection);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!active_)
            return QObject::eventFilter(watched, event);
        const QEvent::Type type = event->type();
        if (type == QEvent::ShortcutOverride) {
            // A held key is no shortcut of the window Qt read it for: it is not that
            // window's at all.
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->nativeScanCode() == 0)
                return false;
            key->accept();
            return true;
        }
        // Qt hands them on as events of its own (not marked spontaneous); a key the
        // keyboard typed carries the server's key code, one a window made up none.
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
            return QObject::eventFilter(watched, event);
        const auto &key = *static_cast<QKeyEvent *>(event);
        if (!take(key))
            return false;
        if (windows_)
            windows_->keyDelivered(key);
        return true;
    }
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (!active_ || eventType != "xcb_generic_event_t")
            return false;
        const auto *ev = static_cast<xcb_generic_event_t *>(message);
        const uint8_t type = ev->response_type & 0x7f;
        if (type == XCB_FOCUS_IN && into_) {
            // The window the keys go back to has the focus (given by the window manager
            // while this hold has the keyboard, or as a grab ends): whatever is typed now
            // reaches it. Qt needs the event as well.
            const auto *focus = reinterpret_cast<const xcb_focus_in_event_t *>(ev);
            if (focus->event == into_ && focus->detail != XCB_NOTIFY_DETAIL_POINTER)
                endIntoNow();
            return false;
        }
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
            return false;
        const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(ev);
        return hold(key->detail, type == XCB_KEY_PRESS, key->time, read_);
    }
    QPointer<X11WindowSystem> windows_;
    QTimer limit_;
    QElapsedTimer age_;
    bool active_ = true;
    // Between openForPaste and closeAfterPaste: the keyboard is the focused window's.
    bool open_ = false;
    // The window the keys go to as the hold ends (endInto), and whether it has the focus.
    uint32_t into_ = 0;
    bool intoReached_ = false;
    // Delivered by Qt after the hold began (read before it, or read and left for later).
    QList<Stamped> delivered_;
    // Read since the hold began.
    QList<Stamped> read_;
    // Keys down, by the way they came in: the keyboard, read since the hold began, or Qt,
    // delivering late (the same key may be down in both).
    QSet<quint32> downRead_;
    QSet<quint32> downDelivered_;
    // Releases let through as of keys pressed before the hold: where they are in read_.
    QHash<quint32, qsizetype> passed_;
    std::function<void()> then_;
};

X11WindowSystem::X11WindowSystem(QObject *parent) : WindowSystem(parent)
{
    conn_ = xcb::qtConnection();
    if (!conn_) {
        qCWarning(lcWindows, "no X11 connection: no keyboard grab, window levels or spaces");
        return;
    }
    root_ = xcb::rootWindow(conn_);
    netWmState_ = xcb::atom(conn_, "_NET_WM_STATE");
    above_ = xcb::atom(conn_, "_NET_WM_STATE_ABOVE");
    desktop_ = xcb::atom(conn_, "_NET_WM_DESKTOP");
    currentDesktop_ = xcb::atom(conn_, "_NET_CURRENT_DESKTOP");
    markerType_ = xcb::atom(conn_, "_QUORVELLA_HOLD_END");
    marker_ = xcb_generate_id(conn_);
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, marker_, root_, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    lateLimit_ = new QTimer(this);
    lateLimit_->setSingleShot(true);
    lateLimit_->setInterval(kServerHoldLimit);
    // The other clients go on; keys still read from the hold's grab are typed again all the
    // same.
    connect(lateLimit_, &QTimer::timeout, this, [this] {
        qCDebug(lcWindows, "the end of a key hold was not read in time");
        releaseServer();
    });
    QCoreApplication::instance()->installNativeEventFilter(this);
    clock_.start();
    deliveryProbe_ = new KeyDeliveryProbe([this](const QKeyEvent &key) { keyDelivered(key); }, this);
    QCoreApplication::instance()->installEventFilter(this);
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
        if (hold_)
            hold_->finish();
        releaseKeyboard();
        endLateKeys();
    });

    beat_ = new QTimer(this);
    beat_->setInterval(kBeatInterval);
    connect(beat_, &QTimer::timeout, this, &X11WindowSystem::heartbeat);
    watchdog_ = std::thread([this] { watch(); });
}

X11WindowSystem::~X11WindowSystem()
{
    if (!conn_)
        return;
    if (hold_)
        hold_->finish();
    releaseKeyboard();
    endLateKeys();
    xcb_destroy_window(conn_, marker_);
    xcb_flush(conn_);
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    watchdog_.join();
    if (QCoreApplication::instance()) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

void X11WindowSystem::setUnresponsiveLimit(std::chrono::milliseconds limit)
{
    std::lock_guard lock(mutex_);
    limit_ = limit;
}

void X11WindowSystem::armWatchdog()
{
    {
        std::lock_guard lock(mutex_);
        armed_ = true;
        droppedByWatchdog_ = false;
        lastBeat_ = std::chrono::steady_clock::now();
    }
    wake_.notify_all();
    beat_->start();
}

void X11WindowSystem::disarmWatchdog()
{
    {
        std::lock_guard lock(mutex_);
        armed_ = false;
        droppedByWatchdog_ = false;
    }
    beat_->stop();
}

bool X11WindowSystem::grabKeyboard(QWindow *window)
{
    if (!conn_ || !window || !window->handle())
        return false;
    // A window takes the keyboard while keys are held: they are typed first, where the
    // focus is, and the new grab follows them. Keys held for this window instead: the
    // keyboard moves from the hold to it in one request (the same client grabbing again),
    // so that no key falls to the focused window in between, and what the hold took is
    // typed into the window after that. Until the server has taken the move, the other
    // clients wait (a tool typing through XTEST must not overtake the keys typed again).
    const bool handOver = hold_ && hold_->intoNextGrab && hold_->holding();
    if (hold_ && !handOver)
        hold_->finish();
    if (handOver)
        holdServer();
    else
        releaseServer();
    const xcb_grab_keyboard_cookie_t grab = xcb_grab_keyboard(conn_, 0, xcb_window_t(window->winId()), XCB_CURRENT_TIME,
                                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb::Reply<xcb_grab_keyboard_reply_t> r(xcb_grab_keyboard_reply(conn_, grab, nullptr));
    if (!r || r->status != XCB_GRAB_STATUS_SUCCESS) {
        qCDebug(lcWindows, "keyboard grab refused (status %d)", r ? int(r->status) : -1);
        // The hold keeps the keys: the window may try again.
        if (handOver)
            releaseServer();
        return false;
    }
    grabWindow_ = window;
    focusEndPending_ = false;
    // Inside the program the grab window becomes the focused one, so that its text field
    // shows its caret. Qt is told directly: asking the desktop would move the input focus.
    if (QWindow *focus = QGuiApplication::focusWindow(); !focus || focus == focusedForGrab_) {
        focusedForGrab_ = window;
        QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::SynchronousDelivery>(
            window, Qt::ActiveWindowFocusReason);
    }
    armWatchdog();
    if (handOver) {
        handOverAt_ = quint32(grab.sequence);
        hold_->finish();
    }
    return true;
}

QWindow *X11WindowSystem::inputFocusWindow() const
{
    if (!conn_)
        return WindowSystem::inputFocusWindow();
    const xcb_window_t focus = xcb::inputFocus(conn_);
    if (!focus)
        return nullptr;
    const QWindowList windows = QGuiApplication::allWindows();
    for (QWindow *w : windows)
        if (w->handle() && w->winId() == focus)
            return w;
    return nullptr;
}

std::unique_ptr<KeyHold> X11WindowSystem::holdKeys()
{
    if (!conn_ || hold_)
        return nullptr;
    // The late keys of the last hold may still come in: they are typed as they are read,
    // and nothing of this hold waits on the other clients.
    releaseServer();
    // The same client taking the keyboard again moves its grab (the panel's, or the one a
    // hot key's press activated) to the root window.
    xcb::Reply<xcb_grab_keyboard_reply_t> r(xcb_grab_keyboard_reply(
        conn_, xcb_grab_keyboard(conn_, 0, root_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr));
    if (!r || r->status != XCB_GRAB_STATUS_SUCCESS) {
        qCDebug(lcWindows, "keys not held: the keyboard is taken (status %d)", r ? int(r->status) : -1);
        return nullptr;
    }
    // The window that had the keyboard is no longer its holder: it may go now.
    if (grabWindow_) {
        endProgramFocus();
        grabWindow_.clear();
    }
    auto hold = std::make_unique<X11KeyHold>(*this);
    hold_ = hold.get();
    armWatchdog();
    return hold;
}

std::optional<quint32> X11WindowSystem::holdEnded(X11KeyHold *hold)
{
    if (hold != hold_)
        return std::nullopt;
    hold_ = nullptr;
    if (grabWindow_) {
        // A window took the keyboard since: it is that window's. Taken straight from this
        // hold, the keys its grab brought in until the server took the move are that
        // window's too.
        const std::optional<quint32> handedOver = std::exchange(handOverAt_, std::nullopt);
        if (handedOver)
            markHoldEnd();
        return handedOver;
    }
    disarmWatchdog();
    // A menu of the program opened meanwhile has the keyboard now: it is the menu's to
    // let go of. Otherwise the ungrab is only queued: it goes out with the keys posted
    // next on this connection, just before them.
    if (popupShown())
        return std::nullopt;
    holdServer();
    const auto ungrab = quint32(xcb_ungrab_keyboard(conn_, XCB_CURRENT_TIME).sequence);
    markHoldEnd();
    return ungrab;
}

void X11WindowSystem::markHoldEnd()
{
    xcb_client_message_event_t marker{};
    marker.response_type = XCB_CLIENT_MESSAGE;
    marker.format = 32;
    marker.window = marker_;
    marker.type = markerType_;
    // No event mask: the event goes to the window's creator, this connection.
    xcb_send_event(conn_, 0, marker_, 0, reinterpret_cast<const char *>(&marker));
}

void X11WindowSystem::holdServer()
{
    if (serverHeld_)
        return;
    xcb_grab_server(conn_);
    serverHeld_ = true;
    {
        std::lock_guard lock(mutex_);
        serverHeldSince_ = std::chrono::steady_clock::now();
    }
    wake_.notify_all();
}

void X11WindowSystem::releaseServer()
{
    if (!serverHeld_)
        return;
    serverHeld_ = false;
    bool held = false;
    {
        std::lock_guard lock(mutex_);
        held = serverHeldSince_.has_value();
        serverHeldSince_.reset();
    }
    // Let go by the watchdog already: a second ungrab would be harmless, but it is not sent.
    if (held)
        xcb_ungrab_server(conn_);
    xcb_flush(conn_);
}

void X11WindowSystem::releaseKeyboard()
{
    if (!conn_)
        return;
    // Keys held are the hold's: only a grab of a window ends here.
    if (hold_ && !grabWindow_)
        return;
    disarmWatchdog();
    endProgramFocus();
    const bool held = !grabWindow_.isNull();
    grabWindow_.clear();
    // A popup of the program holds the keyboard now (it took it from the grab window, or
    // opened a moment ago, before the server's word of it was read): the grab is the
    // popup's to end.
    if (!held || popupShown())
        return;
    xcb_ungrab_keyboard(conn_, XCB_CURRENT_TIME);
    // Key strokes posted next travel on another connection: the server must have taken
    // the ungrab before they arrive, or they would go to the grab window.
    xcb::roundTrip(conn_);
}

bool X11WindowSystem::popupShown() const
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.begin(), windows.end(), [this](const QWindow *w) {
        return w != grabWindow_ && w->type() == Qt::Popup && w->isVisible();
    });
}

void X11WindowSystem::grabEndedElsewhere()
{
    if (takeBackPending_)
        return;
    // On the next turn of the event loop, not inside the server's event: the popup has
    // gone from Qt's books by then, and another one may have opened in its place.
    takeBackPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            takeBackPending_ = false;
            if (popupShown())
                return;
            if (!grabWindow_) {
                if (focusEndPending_)
                    endProgramFocus();
                return;
            }
            const QPointer<QWindow> window = grabWindow_;
            if (window->isVisible() && grabKeyboard(window))
                return;
            qCDebug(lcWindows, "the keyboard did not come back after a popup");
            dropGrab();
        },
        Qt::QueuedConnection);
}

void X11WindowSystem::heartbeat()
{
    bool dropped = false;
    {
        std::lock_guard lock(mutex_);
        lastBeat_ = std::chrono::steady_clock::now();
        dropped = std::exchange(droppedByWatchdog_, false);
    }
    // A hold has no window; the watchdog's release of its grab leaves it holding
    // nothing, and its end types what it held before.
    if (hold_ && !grabWindow_)
        return;
    const bool windowGone = grabWindow_.isNull() || !grabWindow_->isVisible();
    if (dropped || windowGone)
        dropGrab();
}

// The grab ended without releaseKeyboard(); tells the holder.
void X11WindowSystem::dropGrab()
{
    disarmWatchdog();
    endProgramFocus();
    grabWindow_.clear();
    emit keyboardGrabLost();
}

void X11WindowSystem::endProgramFocus()
{
    // A popup of the program open now (the tray's menu, opened by the click that ends the
    // grab) has the keys, and Qt would close it with the program's focus: the focus ends
    // once the popup has let go of the keyboard.
    if (focusedForGrab_ && popupShown()) {
        focusEndPending_ = true;
        return;
    }
    focusEndPending_ = false;
    const QPointer<QWindow> window = std::exchange(focusedForGrab_, nullptr);
    if (window && QGuiApplication::focusWindow() == window)
        QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::SynchronousDelivery>(
            nullptr, Qt::ActiveWindowFocusReason);
}

void X11WindowSystem::watch()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (serverHeldSince_) {
            const auto until = *serverHeldSince_ + kServerHoldLimit;
            if (std::chrono::steady_clock::now() >= until) {
                // The GUI thread did not come to read the keys of a hold's end: the other
                // clients must not wait on it.
                serverHeldSince_.reset();
                xcb_ungrab_server(conn_);
                xcb_flush(conn_);
                qCWarning(lcWindows, "server released: the program did not answer for %lld ms",
                          static_cast<long long>(kServerHoldLimit.count()));
                continue;
            }
            wake_.wait_until(lock, std::min(until, std::chrono::steady_clock::now() + kBeatInterval));
            continue;
        }
        if (!armed_) {
            wake_.wait(lock);
            continue;
        }
        wake_.wait_for(lock, kBeatInterval);
        if (stopping_ || !armed_)
            continue;
        if (std::chrono::steady_clock::now() - lastBeat_ <= limit_)
            continue;
        // The GUI thread is stuck while it holds every key of the desktop: let go. xcb
        // connections may be used from any thread.
        armed_ = false;
        droppedByWatchdog_ = true;
        xcb_ungrab_keyboard(conn_, XCB_CURRENT_TIME);
        xcb_flush(conn_);
        qCWarning(lcWindows, "keyboard grab released: the program did not answer for %lld ms",
                  static_cast<long long>(limit_.count()));
    }
}

X11WindowSystem::Wanted &X11WindowSystem::wantedFor(QWindow *window)
{
    const uint32_t id = uint32_t(window->winId());
    if (!wanted_.contains(id)) {
        connect(window, &QObject::destroyed, this, [this, id] { wanted_.remove(id); });
        // A window that is destroyed and made again (a new native window) gets a new id.
        connect(window, &QWindow::visibleChanged, this, [this, window, id](bool visible) {
            const uint32_t now = uint32_t(window->winId());
            if (visible && now != id && wanted_.contains(id))
                wanted_.insert(now, wanted_.take(id));
        });
    }
    return wanted_[id];
}

void X11WindowSystem::setFloating(QWindow *window, bool floating)
{
    if (!conn_ || !window)
        return;
    Wanted &w = wantedFor(window);
    w.floating = floating;
    apply(uint32_t(window->winId()), Wanted{floating, std::nullopt});
}

void X11WindowSystem::setOnAllSpaces(QWindow *window, bool onAllSpaces)
{
    if (!conn_ || !window)
        return;
    Wanted &w = wantedFor(window);
    w.allSpaces = onAllSpaces;
    apply(uint32_t(window->winId()), Wanted{std::nullopt, onAllSpaces});
}

void X11WindowSystem::apply(uint32_t window, const Wanted &wanted)
{
    const bool mapped = xcb::isMapped(conn_, window);
    if (wanted.floating) {
        if (mapped)
            xcb::sendToWindowManager(conn_, root_, window, netWmState_,
                                     {*wanted.floating ? kStateAdd : kStateRemove, above_, 0, kSourceApplication, 0});
        else
            setStateProperty(window, above_, *wanted.floating);
    }
    if (wanted.allSpaces) {
        uint32_t desktop = kAllDesktops;
        if (!*wanted.allSpaces) {
            const QList<uint32_t> current = xcb::property32(conn_, root_, currentDesktop_, XCB_ATOM_CARDINAL, 1);
            desktop = current.isEmpty() ? 0 : current.first();
        }
        if (mapped)
            xcb::sendToWindowManager(conn_, root_, window, desktop_, {desktop, kSourceApplication, 0, 0, 0});
        else if (*wanted.allSpaces)
            xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window, desktop_, XCB_ATOM_CARDINAL, 32, 1, &desktop);
        else
            xcb_delete_property(conn_, window, desktop_);
    }
    xcb_flush(conn_);
}

// Before the first map the window manager reads the state from the property; Qt keeps
// the atoms it finds there when it writes its own.
void X11WindowSystem::setStateProperty(uint32_t window, uint32_t state, bool on)
{
    QList<uint32_t> atoms = xcb::property32(conn_, window, netWmState_, XCB_ATOM_ATOM, 1024);
    atoms.removeAll(state);
    if (on)
        atoms.append(state);
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window, netWmState_, XCB_ATOM_ATOM, 32, uint32_t(atoms.size()),
                        atoms.constData());
}

bool X11WindowSystem::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    auto *ev = static_cast<xcb_generic_event_t *>(message);
    if (typeLate(ev))
        return true;
    const uint8_t type = ev->response_type & 0x7f;
    if (type == XCB_FOCUS_OUT && (grabWindow_ || focusEndPending_)) {
        // Only another grab of this connection can take an active grab from it: Qt's for a
        // popup, which it ends with an ungrab when the popup closes. The focus then leaves
        // the popup "because of an ungrab": the keyboard is nobody's.
        const auto *focus = reinterpret_cast<xcb_focus_out_event_t *>(ev);
        if (focus->mode == XCB_NOTIFY_MODE_UNGRAB && focus->detail != XCB_NOTIFY_DETAIL_POINTER
            && !(grabWindow_ && focus->event == xcb_window_t(grabWindow_->winId())))
            grabEndedElsewhere();
        return false;
    }
    if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
        // A key for a window of the program (one on the root window is a grab's: a hot
        // key's or a hold's, which take their own).
        const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(ev);
        if (key->event != root_) {
            keysInFlight(); // drops the lost ones
            if (inFlight_.size() >= kInFlightMax)
                inFlight_.removeFirst();
            inFlight_.append(InFlightKey{key->detail, type == XCB_KEY_PRESS, key->time, clock_.elapsed()});
        }
        return false;
    }
    if (type == XCB_MAP_NOTIFY) {
        const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(ev);
        const auto it = wanted_.constFind(map->window);
        if (it != wanted_.constEnd())
            apply(map->window, *it);
    }
    return false;
}

void X11WindowSystem::typeLateKeysUntil(quint32 ungrab, std::function<void(const QList<TypedKey> &)> type)
{
    lateUntil_ = ungrab;
    lateType_ = std::move(type);
    lateDown_.clear();
    lateAge_.start();
    lateLimit_->start();
}

bool X11WindowSystem::typeLate(const void *xcbEvent)
{
    const auto *ev = static_cast<const xcb_generic_event_t *>(xcbEvent);
    const uint8_t type = ev->response_type & 0x7f;
    if (type == XCB_CLIENT_MESSAGE && reinterpret_cast<const xcb_client_message_event_t *>(ev)->window == marker_) {
        if (lateAge_.isValid() && qint32(ev->full_sequence - lateUntil_) >= 0)
            endLateKeys();
        return true;
    }
    if (!lateAge_.isValid())
        return false;
    if (qint32(ev->full_sequence - lateUntil_) >= 0 || lateAge_.elapsed() > KeyHold::kLimit.count()) {
        // The server has taken the hold's end: nothing after it comes here because of it.
        endLateKeys();
        return false;
    }
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(ev);
    if (key->event != root_)
        return false;
    if (type == XCB_KEY_PRESS) {
        lateDown_.insert(key->detail);
        // The server counts the key as down from this press; typing it again lets it up
        // first (KeyEventPoster::type).
        if (lateType_)
            lateType_({TypedKey{key->detail, true}});
    } else if (lateDown_.remove(key->detail)) {
        if (lateType_)
            lateType_({TypedKey{key->detail, false}});
    } else {
        return false; // a key pressed before: its release goes where it would have gone
    }
    return true;
}

void X11WindowSystem::endLateKeys()
{
    if (lateAge_.isValid()) {
        lateAge_.invalidate();
        lateLimit_->stop();
        // A key typed again whose release went straight to the focused window: let up
        // here, or it would stay down.
        QList<TypedKey> up;
        for (const quint32 code : std::as_const(lateDown_))
            up.append(TypedKey{code, false});
        lateDown_.clear();
        if (const auto type = std::exchange(lateType_, {}); type && !up.isEmpty())
            type(up);
    }
    releaseServer();
}

bool X11WindowSystem::eventFilter(QObject *watched, QEvent *event)
{
    // Whatever way a key takes to its window, it ends there: the probe waits for it. Only
    // there: the window hands the same event on to its widget with the focus, and a copy
    // without a time (the accessibility bridge's) counted again would stand for the next
    // press of the key, still on its way.
    const QEvent::Type type = event->type();
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && !inFlight_.isEmpty() && watched
        && watched->isWindowType() && static_cast<QKeyEvent *>(event)->nativeScanCode() != 0)
        watched->installEventFilter(deliveryProbe_);
    return WindowSystem::eventFilter(watched, event);
}

void X11WindowSystem::keyDelivered(const QKeyEvent &event)
{
    if (inFlight_.isEmpty() || event.nativeScanCode() == 0)
        return;
    const auto code = quint32(event.nativeScanCode());
    const bool press = event.type() == QEvent::KeyPress;
    const auto time = quint32(event.timestamp());
    // A copy made on the way carries no time: it is the oldest of its key.
    const auto it = std::find_if(inFlight_.begin(), inFlight_.end(), [&](const InFlightKey &k) {
        return k.code == code && k.press == press && (time == 0 || k.time == time);
    });
    if (it == inFlight_.end())
        return;
    inFlight_.erase(it);
    if (inFlight_.isEmpty() && hold_)
        hold_->keysDelivered();
}

qsizetype X11WindowSystem::pressesInFlight(quint32 code) const
{
    return std::count_if(inFlight_.cbegin(), inFlight_.cend(), [code](const InFlightKey &k) { return k.press && k.code == code; });
}

bool X11WindowSystem::keysInFlight()
{
    const qint64 now = clock_.elapsed();
    const auto lost = std::find_if(inFlight_.cbegin(), inFlight_.cend(),
                                   [now](const InFlightKey &k) { return now - k.readAt <= kInFlightLimitMs; });
    inFlight_.erase(inFlight_.cbegin(), lost);
    return !inFlight_.isEmpty();
}

} // namespace qv
