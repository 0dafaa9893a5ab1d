/*
 * Draws PDF pages in child processes and hands each result back through a future. render() queues
 * a job in waiting_, and startWaiting() moves it to running_ when a slot is free and launches its
 * process. Process signals, the deadline timer, drop() and the waiter's destruction all lead to
 * finish(), which settles the promise and, if the process still lives, kills it and parks the job
 * in ending_. reaped() then lets go of the ended process. The lists have no lock, so calls and
 * callbacks must share one thread.
 */
#include "preview/PdfPageRenderer.h"

#include "preview/PdfPageFormat.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QPromise>

#include <algorithm>

namespace qv {

// The lists hold the owning references, while signal and timer callbacks hold weak ones and do
// nothing once the job is gone. `ended` means the promise is settled, which can be true while the
// process is still dying.
struct PdfPageRenderer::Job {
    quint64 id = 0;
    QByteArray document;
    QSize box;
    std::chrono::milliseconds deadline{0};
    QPointer<const QObject> waiter;
    QMetaObject::Connection waiterGone;
    QPromise<Result> promise;
    // No Qt parent: the job owns its process, and hands it to the event loop for deletion
    // once the process has ended.
    std::unique_ptr<QProcess> process;
    QByteArray out;
    bool overflow = false;
    bool ended = false;
    Scheduler::Handle timer = 0;
};

namespace {

// A job that is not in the list leaves it unchanged, so finish() can try both lists without asking
// which one holds the job.
template <typename Jobs, typename Job>
void remove(Jobs &jobs, const Job &job)
{
    jobs.erase(std::remove(jobs.begin(), jobs.end(), job), jobs.end());
}

// Deleted on a later turn: never inside one of its own signals.
void dispose(std::unique_ptr<QProcess> process)
{
    if (process)
        process.release()->deleteLater();
}

} // namespace

PdfPageRenderer &PdfPageRenderer::shared()
{
    static PdfPageRenderer *instance = new PdfPageRenderer(Scheduler::main());
    return *instance;
}

QString PdfPageRenderer::defaultProgram()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../libexec/quorvella-pdf"));
}

PdfPageRenderer::PdfPageRenderer(Scheduler &scheduler, QString program, QObject *parent)
    : QObject(parent), scheduler_(scheduler), program_(std::move(program))
{
}

PdfPageRenderer::~PdfPageRenderer()
{
    for (auto *jobs : {&waiting_, &running_, &ending_}) {
        for (const auto &job : *jobs) {
            scheduler_.cancel(job->timer);
            QObject::disconnect(job->waiterGone);
            if (job->process) {
                // waitForFinished() can emit finished() from inside this loop. Without the
                // disconnect, that handler would change the lists while they are being walked.
                job->process->disconnect(this);
                job->process->kill();
                job->process->waitForFinished(1000);
            }
            // Jobs in ending_ gave their result when they were killed; a promise must not be
            // finished twice.
            if (!job->ended) {
                job->promise.addResult(Result{Outcome::dropped, {}});
                job->promise.finish();
            }
        }
    }
}

QFuture<PdfPageRenderer::Result> PdfPageRenderer::render(const QByteArray &document, QSize box,
                                                         std::chrono::milliseconds deadline, const QObject *waiter)
{
    auto job = std::make_shared<Job>();
    job->id = nextId_++;
    job->document = document;
    job->box = box.boundedTo(QSize(PdfPageFormat::kMaxSide, PdfPageFormat::kMaxSide));
    job->deadline = deadline;
    job->waiter = waiter;
    job->promise.start();
    QFuture<Result> future = job->promise.future();
    // These jobs enter no list, so the caller gets a future that is already finished. A missing
    // waiter is tested first and gives `dropped` even when the document is empty as well.
    if (!waiter || job->box.isEmpty() || document.isEmpty() || document.size() > PdfPageFormat::kMaxDocumentBytes) {
        finish(job, !waiter ? Outcome::dropped : Outcome::noPage);
        return future;
    }
    std::weak_ptr<Job> weak = job;
    job->waiterGone = connect(waiter, &QObject::destroyed, this, [this, weak] {
        if (const auto j = weak.lock())
            finish(j, Outcome::dropped);
    });
    // Queued before startWaiting() runs, so with a free slot the process starts within this call.
    // With three jobs running, a fourth stays here until one of them finishes.
    waiting_.push_back(job);
    startWaiting();
    return future;
}

void PdfPageRenderer::drop(const QObject *waiter)
{
    // Collected first because finish() erases from the lists and may start other jobs. waiting_
    // comes first, so this waiter's queued jobs are gone before a running one frees a slot they
    // would otherwise take.
    std::vector<std::shared_ptr<Job>> mine;
    for (auto *jobs : {&waiting_, &running_})
        for (const auto &job : *jobs)
            if (job->waiter == waiter)
                mine.push_back(job);
    for (const auto &job : mine)
        finish(job, Outcome::dropped);
}

// Jobs in ending_ are not counted: a killed process gives up its slot at once, before the system
// has reaped it.
int PdfPageRenderer::runningCount() const { return int(running_.size()); }
int PdfPageRenderer::waitingCount() const { return int(waiting_.size()); }
bool PdfPageRenderer::isIdle() const { return waiting_.empty() && running_.empty() && ending_.empty(); }

std::vector<qint64> PdfPageRenderer::processIds() const
{
    std::vector<qint64> ids;
    for (const auto *jobs : {&running_, &ending_})
        for (const auto &job : *jobs)
            if (job->process && job->process->processId() > 0)
                ids.push_back(job->process->processId());
    return ids;
}

void PdfPageRenderer::startWaiting()
{
    while (int(running_.size()) < kMaxRunning && !waiting_.empty()) {
        // A copy, not a reference: it keeps the job alive across the erase and through start(),
        // which may finish the job straight away. The job joins running_ first, so that finish()
        // sees that it held a slot.
        const std::shared_ptr<Job> job = waiting_.front();
        waiting_.erase(waiting_.begin());
        running_.push_back(job);
        start(job);
    }
}

void PdfPageRenderer::start(const std::shared_ptr<Job> &job)
{
    job->process = std::make_unique<QProcess>();
    QProcess *p = job->process.get();
    p->setProgram(program_);
    p->setArguments({QString::number(job->box.width()), QString::number(job->box.height()),
                     QString::number(QCoreApplication::applicationPid())});
    // Poppler's complaints about a broken document are no news for the user.
    p->setStandardErrorFile(QProcess::nullDevice());
    // The job owns the process, and the process's connections own these callbacks. A strong
    // pointer in them would be a cycle that keeps the job alive.
    std::weak_ptr<Job> weak = job;
    // The header plus four bytes a pixel: a 128 x 128 box allows 65536 bytes after the header. The
    // product is taken in 64 bits so that it cannot overflow an int.
    const qint64 cap = PdfPageFormat::kHeaderBytes + qint64(job->box.width()) * job->box.height() * 4;
    connect(p, &QProcess::readyReadStandardOutput, this, [weak, p, cap] {
        const auto j = weak.lock();
        if (!j || j->overflow)
            return;
        j->out += p->readAllStandardOutput();
        if (j->out.size() > cap) {
            // More than any page of the box: not a page. Its end is reported by finished().
            j->overflow = true;
            j->out.clear();
            p->kill();
        }
    });
    connect(p, &QProcess::finished, this, [this, weak, p](int exitCode, QProcess::ExitStatus status) {
        const auto j = weak.lock();
        if (!j)
            return;
        // The result was given when the process was killed, so only the process is left to clean
        // up.
        if (j->ended) {
            reaped(j);
            return;
        }
        // Takes what arrived after the last readyRead signal, so the end of the image is not lost.
        if (!j->overflow)
            j->out += p->readAllStandardOutput();
        QImage page;
        if (!j->overflow && status == QProcess::NormalExit && exitCode == 0)
            page = PdfPageFormat::page(j->out, j->box);
        const Outcome outcome = page.isNull() ? Outcome::noPage : Outcome::page;
        // The process is already NotRunning here, so finish() does not put the job in ending_, and
        // reaped() can follow directly.
        finish(j, outcome, std::move(page));
        reaped(j);
    });
    connect(p, &QProcess::errorOccurred, this, [this, weak, p](QProcess::ProcessError error) {
        const auto j = weak.lock();
        // Other errors, such as a crash, are followed by finished(), which handles them. A failed
        // start has no finished(), so the job must be ended here.
        if (!j || error != QProcess::FailedToStart)
            return;
        qWarning().noquote() << "PDF pages cannot be shown:" << QDir::toNativeSeparators(p->program()) << "did not start";
        finish(j, Outcome::noPage);
        reaped(j);
    });
    p->start(QIODevice::ReadWrite | QIODevice::Unbuffered);
    // `p` is still valid even if the job ended during start(), because dispose() deletes it only
    // on a later turn of the event loop.
    if (p->state() == QProcess::NotRunning)
        return; // errorOccurred has ended the job
    p->write(job->document);
    // Closes once the written bytes have gone out, which gives the process the end of its input.
    // QProcess keeps what is still to be sent, so the job's copy can go.
    p->closeWriteChannel();
    job->document.clear();
    job->timer = scheduler_.schedule(job->deadline, [this, weak] {
        const auto j = weak.lock();
        if (!j || j->ended)
            return;
        qWarning().noquote() << "a PDF page was stopped at its deadline of" << j->deadline.count() << "ms";
        finish(j, Outcome::deadline);
    });
}

// The first outcome wins and later calls return at once. `job` must not refer to an element of the
// lists, since removing it there would change the reference; callers pass a copy of their own.
void PdfPageRenderer::finish(const std::shared_ptr<Job> &job, Outcome outcome, QImage image)
{
    if (job->ended)
        return;
    job->ended = true;
    scheduler_.cancel(job->timer);
    QObject::disconnect(job->waiterGone);
    // Must be read before the removal below, which wipes out the answer.
    const bool wasRunning = std::find(running_.begin(), running_.end(), job) != running_.end();
    remove(waiting_, job);
    remove(running_, job);
    job->document.clear();
    job->out.clear();
    if (job->process && job->process->state() != QProcess::NotRunning) {
        // Killed now; the system reaps it a moment later (finished() then disposes of it).
        job->process->kill();
        // Keeps the job, and with it the process object, alive until finished() arrives; the
        // callbacks hold only weak pointers.
        ending_.push_back(job);
    }
    // Published after the lists are up to date, so code that runs on the result and calls back
    // into the renderer finds them consistent.
    job->promise.addResult(Result{outcome, std::move(image)});
    job->promise.finish();
    if (wasRunning)
        startWaiting();
}

// Runs inside a signal of the process itself, hence the disconnect and the delayed deletion. A job
// that was not killed is not in ending_, and the removal then does nothing.
void PdfPageRenderer::reaped(const std::shared_ptr<Job> &job)
{
    remove(ending_, job);
    if (job->process)
        job->process->disconnect(this);
    dispose(std::move(job->process));
}

} // namespace qv
