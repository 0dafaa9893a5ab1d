/*
 * Takes the program's URL scheme from its embedded JSON table and decides whether an incoming URL
 * carries that scheme together with the host of the settings route.
 */
#include "foundation/AppURLScheme.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

namespace qv {

QString AppURLScheme::value()
{
    // A failed open is kept like a value: the text stays empty until the process ends, and
    // routesToSettings() then refuses each URL.
    static const QString scheme = [] {
        QFile f(QStringLiteral(":/qv/info.json"));
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        return fromInfo(f.readAll());
    }();
    return scheme;
}

QString AppURLScheme::fromInfo(const QByteArray &json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    const QJsonValue v = doc.object().value(QStringLiteral("AppProtocol"));
    return v.isString() ? v.toString() : QString();
}

bool AppURLScheme::routesToSettings(const QString &url, const QString &scheme)
{
    if (scheme.isEmpty())
        return false;
    // QUrl folds scheme and host to lower case, so both are taken from the text as
    // given: they are compared exactly.
    static const QRegularExpression re(QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]*):(?://([^/?#]*))?"));
    const QRegularExpressionMatch m = re.match(url);
    if (!m.hasMatch() || !QUrl(url, QUrl::StrictMode).isValid())
        return false;
    if (m.captured(1) != scheme)
        return false;
    QString host = m.captured(2);
    // Drops user information, then the port: "user@settings:80" becomes "settings:80" here and
    // "settings" after the cut below.
    host = host.mid(host.lastIndexOf(QLatin1Char('@')) + 1);
    if (const qsizetype colon = host.indexOf(QLatin1Char(':')); colon >= 0)
        host.truncate(colon);
    return host == QLatin1String("settings");
}

} // namespace qv
