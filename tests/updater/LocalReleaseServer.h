#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

// A small HTTP/1.1 server on 127.0.0.1 that plays the release feed, its files and the
// proxy endpoint. Each answer is set by address; "/proxy?url=<address>" answers as that
// address would. One request per connection.
class LocalReleaseServer : public QObject {
    Q_OBJECT
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        // Announce the whole length but close after this many bytes (-1: send all).
        qsizetype cutAfter = -1;
        // Send the body in this many pieces, pieceMs apart (1: at once).
        int pieces = 1;
        int pieceMs = 100;
        // No Content-Length: the body ends when the connection closes.
        bool noLength = false;
        // Accept the request and never answer.
        bool silent = false;
    };

    LocalReleaseServer();
    QUrl base() const; // http://127.0.0.1:<port>
    QUrl url(const QString &path) const { return base().resolved(QUrl(path)); }
    QUrl proxyEndpoint() const { return url(QStringLiteral("/proxy")); }

    // The answer for an address, by its full text ("http://127.0.0.1:.../feed" or an
    // https address that only the proxy reaches).
    void set(const QString &address, Answer answer) { answers_.insert(address, std::move(answer)); }
    void set(const QUrl &address, Answer answer) { set(address.toString(), std::move(answer)); }
    void clear() { answers_.clear(); }

    // What arrived: the request lines' targets, and for the proxy the decoded addresses.
    QStringList requests() const { return requests_; }
    QStringList proxiedAddresses() const { return proxied_; }
    QList<QByteArray> lastRequestHeaders() const { return lastHeaders_; }
    // Pieces of bodies written so far, and connections the client closed before the end.
    int piecesWritten() const { return piecesWritten_; }
    int closedEarly() const { return closedEarly_; }

private:
    void onConnection();
    void answer(QTcpSocket *socket, const QByteArray &request);

    QTcpServer server_;
    QHash<QString, Answer> answers_;
    QStringList requests_;
    QStringList proxied_;
    QList<QByteArray> lastHeaders_;
    int piecesWritten_ = 0;
    int closedEarly_ = 0;
};
