/*
 * Builds errors from HTTP responses and turns errors into text. httpStatus copies the response
 * into the error and drops the secret header fields as it does so, which lets debugDescription
 * print the stored list without filtering it again. description picks a sentence by kind.
 * debugDescription puts the kind's name before that sentence, except for badStatusCode, where it
 * lays out the stored response instead.
 */
#include "updater/UpdateError.h"

#include "foundation/CoreUtils.h"

namespace qv {

namespace {

// Header fields that carry a session or a credential never reach a log line.
bool isSecretHeader(const QByteArray &name)
{
    // HTTP field names are case-insensitive, so "Set-Cookie" has to match as well as "set-cookie".
    const QByteArray n = name.toLower();
    return n == "cookie" || n == "set-cookie" || n == "set-cookie2" || n == "authorization"
           || n == "proxy-authorization" || n == "www-authenticate" || n == "proxy-authenticate";
}

} // namespace

UpdateError UpdateError::httpStatus(int status, const QString &url, const QByteArray &body, const QList<Header> &headers)
{
    // detail_ stays empty for this kind; the response fields below carry the cause.
    UpdateError e(Kind::badStatusCode);
    e.status_ = status;
    e.url_ = url;
    e.body_ = body;
    for (const Header &h : headers)
        if (!isSecretHeader(h.first))
            e.headers_ << h;
    return e;
}

QString UpdateError::kindName(Kind kind)
{
    // With no default case, a compiler that warns about unhandled enumerators points at a new Kind
    // that has no name here. The empty return after the switch is reached only by a value outside
    // the enumeration.
    switch (kind) {
    case Kind::codeSigningIdentity: return QStringLiteral("codeSigningIdentity");
    case Kind::invalidDownloadedBundle: return QStringLiteral("invalidDownloadedBundle");
    case Kind::noValidUpdate: return QStringLiteral("noValidUpdate");
    case Kind::unzipFailed: return QStringLiteral("unzipFailed");
    case Kind::downloadFailed: return QStringLiteral("downloadFailed");
    case Kind::badInput: return QStringLiteral("badInput");
    case Kind::badStatusCode: return QStringLiteral("badStatusCode");
    case Kind::transport: return QStringLiteral("transport");
    case Kind::decoding: return QStringLiteral("decoding");
    case Kind::fileSystem: return QStringLiteral("fileSystem");
    case Kind::insecureURL: return QStringLiteral("insecureURL");
    case Kind::notInstalled: return QStringLiteral("notInstalled");
    case Kind::launchFailed: return QStringLiteral("launchFailed");
    case Kind::tooLarge: return QStringLiteral("tooLarge");
    case Kind::timedOut: return QStringLiteral("timedOut");
    }
    return {};
}

QString UpdateError::description() const
{
    // An error without an address still gives a full sentence: a 401 then reads "Unauthorized
    // (nil)".
    const QString urlText = url_.isEmpty() ? QStringLiteral("nil") : url_;
    // The detail follows the finished sentence after a space, so it should read as a text of its
    // own; without one, no trailing space is left.
    auto withDetail = [this](const QString &sentence) {
        return detail_.isEmpty() ? sentence : sentence + QLatin1Char(' ') + detail_;
    };
    switch (kind_) {
    case Kind::badStatusCode:
        // 401 has its own wording, without the number. Any other status shows it: a 404 reads
        // "Invalid HTTP response (404) for", then the address.
        if (status_ == 401)
            return QStringLiteral("Unauthorized (%1)").arg(urlText);
        return QStringLiteral("Invalid HTTP response (%1) for %2.").arg(status_).arg(urlText);
    case Kind::codeSigningIdentity:
        return withDetail(QStringLiteral("The update is not signed by the Quorvella release key."));
    case Kind::invalidDownloadedBundle:
        return withDetail(QStringLiteral("There is no downloaded update to install."));
    case Kind::noValidUpdate:
        return withDetail(QStringLiteral("The newest release has no archive for this system."));
    case Kind::unzipFailed:
        return withDetail(QStringLiteral("The update archive could not be unpacked."));
    case Kind::downloadFailed:
        return withDetail(QStringLiteral("The update could not be downloaded."));
    case Kind::badInput:
        return withDetail(QStringLiteral("Bad input was given to the updater."));
    case Kind::transport:
        return withDetail(QStringLiteral("The release server could not be reached."));
    case Kind::decoding:
        return withDetail(QStringLiteral("The release list could not be read."));
    case Kind::fileSystem:
        return withDetail(QStringLiteral("The installed copy could not be changed."));
    case Kind::insecureURL:
        return withDetail(QStringLiteral("The release names an address that is not https."));
    case Kind::notInstalled:
        return withDetail(QStringLiteral("This copy was not installed with scripts/install and cannot update itself."));
    case Kind::launchFailed:
        return withDetail(QStringLiteral("The new version could not be started."));
    case Kind::tooLarge:
        return withDetail(QStringLiteral("The release server sent more than the updater accepts."));
    case Kind::timedOut:
        return withDetail(QStringLiteral("The release server did not answer in time."));
    }
    return {};
}

QString UpdateError::debugDescription() const
{
    // A timedOut error without detail gives "timedOut: The release server did not answer in time."
    if (kind_ != Kind::badStatusCode)
        return kindName(kind_) + QStringLiteral(": ") + description();
    // A body that does not decode is shown by its length, such as "512 bytes".
    const std::optional<QString> text = CoreUtils::decodeUtf8(body_);
    // The body is filled in last, so a "%1" within it is not taken for a placeholder.
    QString s = QStringLiteral("<NSHTTPResponse> {\n    \"Status Code\" = %1;\n    Body = \"%2\";\n")
                    .arg(status_)
                    .arg(text ? *text : QStringLiteral("%1 bytes").arg(body_.size()));
    if (!url_.isEmpty())
        s += QStringLiteral("    URL = \"%1\";\n").arg(url_);
    s += QStringLiteral("    Headers = {\n");
    // Both texts go into a single arg call, so a percent sequence in the name is not replaced by
    // the value.
    for (const Header &h : headers_)
        s += QStringLiteral("        \"%1\" = \"%2\";\n").arg(QString::fromLatin1(h.first), QString::fromLatin1(h.second));
    s += QStringLiteral("    };\n}");
    return s;
}

} // namespace qv
