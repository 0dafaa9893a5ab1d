#pragma once

#include "platform/InstanceMessage.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace qv {

// One running instance per user session. The first start listens on a local socket;
// a later start hands its arguments to it, prints the answer and exits with its status.
//
//   const auto role = instance.claim();
//   if (role == SingleInstance::Role::Secondary) { auto r = SingleInstance::forward(request); ... }
//   instance.setHandler(...);   // the shell answers URLs and subcommands here
//
// Connections from another user are refused on both sides (SO_PEERCRED), on top of the
// socket's own user-only permissions.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // Calls respond exactly once with the answer, now or later. An answer that will take
    // a while (a question to the user, work on a worker) is announced first with
    // InstanceReply::pendingReply(), so that the second start waits on instead of giving
    // up. Calling it after the second start has gone away does nothing.
    using Responder = std::function<void(const InstanceReply &)>;
    using Handler = std::function<void(const InstanceRequest &, Responder)>;

    enum class Role { Primary, Secondary, Failed };

    explicit SingleInstance(QObject *parent = nullptr);
    SingleInstance(const QString &socketPath, QObject *parent);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR/<bundle identifier>.<user id>.instance (the private temporary
    // folder of the program when $XDG_RUNTIME_DIR is not set).
    static QString defaultSocketPath();
    QString socketPath() const { return path_; }

    // Becomes the running instance unless one already answers on the socket. A socket left
    // behind by a crashed instance is removed. Two starts racing are serialised by a lock file.
    Role claim();
    bool isListening() const;

    // Requests that arrive before a handler is set wait for it.
    void setHandler(Handler handler);

    // TimedOut: an instance holds the socket but did not take the request or answer it
    // in time (it is frozen, or its backlog is full).
    enum class ForwardStatus { Replied, NoInstance, TimedOut, Failed };
    struct ForwardResult {
        ForwardStatus status = ForwardStatus::Failed;
        InstanceReply reply;
    };
    // How long a second start waits to be connected, and for the answer or a pending reply
    // (after a pending reply it waits until the answer comes or the instance goes away).
    static constexpr int kConnectTimeoutMs = InstanceProtocol::kConnectTimeoutMs;
    static constexpr int kReplyTimeoutMs = InstanceProtocol::kReplyTimeoutMs;
    // Sends request to the running instance and waits for its final reply
    // (replyTimeoutMs < 0: without a deadline). Blocking; needs no event loop.
    static ForwardResult forward(const InstanceRequest &request, const QString &socketPath = defaultSocketPath(),
                                 int connectTimeoutMs = kConnectTimeoutMs, int replyTimeoutMs = kReplyTimeoutMs);

    // Limits on what one connection may cost the running instance. A connection must send
    // its first bytes soon and its whole request within the request deadline; when every
    // slot is taken, the oldest connection that has not sent a whole request yet makes
    // room for the new one, and when all of them wait for their answers the new ones wait
    // to be taken until one is answered.
    static constexpr int kMaxConnections = 16;
    static constexpr int kFirstBytesTimeoutMs = 1000;
    static constexpr int kRequestTimeoutMs = 10000;

signals:
    // A connection was dropped: another user, a malformed or oversized message.
    void connectionRejected(const QString &reason);

private:
    struct Connection;
    void onNewConnection();
    void readWhatIsThere(Connection *c);
    bool makeRoom();
    void onReadyRead(Connection *c);
    void dispatch(Connection *c, const InstanceRequest &request);
    void drop(Connection *c, const QString &reason);
    void forget(Connection *c);
    Connection *oldestIdle() const;
    int liveConnections() const;

    QString path_;
    std::unique_ptr<QLocalServer> server_;
    Handler handler_;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::vector<std::pair<QPointer<QLocalSocket>, InstanceRequest>> waiting_;
};

// True when the process on the other end of the connected Unix socket runs as our user.
bool peerIsSameUser(qintptr socketDescriptor);

} // namespace qv
