#pragma once

#include "foundation/Scheduler.h"

#include <QFuture>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <chrono>
#include <memory>
#include <vector>

namespace qv {

// The first page of a PDF someone copied, drawn where it can be ended: each page in a
// process of its own (libexec/quorvella-pdf, which alone loads Poppler), killed at the
// page's deadline or as soon as nothing waits for the page. A document that draws one
// form a billion times, inflates to gigabytes or crashes Poppler costs that process,
// never one of the program's threads: the preview workers go on with other files, and no
// thread waits for a page (the processes are watched by the event loop).
//
// At most kMaxRunning processes run at once; further pages wait in the order asked for,
// and a page's deadline counts from its process's start.
//
//   whenFinished(renderer.render(bytes, QSize(128, 128), PdfPageRenderer::kThumbnailDeadline, view),
//                view, [](PdfPageRenderer::Result r) { ... r.image ... });
//
// GUI thread (or the thread of the scheduler's event loop) only.
class PdfPageRenderer : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kThumbnailDeadline{2000};
    static constexpr std::chrono::milliseconds kPreviewDeadline{10000};
    static constexpr int kMaxRunning = 3;

    enum class Outcome {
        page,     // drawn: `image` holds it
        noPage,   // no readable, unlocked PDF with a page (or the process failed)
        deadline, // the process was killed at the deadline
        dropped,  // nothing waited for it any more
    };
    struct Result {
        Outcome outcome = Outcome::noPage;
        QImage image;
    };

    // The one the program's previews share (on the GUI thread's event loop); never destroyed,
    // so no page is cut off by the exit handlers (the processes end with the program).
    static PdfPageRenderer &shared();
    // <prefix>/libexec/quorvella-pdf beside the running program.
    static QString defaultProgram();

    explicit PdfPageRenderer(Scheduler &scheduler, QString program = defaultProgram(), QObject *parent = nullptr);
    // Kills the processes still running.
    ~PdfPageRenderer() override;

    // Draws the first page of `document` fitted into `box` (pixels, at most
    // PdfPageFormat::kMaxSide a side). `waiter` is what waits for the page: when it is
    // destroyed, or drop(waiter) is called, the page is dropped (a waiting one never
    // starts, a running one's process is killed) and the future gives `dropped`.
    QFuture<Result> render(const QByteArray &document, QSize box, std::chrono::milliseconds deadline, const QObject *waiter);
    void drop(const QObject *waiter);

    int runningCount() const;
    int waitingCount() const;
    // The processes not yet ended (killed ones until the system has reaped them).
    std::vector<qint64> processIds() const;
    // Nothing runs, waits or is still being reaped.
    bool isIdle() const;

private:
    struct Job;
    void startWaiting();
    void start(const std::shared_ptr<Job> &job);
    void finish(const std::shared_ptr<Job> &job, Outcome outcome, QImage image = {});
    void reaped(const std::shared_ptr<Job> &job);

    Scheduler &scheduler_;
    QString program_;
    std::vector<std::shared_ptr<Job>> waiting_;
    std::vector<std::shared_ptr<Job>> running_;
    std::vector<std::shared_ptr<Job>> ending_; // killed, not yet reaped
    quint64 nextId_ = 1;
};

} // namespace qv
