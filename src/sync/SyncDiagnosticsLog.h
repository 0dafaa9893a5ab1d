#pragma once

#include <QString>

#include <memory>

namespace qv {

class SerialQueue;

// The file the sync diagnostics lines go to while they are on: sync-observer.log in the
// user's own Diagnostics folder under the cache folder (mode 0700), created with mode 0600,
// never through a symbolic link, appended to one line at a time on the writing queue
// "com.brisvane.quorvella.sync-diagnostics". When it would grow past the cap it is moved to
// sync-observer.log.1 (replacing the older one) and started again. A failed write is told
// once on the standard error stream and the line is dropped.
class SyncDiagnosticsLog {
public:
    static constexpr const char kFileName[] = "sync-observer.log";
    static constexpr qint64 kDefaultCap = 4 * 1024 * 1024;

    explicit SyncDiagnosticsLog(QString folder, qint64 cap = kDefaultCap);
    ~SyncDiagnosticsLog();

    // <cache folder>/Diagnostics
    static QString defaultFolder();

    // Queues one finished line (without its line feed).
    void append(const QString &line);
    // Waits until every queued line is written (tests, shutdown).
    void flush();
    QString filePath() const;

    // Sends SyncDiagnostics' lines here for as long as this object lives.
    void install();

private:
    void write(const QByteArray &line);

    QString folder_;
    qint64 cap_;
    std::unique_ptr<SerialQueue> queue_;
    bool installed_ = false;
    bool reportedFailure_ = false;
};

} // namespace qv
