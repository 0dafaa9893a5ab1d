#pragma once

#include <QString>
#include <QVariant>

#include <functional>

namespace qv {

// Where the quick menu reports slow opens and slow loads: the crash and usage report
// (a local file; nothing is sent anywhere). The shell fills both calls in; without them
// nothing is reported. Lines and values carry timings, counts and fixed names only.
struct UsageReport {
    std::function<void(const QString &line)> log;
    std::function<void(const QString &key, const QVariant &value)> setCustomValue;

    void logLine(const QString &line) const
    {
        if (log)
            log(line);
    }
    void set(const QString &key, const QVariant &value) const
    {
        if (setCustomValue)
            setCustomValue(key, value);
    }
};

} // namespace qv
