/*
 * Keeps a small JSON report in the state folder, with an object "customKeys" and an array "log".
 * Nothing is cached: setters read the file, change it and write it back through update, and
 * getters read it anew, all under one mutex. That mutex orders the threads of this process only.
 */
#include "platform/CrashReporter.h"
#include "platform/RegularFile.h"

#include "platform/AppPaths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSaveFile>

namespace qv {

namespace {

QMutex &reportMutex()
{
    // Built on first use, so it is ready even for a caller that runs during static initialisation.
    static QMutex m;
    return m;
}

QJsonObject readReport(const QString &path)
{
    // Only a regular file within a cap: a FIFO in its place must not hold the caller.
    const std::optional<QByteArray> bytes = RegularFile::read(path, 4 << 20);
    // Without readable bytes or a JSON object the report is empty, and the next update starts a
    // new one.
    return bytes ? QJsonDocument::fromJson(*bytes).object() : QJsonObject();
}

bool writeReport(const QString &path, const QJsonObject &report)
{
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // QSaveFile writes to a temporary file and replaces the report at commit, so a failure leaves
    // the old one whole. commit also fails after a write error, which covers the unchecked write.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || !f.setPermissions(owner))
        return false;
    f.write(QJsonDocument(report).toJson(QJsonDocument::Indented));
    return f.commit();
}

// Reads the report, lets `change` edit it and writes it back, all under one lock so that
// changes from several threads never lose each other.
template <class F> void update(F change)
{
    // The mutex is not recursive, so `change` must not call back into CrashReporter.
    QMutexLocker lock(&reportMutex());
    const QString path = CrashReporter::reportPath();
    QJsonObject report = readReport(path);
    change(report);
    writeReport(path, report);
}

} // namespace

QString CrashReporter::reportPath()
{
    return AppPaths::state() + QStringLiteral("/crash-report.json");
}

void CrashReporter::setCustomValue(const QString &key, const QVariant &value)
{
    update([&](QJsonObject &report) {
        QJsonObject keys = report.value(QStringLiteral("customKeys")).toObject();
        keys.insert(key, QJsonValue::fromVariant(value));
        // `keys` is a copy, so it has to be put back for the change to reach the report.
        report.insert(QStringLiteral("customKeys"), keys);
    });
}

void CrashReporter::log(const QString &line)
{
    update([&](QJsonObject &report) {
        QJsonArray lines = report.value(QStringLiteral("log")).toArray();
        lines.append(line);
        // Drops the oldest lines first; looping also shortens a file that already held more than
        // the limit.
        while (lines.size() > kMaxLogLines)
            lines.removeFirst();
        report.insert(QStringLiteral("log"), lines);
    });
}

QVariantMap CrashReporter::customValues()
{
    QMutexLocker lock(&reportMutex());
    return readReport(reportPath()).value(QStringLiteral("customKeys")).toObject().toVariantMap();
}

QStringList CrashReporter::logLines()
{
    QMutexLocker lock(&reportMutex());
    QStringList out;
    for (const QJsonValue &v : readReport(reportPath()).value(QStringLiteral("log")).toArray())
        out << v.toString();
    return out;
}

} // namespace qv
