// Plays the desktop portal's settings interface on the session bus for the appearance
// tests: owns "org.freedesktop.portal.Desktop" and answers Read("org.freedesktop.
// appearance", "color-scheme") with the value given (wrapped in one variant more, as
// the real portal does). The line "set N" on standard input changes the value and
// sends SettingChanged. Prints "ready" once it owns the name.
// Usage: qv_portal_standin VALUE
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

class Settings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint value = 0;

public slots:
    QDBusVariant Read(const QString &nameSpace, const QString &key, const QDBusMessage &message)
    {
        if (nameSpace != kNamespace || key != kKey) {
            message.setDelayedReply(true);
            QDBusConnection::sessionBus().send(
                message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("no such setting")));
            return {};
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(value)));
    }

signals:
    void SettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qRegisterMetaType<QDBusVariant>();
    Settings settings;
    settings.value = argc > 1 ? uint(std::atoi(argv[1])) : 0;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &settings,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
        || !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "cannot own the portal name: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[64] = {};
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        const QList<QByteArray> words = QByteArray(line, int(n)).trimmed().split(' ');
        if (words.size() == 2 && words.at(0) == "set") {
            settings.value = words.at(1).toUInt();
            emit settings.SettingChanged(kNamespace, kKey, QDBusVariant(settings.value));
        }
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "portal_standin.moc"
