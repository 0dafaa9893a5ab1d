#include "quickmenu/CaretProbe.h"

#include "platform/Accessibility.h"
#include "quickmenu/CursorUtils.h"

#include <QTimer>

#include <array>

namespace qv {

CaretProbe::CaretProbe(Accessibility &accessibility, std::function<void(const QString &)> trace, QObject *parent)
    : QObject(parent)
    , a11y_(accessibility)
    , trace_(std::move(trace))
{
    thread_.setObjectName(QStringLiteral("quick-menu-caret"));
    worker_ = new QObject;
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
    Accessibility *a11y = &a11y_;
    QMetaObject::invokeMethod(worker_, [a11y] { a11y->trackFocus(); }, Qt::QueuedConnection);
}

CaretProbe::~CaretProbe()
{
    thread_.quit();
    thread_.wait();
}

void CaretProbe::applicationActivated(qint64 processId)
{
    if (processId <= 0)
        return;
    QMetaObject::invokeMethod(worker_, [this, processId] {
        // Following the focus may have failed at start-up, before the accessibility bus
        // was there; a later activation tries again.
        a11y_.trackFocus();
        rememberFocus(processId, ++activation_, 0);
    }, Qt::QueuedConnection);
}

void CaretProbe::rememberFocus(qint64 processId, quint64 activation, size_t attempt)
{
    // A toolkit may mark its element focused only a moment after its window became active.
    static constexpr std::array kDelaysMs{0, 250, 1000};
    if (activation != activation_ || a11y_.rememberFocus(processId) || attempt + 1 >= kDelaysMs.size())
        return;
    QTimer::singleShot(kDelaysMs[attempt + 1] - kDelaysMs[attempt], worker_,
                       [this, processId, activation, attempt] { rememberFocus(processId, activation, attempt + 1); });
}

std::shared_ptr<const std::atomic<bool>> CaretProbe::read(const Desktop &desktop, std::function<void(const Reading &)> done)
{
    Accessibility *a11y = &a11y_;
    auto trace = trace_;
    auto answered = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::invokeMethod(worker_, [this, a11y, trace, desktop, answered, done = std::move(done)] {
        CursorUtils cursor(*a11y);
        cursor.answered = [answered] { answered->store(true); };
        cursor.screenFrames = [screens = desktop.screens] { return screens; };
        cursor.devicePixelRatio = [dpr = desktop.devicePixelRatio] { return dpr; };
        cursor.frontmostProcess = desktop.frontmostProcess;
        cursor.trace = trace;
        Reading r;
        if (const auto p = cursor.getActiveInsertionPointPosition()) {
            r.insertionPoint = p->toPoint();
        } else if (const AccessibleElementPtr e = cursor.focusedElement()) {
            if (const auto q = cursor.elementAnchorPoint(*e)) {
                const auto frame = cursor.toScreen(e->frame());
                r.focusedElement = std::make_pair(q->toPoint(), frame ? frame->size().toSize() : QSize());
            }
        }
        // Back on the asking thread; this object outlives the probe's thread (its
        // destructor waits for it), and a queued call to a deleted object is dropped.
        QMetaObject::invokeMethod(this, [done, r] { done(r); }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
    return answered;
}

} // namespace qv
