#include "foundation/ProgramPresence.h"

#include "foundation/Scheduler.h"
#include "foundation/WorkerPool.h"
#include "platform/AppUtils.h"

#include <QMutex>
#include <QPointer>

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

// One query: what its scan has found so far, and whether it was answered.
struct Query {
    QMutex mutex;
    QSet<QString> found;
    bool answered = false;
    QPointer<QObject> context;
    std::function<void(const QSet<QString> &)> done;

    // The first call answers (on the context's thread); later ones do nothing.
    void answer()
    {
        QMutexLocker lock(&mutex);
        if (answered)
            return;
        answered = true;
        if (!context)
            return;
        QMetaObject::invokeMethod(
            context.data(),
            [context = context, done = std::move(done), found = found] {
                if (context)
                    done(found);
            },
            Qt::QueuedConnection);
    }
    bool isAnswered()
    {
        QMutexLocker lock(&mutex);
        return answered;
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
        if (!q->isAnswered()) {
            AppUtils::presentPrograms(
                ids, root,
                [q](const QString &id) {
                    QMutexLocker lock(&q->mutex);
                    q->found.insert(id);
                },
                [q] { return q->isAnswered(); });
        }
        q->answer();
    });
}

} // namespace qv
