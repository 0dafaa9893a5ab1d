/*
 * Collects each request up to the end of its header and answers it from the table of addresses the
 * test has set. A proxy request is looked up by the address it carries, other requests by this
 * server's own address plus the target, and an unknown address gets 404. Bodies leave in timed
 * pieces, so the owning thread has to keep its event loop running.
 */
#include "LocalReleaseServer.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

LocalReleaseServer::LocalReleaseServer()
{
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, &LocalReleaseServer::onConnection);
}

QUrl LocalReleaseServer::base() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()));
}

void LocalReleaseServer::onConnection()
{
    while (QTcpSocket *socket = server_.nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // A request may arrive in several reads, so nothing is answered before the blank line
            // that ends the header.
            if (buffer->contains("\r\n\r\n") && !buffer->isEmpty()) {
                const QByteArray request = *buffer;
                buffer->clear();
                answer(socket, request);
            }
        });
    }
}

void LocalReleaseServer::answer(QTcpSocket *socket, const QByteArray &request)
{
    const QList<QByteArray> lines = request.left(request.indexOf("\r\n\r\n")).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    const QString target = QString::fromLatin1(requestLine.value(1));
    requests_ << target;
    lastHeaders_.clear();
    for (qsizetype i = 1; i < lines.size(); ++i)
        lastHeaders_ << lines.at(i).trimmed();

    QString address = base().toString() + target;
    if (target.startsWith(QLatin1String("/proxy?"))) {
        // Read as a form would be: items split at "&", "+" for a blank. The real address
        // must arrive whole as the one item "url".
        const QList<QByteArray> items = target.mid(7).toLatin1().split('&');
        address.clear();
        if (items.size() == 1 && items.first().startsWith("url=") && !items.first().contains('#'))
            address = QString::fromUtf8(QByteArray::fromPercentEncoding(items.first().mid(4).replace('+', ' ')));
        proxied_ << address;
    }
    Answer a;
    if (answers_.contains(address)) {
        a = answers_.value(address);
    } else {
        a.status = 404;
        a.body = "<html><body>Not Found</body></html>";
    }
    if (a.silent)
        return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + " Status\r\n";
    // Counts the full body even when cutAfter shortens what is sent, which is how the client can
    // notice the cut.
    if (!a.noLength)
        head += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n";
    head += "Connection: close\r\n";
    for (const auto &h : a.headers)
        head += h.first + ": " + h.second + "\r\n";
    head += "\r\n";
    socket->write(head);
    const QByteArray body = a.cutAfter >= 0 ? a.body.left(a.cutAfter) : a.body;
    const int pieces = std::max(1, a.pieces);
    // Rounded up so that no byte is left over: 10 bytes in 4 pieces go out as 3, 3, 3 and 1.
    const qsizetype step = (body.size() + pieces - 1) / pieces;
    QPointer<QTcpSocket> guard(socket);
    // Shared by all timers of this answer, so a client that leaves early is counted once and not
    // once per remaining piece.
    auto ended = std::make_shared<bool>(false);
    for (int i = 0; i < pieces; ++i) {
        const QByteArray piece = body.mid(i * step, step);
        const bool last = i == pieces - 1;
        QTimer::singleShot(a.pieceMs * i, this, [this, guard, piece, last, ended] {
            if (*ended)
                return;
            if (!guard || guard->state() != QAbstractSocket::ConnectedState) {
                *ended = true;
                ++closedEarly_;
                return;
            }
            guard->write(piece);
            ++piecesWritten_;
            if (last) {
                *ended = true;
                guard->disconnectFromHost();
            }
        });
    }
}
