#pragma once

#include <QByteArray>
#include <QString>

namespace qv {

// The program's own URL scheme, read once from the application's information table
// (resource ":/qv/info.json", entry "AppProtocol"). Incoming URLs are checked against
// it; the scheme itself is never written into the checking code.
class AppURLScheme {
public:
    // The process-wide value; the first call reads the table, later calls return the
    // same text. Empty when the entry is missing or not text.
    static QString value();

    // The "AppProtocol" entry of an information table in JSON; empty when the table
    // cannot be read, the entry is missing or it is not text.
    static QString fromInfo(const QByteArray &json);

    // Whether an incoming URL goes on to the settings routing: it has a scheme, the
    // scheme equals `scheme` exactly (case-sensitive), and its host is exactly
    // "settings". An empty scheme routes nothing.
    static bool routesToSettings(const QString &url, const QString &scheme);
    static bool routesToSettings(const QString &url) { return routesToSettings(url, value()); }
};

inline QString appURLScheme()
{
    return AppURLScheme::value();
}

} // namespace qv
