/*
 * Asks the power-profiles daemon over D-Bus and keeps the answer in statics under one mutex, so a
 * caller that arrives during a query waits for its result.
 */
#include "sync/LowPowerMode.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QMutex>

namespace qv {

bool LowPowerMode::isOn()
{
    static QMutex mutex;
    static bool value = false;
    // Starts out expired, so the first call asks the bus.
    static QDeadlineTimer fresh;
    QMutexLocker lock(&mutex);
    if (!fresh.hasExpired())
        return value;
    // Set before the query, so a failed one also counts as false for 30 s.
    fresh.setRemainingTime(30000);
    value = false;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return value;
    QDBusInterface props(QStringLiteral("net.hadess.PowerProfiles"), QStringLiteral("/net/hadess/PowerProfiles"),
                         QStringLiteral("org.freedesktop.DBus.Properties"), bus);
    props.setTimeout(500);
    const QDBusReply<QDBusVariant> reply =
        props.call(QStringLiteral("Get"), QStringLiteral("net.hadess.PowerProfiles"), QStringLiteral("ActiveProfile"));
    value = reply.isValid() && reply.value().variant().toString() == QLatin1String("power-saver");
    return value;
}

} // namespace qv
