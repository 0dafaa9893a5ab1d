#include "platform/SingleInstance.h"

#include "platform/AppIdentity.h"
#include "platform/AppPaths.h"
#include "platform/InstanceClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QThreadPool>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

// Warnings by default: a line for every command a script sends is noise at normal use.
Q_LOGGING_CATEGORY(lcInstance, "qv.instance", QtWarningMsg)

namespace qv {

bool peerIsSameUser(qintptr socketDescriptor)
{
    if (socketDescriptor < 0)
        return false;
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred))
        return false;
    return cred.uid == geteuid();
}

struct SingleInstance::Connection {
    std::unique_ptr<QLocalSocket> socket;
    FrameReader reader{InstanceMessage::kMaxRequestBytes};
    QTimer deadline;
    bool gotBytes = false;
    bool gotRequest = false;
    bool dropped = false;
};

namespace {

void writeReply(QLocalSocket &socket, const InstanceReply &reply)
{
    socket.write(InstanceMessage::frameReply(reply));
}

// The final reply framed, or a short error in its place when it is over the cap.
QByteArray framedWithinCap(const InstanceReply &reply)
{
    QByteArray framed = InstanceMessage::frameReply(reply);
    if (framed.size() - 4 > static_cast<qsizetype>(InstanceMessage::kMaxReplyBytes)) {
        qCWarning(lcInstance) << "reply of" << framed.size() - 4 << "bytes is over the cap";
        framed = InstanceMessage::frameReply(InstanceReply{1, {}, QByteArrayLiteral("reply too large\n")});
    }
    return framed;
}

// Writes all of `bytes` to the (non-blocking) connected socket `fd`, waiting at most
// timeoutMs each time for the peer to take more. False when the peer went away or stalled.
bool writeAll(int fd, const QByteArray &bytes, int timeoutMs)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            const int ready = ::poll(&p, 1, timeoutMs);
            if (ready > 0 && (p.revents & POLLOUT))
                continue;
            if (ready < 0 && errno == EINTR)
                continue;
        }
        return false;
    }
    return true;
}

// Large replies are written here, never on Qt's global pool, which painting waits on: a
// peer that reads slowly holds its thread for up to the reply deadline.
QThreadPool &replyWriters()
{
    static QThreadPool pool;
    static const bool named = [] {
        pool.setObjectName(QStringLiteral("instance-replies"));
        pool.setMaxThreadCount(2);
        return true;
    }();
    Q_UNUSED(named);
    return pool;
}

// Replies this large (an item's data) are framed and written on a worker: copying tens of
// megabytes into a frame and through the socket's buffer held up the GUI thread for seconds.
constexpr qsizetype kWorkerReplyBytes = 1 << 20;

// Hands the final reply to a worker, which frames it and writes it through a duplicate of
// the socket's descriptor; the socket is closed here once that is done. False, with nothing
// done, when the socket still holds bytes of its own (they must go first) or its descriptor
// cannot be duplicated.
bool writeOnWorker(const QPointer<QLocalSocket> &socket, const InstanceReply &reply)
{
    socket->flush();
    if (socket->bytesToWrite() > 0)
        return false;
    const int fd = ::fcntl(static_cast<int>(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return false;
    replyWriters().start([socket, reply, fd] {
        const QByteArray framed = framedWithinCap(reply);
        if (!writeAll(fd, framed, SingleInstance::kReplyTimeoutMs))
            qCWarning(lcInstance) << "a reply of" << framed.size() << "bytes was not taken whole";
        ::close(fd);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [socket] {
                if (socket)
                    socket->disconnectFromServer();
            },
            Qt::QueuedConnection);
    });
    return true;
}

} // namespace

SingleInstance::SingleInstance(QObject *parent)
    : SingleInstance(defaultSocketPath(), parent)
{
}

SingleInstance::SingleInstance(const QString &socketPath, QObject *parent)
    : QObject(parent)
    , path_(socketPath)
{
}

SingleInstance::~SingleInstance()
{
    if (server_)
        server_->close(); // removes the socket file
}

QString SingleInstance::defaultSocketPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString dir = runtime.isEmpty() || !QDir(runtime).exists() ? AppPaths::temporary() : runtime;
    return dir + QLatin1Char('/') + QLatin1String(kBundleIdentifier) + QLatin1Char('.') + QString::number(geteuid()) +
           QLatin1String(InstanceProtocol::kSocketSuffix);
}

bool SingleInstance::isListening() const
{
    return server_ && server_->isListening();
}

SingleInstance::Role SingleInstance::claim()
{
    if (isListening())
        return Role::Primary;
    // Two starts at the same moment must not both remove the other's socket and listen.
    QLockFile lock(path_ + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(5000)) {
        qCWarning(lcInstance) << "instance lock not taken, error" << lock.error();
        return Role::Failed;
    }
    {
        QLocalSocket probe;
        probe.connectToServer(path_);
        if (probe.waitForConnected(1000)) {
            const bool ours = peerIsSameUser(probe.socketDescriptor());
            probe.abort();
            if (ours)
                return Role::Secondary;
            qCWarning(lcInstance) << "instance socket is held by another user";
            return Role::Failed;
        }
        // Only a socket that nobody listens on may be replaced; anything else (a full
        // backlog, a time-out) may be a live instance that is merely busy.
        const auto err = probe.error();
        if (err != QLocalSocket::ServerNotFoundError && err != QLocalSocket::ConnectionRefusedError) {
            qCWarning(lcInstance) << "instance socket did not answer, error" << err;
            return Role::Failed;
        }
    }
    // Nobody answers: whatever is there is left over from an instance that died.
    QLocalServer::removeServer(path_);
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    server->setMaxPendingConnections(kMaxConnections);
    if (!server->listen(path_)) {
        qCWarning(lcInstance) << "cannot listen on the instance socket:" << server->errorString();
        return Role::Failed;
    }
    connect(server.get(), &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    server_ = std::move(server);
    return Role::Primary;
}

void SingleInstance::setHandler(Handler handler)
{
    handler_ = std::move(handler);
    if (!handler_)
        return;
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto &[socket, request] : waiting) {
        if (!socket)
            continue;
        auto it = std::find_if(connections_.begin(), connections_.end(),
                               [&](const auto &c) { return c->socket.get() == socket.data(); });
        if (it != connections_.end())
            dispatch(it->get(), request);
    }
}

void SingleInstance::onNewConnection()
{
    while (server_ && server_->hasPendingConnections()) {
        // When every slot is taken the rest wait in the server's queue (and the system's,
        // where their second start waits its connect time) until a slot frees.
        if (liveConnections() >= kMaxConnections && !makeRoom())
            return;
        std::unique_ptr<QLocalSocket> socket(server_->nextPendingConnection());
        if (!socket)
            return;
        socket->setParent(nullptr);
        if (!peerIsSameUser(socket->socketDescriptor())) {
            qCWarning(lcInstance) << "refused a connection from another user";
            emit connectionRejected(QStringLiteral("peer is another user"));
            socket->abort();
            continue;
        }
        auto c = std::make_unique<Connection>();
        c->socket = std::move(socket);
        Connection *cp = c.get();
        c->deadline.setSingleShot(true);
        connect(&c->deadline, &QTimer::timeout, this, [this, cp] { drop(cp, QStringLiteral("no request in time")); });
        c->deadline.start(kFirstBytesTimeoutMs);
        connect(cp->socket.get(), &QLocalSocket::readyRead, this, [this, cp] { onReadyRead(cp); });
        connect(cp->socket.get(), &QLocalSocket::disconnected, this, [this, cp] {
            QTimer::singleShot(0, this, [this, cp] { forget(cp); });
        });
        connections_.push_back(std::move(c));
        // A second start sends its request with the connection: it is read at once, so that
        // a burst of commands taken together is not mistaken for silent connections.
        readWhatIsThere(cp);
    }
}

void SingleInstance::readWhatIsThere(Connection *c)
{
    if (c->gotRequest || c->dropped)
        return;
    c->socket->waitForReadyRead(0); // what the system holds for it, without waiting
    if (!c->gotRequest && c->socket->bytesAvailable() > 0)
        onReadyRead(c);
}

bool SingleInstance::makeRoom()
{
    // Connections that only hold a slot give way; ones whose answer is being worked out (or
    // asked of the user) do not. What the others hold is read first: a request that waits
    // in its socket is no silent connection.
    for (std::size_t i = 0; i < connections_.size(); ++i)
        readWhatIsThere(connections_[i].get());
    if (liveConnections() < kMaxConnections)
        return true;
    if (Connection *idle = oldestIdle()) {
        drop(idle, QStringLiteral("idle connection gave way to a new one"));
        return true;
    }
    return false;
}

void SingleInstance::onReadyRead(Connection *c)
{
    if (c->gotRequest) {
        c->socket->readAll(); // one request per connection; ignore anything after it
        return;
    }
    const QByteArray bytes = c->socket->readAll();
    if (!c->gotBytes && !bytes.isEmpty()) {
        c->gotBytes = true;
        c->deadline.start(kRequestTimeoutMs);
    }
    c->reader.append(bytes);
    const auto payload = c->reader.next();
    if (c->reader.failed()) {
        drop(c, QStringLiteral("request too large"));
        return;
    }
    if (!payload)
        return;
    c->deadline.stop();
    c->gotRequest = true;
    const auto request = InstanceMessage::decodeRequest(*payload);
    if (!request) {
        drop(c, QStringLiteral("malformed request"));
        return;
    }
    qCDebug(lcInstance) << "request with" << request->arguments.size() << "arguments";
    if (!handler_) {
        // Still starting (the store loads): the second start learns that it may wait.
        writeReply(*c->socket, InstanceReply::pendingReply());
        waiting_.emplace_back(QPointer<QLocalSocket>(c->socket.get()), *request);
        return;
    }
    dispatch(c, *request);
}

void SingleInstance::dispatch(Connection *c, const InstanceRequest &request)
{
    QPointer<QLocalSocket> socket(c->socket.get());
    auto answered = std::make_shared<bool>(false);
    Responder respond = [socket, answered](const InstanceReply &reply) {
        if (*answered || !socket || socket->state() != QLocalSocket::ConnectedState)
            return;
        if (reply.pending) {
            writeReply(*socket, reply);
            return;
        }
        *answered = true;
        InstanceReply r = reply;
        r.exitCode = std::clamp(r.exitCode, 0, 255);
        if (r.out.size() + r.err.size() >= kWorkerReplyBytes && writeOnWorker(socket, r))
            return;
        socket->write(framedWithinCap(r));
        socket->disconnectFromServer(); // after the pending bytes are written
    };
    handler_(request, std::move(respond));
}

void SingleInstance::drop(Connection *c, const QString &reason)
{
    qCWarning(lcInstance) << "dropped an instance connection:" << reason;
    emit connectionRejected(reason);
    c->deadline.stop();
    c->gotRequest = true;
    c->dropped = true;
    c->socket->abort();
    QTimer::singleShot(0, this, [this, c] { forget(c); });
}

SingleInstance::Connection *SingleInstance::oldestIdle() const
{
    for (const auto &c : connections_) // in the order they came
        if (!c->gotRequest && !c->dropped)
            return c.get();
    return nullptr;
}

int SingleInstance::liveConnections() const
{
    return int(std::count_if(connections_.begin(), connections_.end(), [](const auto &c) { return !c->dropped; }));
}

void SingleInstance::forget(Connection *c)
{
    auto it = std::find_if(connections_.begin(), connections_.end(), [&](const auto &p) { return p.get() == c; });
    if (it == connections_.end())
        return;
    if ((*it)->socket->state() != QLocalSocket::UnconnectedState)
        return; // still writing its reply
    std::unique_ptr<Connection> gone = std::move(*it);
    connections_.erase(it);
    gone->socket->disconnect(this);
    // Signals of this socket may still be on the way up the stack.
    gone->socket.release()->deleteLater();
    // A slot is free: connections that waited for one are taken.
    if (server_ && server_->hasPendingConnections())
        QTimer::singleShot(0, this, &SingleInstance::onNewConnection);
}

SingleInstance::ForwardResult SingleInstance::forward(const InstanceRequest &request, const QString &socketPath,
                                                      int connectTimeoutMs, int replyTimeoutMs)
{
    // The command's own client (plain sockets and poll): a second start runs this before
    // any event loop exists, where a Qt socket that has to wait for its connection (the
    // instance's backlog full) makes a socket notifier that cannot work and says so.
    InstanceClient::Request r;
    for (const QString &a : request.arguments)
        r.arguments.push_back(a.toStdString());
    r.workingDirectory = request.workingDirectory.toStdString();
    const InstanceClient::ForwardResult sent = InstanceClient::forward(r, QFile::encodeName(socketPath).toStdString(), connectTimeoutMs, replyTimeoutMs);
    ForwardResult result;
    switch (sent.status) {
    case InstanceClient::ForwardStatus::Replied:
        result.status = ForwardStatus::Replied;
        result.reply.exitCode = sent.reply.exitCode;
        result.reply.out = QByteArray::fromStdString(sent.reply.out);
        result.reply.err = QByteArray::fromStdString(sent.reply.err);
        break;
    case InstanceClient::ForwardStatus::NoInstance:
        result.status = ForwardStatus::NoInstance;
        break;
    case InstanceClient::ForwardStatus::ConnectTimedOut:
    case InstanceClient::ForwardStatus::TimedOut:
        result.status = ForwardStatus::TimedOut;
        break;
    case InstanceClient::ForwardStatus::OtherUser:
        qCWarning(lcInstance) << "the instance socket belongs to another user";
        result.status = ForwardStatus::Failed;
        break;
    case InstanceClient::ForwardStatus::ConnectFailed:
    case InstanceClient::ForwardStatus::TooLarge:
    case InstanceClient::ForwardStatus::Failed:
        result.status = ForwardStatus::Failed;
        break;
    }
    return result;
}

} // namespace qv
