/*
 * Answers whether the session offers accessibility and input monitoring, and can ask for
 * accessibility to be switched on. A check tests the X server's extensions first, then sends its
 * D-Bus calls side by side; their handlers share one Gathering, whose count of outstanding answers
 * decides when the callback runs. Switching on writes the setting and then gathers again, so the
 * caller is told the state read back, not the success of the write.
 */
#include "platform/x11/X11Permissions.h"

#include "platform/x11/AtspiAccessibility.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QPointer>

#include <memory>

#include <X11/Xlib.h>
#include <X11/extensions/XI2.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace qv {

namespace {

const QString kBusService = QStringLiteral("org.a11y.Bus");
const QString kBusPath = QStringLiteral("/org/a11y/bus");
const QString kStatus = QStringLiteral("org.a11y.Status");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// A connection of its own for the length of one check: the extension versions this
// client asks for never meet the ones Qt negotiated on its connection.
struct OwnDisplay {
    // A null name means the server that DISPLAY names. The result is null when it cannot be
    // opened, so users test it first.
    OwnDisplay() : display(XOpenDisplay(nullptr)) {}
    ~OwnDisplay()
    {
        if (display)
            XCloseDisplay(display);
    }
    // A copy would close the same connection twice.
    OwnDisplay(const OwnDisplay &) = delete;
    OwnDisplay &operator=(const OwnDisplay &) = delete;
    ::Display *display;
};

// What one check has gathered; the answer goes out once the last call has answered.
struct Gathering {
    QPointer<QObject> context;
    std::function<void(const Permissions::State &)> done;
    int waiting = 1; // the check's own share, given up at its end
    bool busAnswers = false;
    bool toolkitAnswered = false;
    bool toolkitOn = false;
    bool inputMonitoring = false;

    void answered()
    {
        // With no bus address named, the count rises from 1 to 4 for three calls; three answers
        // and the check's own share bring it to 0, in whatever order they come. If context is gone
        // by then, done is not called.
        if (--waiting > 0 || !context)
            return;
        Permissions::State s;
        s.accessibility = busAnswers && toolkitOn;
        // No answer is not the same as an answer of false: enabling is offered only after at least
        // one property was really read and none was true.
        s.canEnableAccessibility = busAnswers && toolkitAnswered && !toolkitOn;
        s.inputMonitoring = inputMonitoring;
        done(s);
    }
};

// Sends `call` and hands its answer (an error message when there is none in time) to
// `reply` on context's thread; nothing when context goes first.
void send(const QDBusMessage &call, int timeoutMs, QObject *context, std::function<void(const QDBusMessage &)> reply)
{
    // context is both the watcher's parent and the receiver, so destroying it ends the wait as
    // well as the handler.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, timeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, reply = std::move(reply)] {
        // Deferred, because the watcher is still emitting finished and its reply is read next.
        watcher->deleteLater();
        reply(watcher->reply());
    });
}

void gather(int timeoutMs, QObject *context, std::function<void(const Permissions::State &)> done, bool inputMonitoring)
{
    auto g = std::make_shared<Gathering>();
    g->context = context;
    g->done = std::move(done);
    g->inputMonitoring = inputMonitoring;
    if (QDBusConnection::sessionBus().isConnected()) {
        // The bus launcher hands out the accessibility bus's address, unless the session
        // names it in AT_SPI_BUS_ADDRESS (as AT-SPI itself honours).
        const QString named = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
        if (!named.isEmpty()) {
            g->busAnswers = AtspiAccessibility::busTakesConnections(named);
        } else {
            ++g->waiting;
            send(QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, QStringLiteral("GetAddress")), timeoutMs, context,
                 [g](const QDBusMessage &r) {
                     if (r.type() == QDBusMessage::ReplyMessage && !r.arguments().isEmpty())
                         g->busAnswers = AtspiAccessibility::busTakesConnections(r.arguments().first().toString());
                     g->answered();
                 });
        }
        // Either property being true counts as on. An error leaves the flags alone but is still
        // counted as answered, or the check would never end.
        for (const char *property : {"IsEnabled", "ScreenReaderEnabled"}) {
            QDBusMessage get = QDBusMessage::createMethodCall(kBusService, kBusPath, kProperties, QStringLiteral("Get"));
            get << kStatus << QString::fromLatin1(property);
            ++g->waiting;
            send(get, timeoutMs, context, [g](const QDBusMessage &r) {
                if (r.type() == QDBusMessage::ReplyMessage && !r.arguments().isEmpty()) {
                    g->toolkitAnswered = true;
                    if (qvariant_cast<QDBusVariant>(r.arguments().first()).variant().toBool())
                        g->toolkitOn = true;
                }
                g->answered();
            });
        }
    }
    // Without a session bus nothing was sent: 1 drops to 0 here, and done runs before gather
    // returns, with both accessibility flags false.
    g->answered();
}

} // namespace

X11Permissions::X11Permissions(int callTimeoutMs) : callTimeoutMs_(callTimeoutMs) {}

void X11Permissions::check(QObject *context, std::function<void(const State &)> done)
{
    gather(callTimeoutMs_, context, std::move(done), inputMonitoringGranted());
}

void X11Permissions::enableAccessibility(QObject *context, std::function<void(bool)> done)
{
    if (!QDBusConnection::sessionBus().isConnected()) {
        done(false);
        return;
    }
    QDBusMessage set = QDBusMessage::createMethodCall(kBusService, kBusPath, kProperties, QStringLiteral("Set"));
    // Set expects its value as a D-Bus variant; a plain bool would go out with another signature.
    set << kStatus << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
    const int timeoutMs = callTimeoutMs_;
    send(set, timeoutMs, context, [timeoutMs, context, done = std::move(done)](const QDBusMessage &r) {
        if (r.type() != QDBusMessage::ReplyMessage) {
            done(false);
            return;
        }
        // The time limit starts afresh for these reads, so the D-Bus waits can add up to twice
        // callTimeoutMs.
        gather(timeoutMs, context, [done](const State &s) { done(s.accessibility); }, inputMonitoringGranted());
    });
}

bool X11Permissions::inputMonitoringGranted()
{
    OwnDisplay own;
    if (!own.display)
        return false;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(own.display, &event, &error, &major, &minor))
        return false;
    int opcode = 0;
    if (!XQueryExtension(own.display, "XInputExtension", &opcode, &event, &error))
        return false;
    // These go in as the version asked for and come back as the one the server offers, hence the
    // second look at major.
    major = 2;
    minor = 0;
    return XIQueryVersion(own.display, &major, &minor) == Success && major >= 2;
}

} // namespace qv
