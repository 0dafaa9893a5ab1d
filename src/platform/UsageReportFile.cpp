/*
 * Holds a report of timestamped lines and named values in memory and mirrors it to a JSON file.
 * The constructor loads what was saved before; after that each change rewrites the whole file.
 */
#include "platform/UsageReportFile.h"

#include "platform/AppPaths.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace qv {

UsageReportFile::UsageReportFile(const QString &path)
    : path_(path.isEmpty() ? AppPaths::state() + QStringLiteral("/usage-report.json") : path)
{
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly))
        return;
    // A damaged file starts a new report.
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    for (const QJsonValue &line : o.value(QStringLiteral("lines")).toArray())
        lines_ << line.toString();
    keys_ = o.value(QStringLiteral("keys")).toObject().toVariantMap();
}

void UsageReportFile::log(const QString &line)
{
    lines_ << QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) + QLatin1Char(' ') + line;
    // New lines go to the end, so the oldest are cut from the front; one line over the limit
    // removes just index 0.
    if (lines_.size() > kMaxLines)
        lines_.remove(0, lines_.size() - kMaxLines);
    write();
}

void UsageReportFile::setCustomValue(const QString &key, const QVariant &value)
{
    keys_.insert(key, value);
    write();
}

void UsageReportFile::write() const
{
    QJsonObject o;
    o.insert(QStringLiteral("lines"), QJsonArray::fromStringList(lines_));
    o.insert(QStringLiteral("keys"), QJsonObject::fromVariantMap(keys_));
    // QSaveFile writes to a temporary file that replaces the old report only at commit(), so an
    // interrupted write leaves the previous one whole.
    QSaveFile f(path_);
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(QJsonDocument(o).toJson());
    f.commit();
}

} // namespace qv
