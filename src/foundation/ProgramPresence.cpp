#include "foundation/ProgramPresence.h"

#include "foundation/Scheduler.h"
#include "foundation/WorkerPool.h"
#include "platform/AppUtils.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPointer>

#include <atomic>
#include <memory>

namespace qv {

namespace {

// One scan at a time: a scan held by a locked process keeps the one thread, and the
// scans behind it wait rather than pile up threads that may hang too.
QThreadPool *scans()
{
    static WorkerPool pool("program-presence", 1, WorkerShutdown::Jobs::reads);
    return pool.get();
}

// One query: what its scan has found so far (written on the worker), and whether it was
// answered. It is answered on the GUI thread only, where its context lives.
struct Query {
    QMutex mutex;
    QSet<QString> found;
    std::atomic<bool> answered{false};
    QPointer<QObject> context;
    std::function<void(const QSet<QString> &)> done;

    // GUI thread: the first call answers, later ones do nothing.
    void answer()
    {
        if (answered.exchange(true))
            return;
        QSet<QString> present;
        {
            QMutexLocker lock(&mutex);
            present = found;
        }
        if (context)
            done(present);
    }
};

} // namespace

ProgramPresence::ProgramPresence(QString procRoot, Scheduler *scheduler)
    : procRoot_(std::move(procRoot)), scheduler_(scheduler)
{
}

ProgramPresence &ProgramPresence::shared()
{
    static ProgramPresence presence;
    return presence;
}

void ProgramPresence::query(const QStringList &bundleIds, QObject *context,
                            std::function<void(const QSet<QString> &present)> done) const
{
    auto q = std::make_shared<Query>();
    q->context = context;
    q->done = std::move(done);
    Scheduler &clock = scheduler_ ? *scheduler_ : Scheduler::main();
    clock.schedule(kDeadline, [q] { q->answer(); });
    scans()->start([q, ids = bundleIds, root = procRoot_] {
        // Nobody waits for a scan answered at its deadline that has not begun.
        if (!q->answered) {
            AppUtils::presentPrograms(
                ids, root,
                [q](const QString &id) {
                    QMutexLocker lock(&q->mutex);
                    q->found.insert(id);
                },
                [q] { return q->answered.load(); });
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), [q] { q->answer(); }, Qt::QueuedConnection);
    });
}

} // namespace qv
