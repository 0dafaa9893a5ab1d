#include "platform/x11/X11Permissions.h"

#include "platform/x11/AtspiAccessibility.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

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
    OwnDisplay() : display(XOpenDisplay(nullptr)) {}
    ~OwnDisplay()
    {
        if (display)
            XCloseDisplay(display);
    }
    OwnDisplay(const OwnDisplay &) = delete;
    OwnDisplay &operator=(const OwnDisplay &) = delete;
    ::Display *display;
};

} // namespace

X11Permissions::X11Permissions(AtspiAccessibility &bus, int callTimeoutMs) : bus_(bus), callTimeoutMs_(callTimeoutMs) {}

X11Permissions::Toolkit X11Permissions::toolkitAccessibility() const
{
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected())
        return Toolkit::unknown;
    bool answered = false;
    for (const char *property : {"IsEnabled", "ScreenReaderEnabled"}) {
        QDBusMessage get = QDBusMessage::createMethodCall(kBusService, kBusPath, kProperties, QStringLiteral("Get"));
        get << kStatus << QString::fromLatin1(property);
        const QDBusMessage reply = session.call(get, QDBus::Block, callTimeoutMs_);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            continue;
        answered = true;
        if (qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toBool())
            return Toolkit::on;
    }
    return answered ? Toolkit::off : Toolkit::unknown;
}

bool X11Permissions::isAccessibilityGranted()
{
    return bus_.isTrusted() && toolkitAccessibility() == Toolkit::on;
}

bool X11Permissions::canEnableAccessibility()
{
    return bus_.isTrusted() && toolkitAccessibility() == Toolkit::off;
}

bool X11Permissions::enableAccessibility()
{
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected())
        return false;
    QDBusMessage set = QDBusMessage::createMethodCall(kBusService, kBusPath, kProperties, QStringLiteral("Set"));
    set << kStatus << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
    const QDBusMessage reply = session.call(set, QDBus::Block, callTimeoutMs_);
    return reply.type() == QDBusMessage::ReplyMessage && toolkitAccessibility() == Toolkit::on;
}

bool X11Permissions::isInputMonitoringGranted()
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
    major = 2;
    minor = 0;
    return XIQueryVersion(own.display, &major, &minor) == Success && major >= 2;
}

} // namespace qv
