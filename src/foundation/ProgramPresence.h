#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

class QObject;

namespace qv {

class Scheduler;

// Whether programs without a desktop entry are present (AppUtils::presentPrograms: on
// the PATH, or running), asked without the asking thread ever waiting: the running
// processes are read from the process folders on a worker of their own, one scan at a
// time, and a process whose memory is locked can hold that read indefinitely. The answer
// comes on the asker's thread once the scan is done or its deadline has passed,
// whichever is first, with what was found by then; a scan past its deadline is left to
// end on its worker, and the scans asked meanwhile wait behind it (each still answered
// at its own deadline).
//
//   presence.query(ids, this, [this](const QSet<QString> &present) { ... });
class ProgramPresence {
public:
    static constexpr std::chrono::milliseconds kDeadline{1000};

    // procRoot: where the process folders are; scheduler: the deadline's clock (none: the
    // GUI thread's event loop).
    explicit ProgramPresence(QString procRoot = QStringLiteral("/proc"), Scheduler *scheduler = nullptr);
    // The system's processes, for the life of the process.
    static ProgramPresence &shared();

    // Calls `done` once, on the GUI thread (where `context` lives) and never inside this
    // call, with the identifiers found present; not at all when `context` is gone by then.
    // The scheduler runs on the GUI thread.
    void query(const QStringList &bundleIds, QObject *context, std::function<void(const QSet<QString> &present)> done) const;

private:
    QString procRoot_;
    Scheduler *scheduler_;
};

} // namespace qv
