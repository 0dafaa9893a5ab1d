#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace qv {

// The [Desktop Entry] group of a .desktop file (XDG Desktop Entry format): keys, localised
// keys and the format's escapes. Other groups (actions) are ignored.
class DesktopEntry {
public:
    static constexpr qint64 kMaxFileBytes = 1 << 20;

    // No value for a file that is not a regular file of at most kMaxFileBytes.
    static std::optional<DesktopEntry> load(const QString &path);
    // No value when the text has no [Desktop Entry] group.
    static std::optional<DesktopEntry> parse(const QByteArray &content);

    // The value of key, unescaped; with a locale ("de_CH") the localised value
    // Key[de_CH], then Key[de], then Key.
    QString value(const QString &key, const QString &locale = {}) const;
    bool contains(const QString &key) const { return values_.contains(key); }
    bool boolValue(const QString &key) const { return value(key) == QLatin1String("true"); }

    // Quotes one Exec argument as the format asks (double quotes around arguments with
    // reserved characters, '%' doubled) and escapes it for the value line.
    static QString quoteExecArgument(const QString &argument);

private:
    QHash<QString, QString> values_;
};

} // namespace qv
