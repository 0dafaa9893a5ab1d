#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace qv {

// The crash and usage report: a local file under the state folder holding the last
// report lines and the custom keys the program set, kept across runs. Nothing is sent
// anywhere. Callers put timings, counts and fixed names here, never copied content.
// Rarely written (slow opens and loads), so each call writes the file at once.
class UsageReportFile {
public:
    // The lines kept; older ones drop off.
    static constexpr int kMaxLines = 200;

    // The file at `path`; empty: usage-report.json in the state folder.
    explicit UsageReportFile(const QString &path = {});

    void log(const QString &line);
    void setCustomValue(const QString &key, const QVariant &value);

    const QString &path() const { return path_; }
    const QStringList &lines() const { return lines_; }
    const QVariantMap &customValues() const { return keys_; }

private:
    void write() const;

    QString path_;
    QStringList lines_;
    QVariantMap keys_;
};

} // namespace qv
