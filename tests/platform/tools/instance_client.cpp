// Usage: qv_instance_client SOCKET ARGS...  Exit status: the running instance's answer,
// 100 when no instance listens, 101 when the exchange failed, 102 when the instance did
// not answer in time.
#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return 2;
    const QString socket = args.takeFirst();
    const auto r = qv::SingleInstance::forward({args, QDir::currentPath()}, socket);
    switch (r.status) {
    case qv::SingleInstance::ForwardStatus::NoInstance:
        return 100;
    case qv::SingleInstance::ForwardStatus::Failed:
        return 101;
    case qv::SingleInstance::ForwardStatus::TimedOut:
        return 102;
    case qv::SingleInstance::ForwardStatus::Replied:
        break;
    }
    std::fwrite(r.reply.out.constData(), 1, static_cast<size_t>(r.reply.out.size()), stdout);
    std::fwrite(r.reply.err.constData(), 1, static_cast<size_t>(r.reply.err.size()), stderr);
    return r.reply.exitCode;
}
