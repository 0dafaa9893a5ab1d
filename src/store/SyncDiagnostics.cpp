/*
 * Writes diagnostic events as single lines of key=value pairs to standard output and to an
 * optional sink. log() first asks isEnabled(), then reads both clocks and the current thread, has
 * format() build the line and sends it out. The sink and the override are shared between threads
 * behind one mutex, which is released before the sink runs.
 */
#include "store/SyncDiagnostics.h"

#include "foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMutex>
#include <QThread>

#include <QLocale>

#include <algorithm>
#include <cstdio>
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

// Spaces separate the fields, so a value must not contain one: "a b" becomes a_b, and a newline
// becomes a backslash and an n.
QString escaped(QString text)
{
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    text.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    text.replace(QLatin1Char(' '), QLatin1Char('_'));
    return text;
}
} // namespace

QString SyncDiagnostics::valueText(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double:
    case QMetaType::Float: {
        QString text = QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
        // Keeps a floating-point value recognisable as one: 3.0 prints as 3 and gets .0 back. An e
        // marks an exponent, and the n catches nan and inf, which stay as they are.
        if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n')))
            text += QStringLiteral(".0");
        return text;
    }
    case QMetaType::QStringList:
        return v.toStringList().join(QLatin1Char('+'));
    default:
        return v.toString();
    }
}

bool SyncDiagnostics::isEnabled()
{
    {
        QMutexLocker lock(&state().mutex);
        // The override wins both ways: a stored false switches logging off even when the
        // environment variable is 1.
        if (state().override)
            return *state().override;
    }
    if (qgetenv(kEnvironmentVariable) == "1")
        return true;
    return UserDefaults::standard().boolValue(QLatin1String(kDefaultsKey));
}

QString SyncDiagnostics::format(const QString &event, const DiagnosticFields &fields, double wallSeconds, double uptimeSeconds,
                                bool mainThread)
{
    // One arg() call fills in the four values in a single pass, so a %1 inside the event name
    // stays plain text.
    QString line = QStringLiteral("[SyncDiagnostics] time=%1 uptime=%2 event=%3 main=%4")
                       .arg(QString::number(wallSeconds, 'f', 3), QString::number(uptimeSeconds, 'f', 3), escaped(event),
                            mainThread ? QStringLiteral("true") : QStringLiteral("false"));
    DiagnosticFields sorted = fields;
    // The order of the output does not depend on the caller's: b=1, a=true prints as a=true b=1.
    // Fields with equal keys keep their given order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[k, v] : sorted)
        line += QLatin1Char(' ') + escaped(k) + QLatin1Char('=') + escaped(valueText(v));
    return line;
}

void SyncDiagnostics::log(const QString &event, const DiagnosticFields &fields)
{
    if (!isEnabled())
        return;
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const double uptime = double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    const double wall = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    const bool main = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    const QString line = format(event, fields, wall, uptime, main);
    const QByteArray out = line.toUtf8() + '\n';
    // The line and its newline go out in one call, so that lines from different threads do not
    // mix.
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
    std::function<void(const QString &)> sink;
    {
        QMutexLocker lock(&state().mutex);
        // Copied so that the sink runs unlocked: it may call log() or setSink(), which take this
        // same non-recursive mutex.
        sink = state().sink;
    }
    if (sink)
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
