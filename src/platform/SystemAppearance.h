#pragma once

#include <QDBusConnection>
#include <QObject>

#include <optional>

class QDBusMessage;
class QDBusServiceWatcher;

namespace qv {

// The desktop's light or dark preference: the "color-scheme" setting of the
// "org.freedesktop.appearance" namespace, read from the desktop portal over the session
// bus and followed through the portal's SettingChanged signal. Only the current owner
// of the portal's name is listened to. Reads are asynchronous; until one is answered,
// and while no portal answers, colorScheme() is empty. A portal that starts later is
// read when it takes its name.
class SystemAppearance : public QObject {
    Q_OBJECT
public:
    // The values the portal defines.
    enum class ColorScheme { NoPreference = 0, PreferDark = 1, PreferLight = 2 };
    Q_ENUM(ColorScheme)

    static constexpr char kPortalService[] = "org.freedesktop.portal.Desktop";
    static constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
    static constexpr char kSettingsInterface[] = "org.freedesktop.portal.Settings";
    static constexpr char kNamespace[] = "org.freedesktop.appearance";
    static constexpr char kKey[] = "color-scheme";

    explicit SystemAppearance(QObject *parent = nullptr);
    SystemAppearance(const QDBusConnection &bus, QObject *parent);

    std::optional<ColorScheme> colorScheme() const { return scheme_; }
    // Asks the portal again (the answer comes through colorSchemeChanged()).
    void refresh();

    // A portal value to a scheme: anything but 1 or 2 is no preference.
    static ColorScheme fromPortalValue(const QVariant &value);

signals:
    void colorSchemeChanged();

public slots:
    // The portal's SettingChanged(namespace, key, value) signal. The bus delivers only to
    // public slots, and takes a variant argument only as the whole message.
    void onSettingChanged(const QDBusMessage &message);

private:
    void setScheme(std::optional<ColorScheme> scheme);

    QDBusConnection bus_;
    QDBusServiceWatcher *watcher_ = nullptr;
    std::optional<ColorScheme> scheme_;
    quint64 generation_ = 0; // answers to an older read are dropped
};

} // namespace qv
