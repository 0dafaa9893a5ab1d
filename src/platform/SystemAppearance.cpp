/*
 * Keeps a cached colour scheme in step with the desktop portal over D-Bus. An asynchronous Read,
 * the change signal and the watcher on the portal's name all end in setScheme(), which reports
 * only real changes. They share a generation counter: newer events raise it, so a Read still in
 * flight can tell on arrival that its answer no longer counts.
 */
#include "platform/SystemAppearance.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QLoggingCategory>

namespace qv {

Q_LOGGING_CATEGORY(lcAppearance, "qv.platform.appearance", QtInfoMsg)

namespace {

// The portal's Read wraps the value in one variant more than its signature says;
// ReadOne and the change signal do not. Unwraps as many as there are.
QVariant unwrapped(QVariant v)
{
    // Read's doubled variant takes two rounds; the bound of three leaves one to spare, and a plain
    // value leaves the loop at once.
    for (int i = 0; i < 3; ++i) {
        if (v.userType() == qMetaTypeId<QDBusVariant>())
            v = v.value<QDBusVariant>().variant();
        else if (v.userType() == qMetaTypeId<QDBusArgument>()
                 && v.value<QDBusArgument>().currentType() == QDBusArgument::VariantType)
            v = qdbus_cast<QDBusVariant>(v.value<QDBusArgument>()).variant();
        else
            break;
    }
    return v;
}

} // namespace

SystemAppearance::SystemAppearance(QObject *parent) : SystemAppearance(QDBusConnection::sessionBus(), parent) {}

SystemAppearance::SystemAppearance(const QDBusConnection &bus, QObject *parent) : QObject(parent), bus_(bus)
{
    // Without a bus watcher_ stays null, refresh() returns early and the scheme stays empty.
    if (!bus_.isConnected()) {
        qCInfo(lcAppearance, "no session bus: the desktop's colour scheme is unknown");
        return;
    }
    // Naming the service makes the bus deliver the signal of its current owner only.
    bus_.connect(QLatin1String(kPortalService), QLatin1String(kPortalPath), QLatin1String(kSettingsInterface),
                 QStringLiteral("SettingChanged"), this, SLOT(onSettingChanged(QDBusMessage)));
    watcher_ = new QDBusServiceWatcher(QLatin1String(kPortalService), bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) {
                // An empty new owner means the portal has left the bus. Raising the generation
                // voids a Read still under way, so a late answer cannot bring the old scheme back.
                if (newOwner.isEmpty()) {
                    ++generation_;
                    setScheme(std::nullopt);
                } else {
                    refresh();
                }
            });
    // The watcher reports only later changes of owner, so a portal that is already running needs
    // this first read.
    refresh();
}

SystemAppearance::ColorScheme SystemAppearance::fromPortalValue(const QVariant &value)
{
    bool ok = false;
    // A failed conversion leaves ok false; 0, 7 or an unrelated string all end as NoPreference.
    const uint n = unwrapped(value).toUInt(&ok);
    if (ok && n == 1)
        return ColorScheme::PreferDark;
    if (ok && n == 2)
        return ColorScheme::PreferLight;
    return ColorScheme::NoPreference;
}

void SystemAppearance::refresh()
{
    if (!bus_.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kPortalService), QLatin1String(kPortalPath),
                                                       QLatin1String(kSettingsInterface), QStringLiteral("Read"));
    call << QLatin1String(kNamespace) << QLatin1String(kKey);
    // Two quick calls take, say, 1 and 2; the answer to the first then finds 1 != 2 and is
    // dropped.
    const quint64 generation = ++generation_;
    // An answer that takes over 2000 ms arrives as an error, which empties the scheme.
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, generation](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (generation != generation_)
            return;
        const QDBusPendingReply<QDBusVariant> reply = *w;
        if (reply.isError()) {
            qCInfo(lcAppearance, "the desktop portal gives no colour scheme (%s)", qPrintable(reply.error().name()));
            setScheme(std::nullopt);
            return;
        }
        setScheme(fromPortalValue(reply.argumentAt(0)));
    });
}

void SystemAppearance::onSettingChanged(const QDBusMessage &message)
{
    const QList<QVariant> args = message.arguments();
    if (args.size() != 3 || args.at(0).toString() != QLatin1String(kNamespace) || args.at(1).toString() != QLatin1String(kKey))
        return;
    ++generation_; // a read still on its way is older than this
    setScheme(fromPortalValue(args.at(2)));
}

void SystemAppearance::setScheme(std::optional<ColorScheme> scheme)
{
    // Empty and NoPreference compare as different, so losing the portal is reported even when it
    // had no preference.
    if (scheme == scheme_)
        return;
    // Stored before the signal, so a slot that calls colorScheme() gets the new value.
    scheme_ = scheme;
    emit colorSchemeChanged();
}

} // namespace qv
