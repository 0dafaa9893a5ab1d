#pragma once

#include <QString>

#include <functional>

namespace qv {

// The timing of each step of a copy-stack paste (hot-key pastes and the paste-all
// commands): one line per step with the milliseconds since the paste began, written to
// the standard output, the standard error and a log file. The lines carry step names,
// trace ids and application ids, never clipboard content.
//
// The file lives in the user's own state folder ($XDG_STATE_HOME/<bundle id>/, mode
// 0700), is opened for appending only, never through a symbolic link, created with mode
// 0600, and starts over (the previous file kept as "<name>.1") once it reaches kMaxBytes.
// A line that cannot be written is dropped; the paste goes on.
class PasteTimingLog {
public:
    static constexpr qint64 kMaxBytes = 1024 * 1024;
    static constexpr char kFileName[] = "quorvella-paste-timing.log";

    // The program's log file in AppPaths::state().
    static QString defaultPath();

    // path: the log file (its folder is made private when missing); empty: no file.
    explicit PasteTimingLog(QString path = defaultPath());

    // Seconds on a monotonic clock with sub-millisecond resolution: the start time of a
    // paste and the end of every step are taken from it.
    double now() const;
    // Replaces the clocks (tests): monotonic seconds, and the absolute time (seconds
    // since 2001-01-01 UTC) put in front of each line of the file.
    void setClocks(std::function<double()> monotonic, std::function<double()> absolute);
    // Off: no lines on the standard streams (the file still gets them). Tests.
    void setEchoToStandardStreams(bool on) { echo_ = on; }

    // "[CopyStackTiming] id=<id> +<ms>ms <message>"
    void logTiming(qint64 traceId, const QString &message, double startedAt);
    // "[CanPerformPasteTiming] +<ms>ms <message>"
    void logCanPerformPasteTiming(const QString &message, double startedAt);
    // Appends "<absolute time, 6 decimals> <line>\n" to the file.
    void logPasteTiming(const QString &line);

    QString path() const { return path_; }

    static QString timingLine(qint64 traceId, const QString &message, double elapsedSeconds);
    static QString canPerformPasteLine(const QString &message, double elapsedSeconds);

private:
    void emitLine(const QString &line);

    QString path_;
    std::function<double()> monotonic_;
    std::function<double()> absolute_;
    bool echo_ = true;
};

// Opens path for writing at its end: appending only, created with mode 0600 when
// missing, never through a symbolic link (O_NOFOLLOW), close-on-exec. The descriptor,
// or -1 with errno set.
int openFileHandleForWriting(const QString &path);

} // namespace qv
