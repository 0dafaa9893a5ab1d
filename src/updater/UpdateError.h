#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>

namespace qv {

// Why a check, a download or an installation of an update failed. Up to date is not
// an error: checks report it as an outcome of its own (AppUpdater::CheckOutcome).
class UpdateError {
public:
    enum class Kind {
        // The archive's detached signature is missing, malformed or does not verify
        // against the release key built into the program.
        codeSigningIdentity,
        // An installation was asked for without a usable downloaded tree.
        invalidDownloadedBundle,
        // The newest eligible release has no archive for this platform.
        noValidUpdate,
        // The archive could not be unpacked, or does not hold the expected tree.
        unzipFailed,
        // The download ended without a complete file.
        downloadFailed,
        // A value the updater cannot work with (an archive of an unknown type).
        badInput,
        // The server answered with a status outside 200-299.
        badStatusCode,
        // The network request failed (no route, reset, time-out, TLS).
        transport,
        // The feed is not a list of release records.
        decoding,
        // A folder or file of the installed tree could not be made, moved or linked.
        fileSystem,
        // A feed-supplied address is not https.
        insecureURL,
        // This copy was not installed by scripts/install, so it cannot replace itself.
        notInstalled,
        // The new version could not be started; the installed tree was put back.
        launchFailed,
        // The server sent more than the updater takes for that request (a feed, a small
        // file, an archive beyond its declared size or the absolute cap).
        tooLarge,
        // The server went quiet for too long, or the request or the whole check ran past
        // its deadline.
        timedOut,
    };
    using Header = QPair<QByteArray, QByteArray>;

    UpdateError() = default;
    UpdateError(Kind kind, QString detail = {}) : kind_(kind), detail_(std::move(detail)) {}
    static UpdateError httpStatus(int status, const QString &url, const QByteArray &body, const QList<Header> &headers);

    Kind kind() const { return kind_; }
    QString detail() const { return detail_; }
    int statusCode() const { return status_; }
    QString url() const { return url_; }
    QByteArray body() const { return body_; }
    // The response's header fields, without cookies and credentials.
    QList<Header> headers() const { return headers_; }

    // One sentence for the user.
    QString description() const;
    // The text for logs and the diagnostics panel; for an HTTP status it carries the
    // status, the body, the address and the header fields (never cookies or credentials).
    QString debugDescription() const;
    // The kind's name, as the code spells it ("noValidUpdate").
    static QString kindName(Kind kind);

    friend bool operator==(const UpdateError &a, const UpdateError &b) { return a.kind_ == b.kind_; }

private:
    Kind kind_ = Kind::badInput;
    QString detail_;
    int status_ = 0;
    QString url_;
    QByteArray body_;
    QList<Header> headers_;
};

} // namespace qv

Q_DECLARE_METATYPE(qv::UpdateError)
