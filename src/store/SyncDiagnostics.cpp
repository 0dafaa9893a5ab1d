#include "store/SyncDiagnostics.h"

#include "foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMutex>
#include <QThread>

#include <time.h>

namespace qv {

namespace {
struct State {
    QMutex mutex;
    std::function<void(const QString &)> sink;
    std::optional<bool> override;
};
State &state()
{
    static State s;
    return s;
}

QString render(const QVariant &v)
{
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'f', 3);
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(QLatin1Char('+'));
    return v.toString();
}
} // namespace

bool SyncDiagnostics::isEnabled()
{
    {
        QMutexLocker lock(&state().mutex);
        if (state().override)
            return *state().override;
    }
    if (qgetenv("QUORVELLA_SYNC_DIAGNOSTICS") == "1")
        return true;
    return UserDefaults::standard().boolValue(QStringLiteral("quorvella.syncDiagnostics.enabled"));
}

void SyncDiagnostics::log(const QString &event, const DiagnosticFields &fields)
{
    std::function<void(const QString &)> sink;
    {
        QMutexLocker lock(&state().mutex);
        sink = state().sink;
    }
    if (!sink || !isEnabled())
        return;
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const double uptime = double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    const double wall = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    const bool main = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    QString line = QStringLiteral("[SyncDiagnostics] time=%1 uptime=%2 event=%3 main=%4")
                       .arg(QString::number(wall, 'f', 3), QString::number(uptime, 'f', 3), event,
                            main ? QStringLiteral("true") : QStringLiteral("false"));
    for (const auto &[k, v] : fields)
        line += QLatin1Char(' ') + k + QLatin1Char('=') + render(v);
    sink(line);
}

void SyncDiagnostics::setSink(std::function<void(const QString &)> sink)
{
    QMutexLocker lock(&state().mutex);
    state().sink = std::move(sink);
}

void SyncDiagnostics::setEnabledOverride(std::optional<bool> enabled)
{
    QMutexLocker lock(&state().mutex);
    state().override = enabled;
}

} // namespace qv
