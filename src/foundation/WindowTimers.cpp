/*
 * Keeps a window on the main screen with a task that posts itself again every 100 ms, and works
 * out where a frame goes when it changes screens. Each run goes from tick through mainScreen to
 * moveToScreen, which takes the position from movedTopLeft. A marker object under the window
 * carries the flag that stops its chain of runs. The screen provider is shared by the whole
 * process and guarded by a mutex.
 */
#include "foundation/WindowTimers.h"

#include "foundation/AULog.h"

#include <QPointer>
#include <QCursor>
#include <QGuiApplication>
#include <QMutex>
#include <QScreen>
#include <QWindow>

#include <memory>

namespace qv {

namespace {

const char kTimerObjectName[] = "qv-screen-follow-timer";

// Lives as a child of its window: it goes with the window, and the window has one
// slot for it (found by object name).
class RepeatingCheck : public QObject {
public:
    explicit RepeatingCheck(QWindow *window) : QObject(window) { setObjectName(QLatin1String(kTimerObjectName)); }
    std::shared_ptr<bool> active = std::make_shared<bool>(true);
};

void scheduleTick(QPointer<QWindow> window, std::shared_ptr<bool> active, Scheduler &scheduler)
{
    scheduler.post(std::chrono::milliseconds(100), [window, active, &scheduler] {
        // The flag ends a chain whose window lives on but whose check was switched off or
        // replaced; without it, a run already posted would carry on beside the new chain. The
        // QPointer covers a window destroyed in between.
        if (!*active || !window)
            return;
        WindowTimers::tick(window);
        scheduleTick(window, active, scheduler);
    });
}

QMutex gScreenProviderMutex;
WindowTimers::MainScreenProvider &screenProvider()
{
    static WindowTimers::MainScreenProvider p;
    return p;
}

} // namespace

void WindowTimers::scheduleRepeatingTimer(QWindow *window, bool enabled, Scheduler &scheduler)
{
    if (!window)
        return;
    if (auto *old = window->findChild<RepeatingCheck *>(QLatin1String(kTimerObjectName), Qt::FindDirectChildrenOnly)) {
        *old->active = false;
        delete old;
    }
    if (!enabled)
        return;
    auto *check = new RepeatingCheck(window); // owned by the window
    scheduleTick(window, check->active, scheduler);
}

bool WindowTimers::hasRepeatingTimer(const QWindow *window)
{
    return window && window->findChildren<QObject *>(QLatin1String(kTimerObjectName), Qt::FindDirectChildrenOnly).size() == 1;
}

void WindowTimers::setMainScreenProvider(MainScreenProvider p)
{
    QMutexLocker lock(&gScreenProviderMutex);
    screenProvider() = std::move(p);
}

QScreen *WindowTimers::mainScreen()
{
    MainScreenProvider p;
    {
        QMutexLocker lock(&gScreenProviderMutex);
        // The provider is copied under the lock and called after its release, so one that itself
        // calls setMainScreenProvider does not deadlock on this non-recursive mutex.
        p = screenProvider();
    }
    if (p)
        return p();
    return QGuiApplication::screenAt(QCursor::pos());
}

QScreen *WindowTimers::screenHolding(const QRect &frame)
{
    if (QScreen *s = QGuiApplication::screenAt(frame.center()))
        return s;
    QScreen *best = nullptr;
    qint64 bestArea = 0;
    for (QScreen *s : QGuiApplication::screens()) {
        const QRect common = s->geometry().intersected(frame);
        const qint64 area = qint64(common.width()) * common.height();
        if (!common.isEmpty() && area > bestArea) {
            best = s;
            bestArea = area;
        }
    }
    return best;
}

void WindowTimers::tick(QWindow *window)
{
    if (!window || !window->isVisible())
        return;
    QScreen *main = mainScreen();
    if (!main || window->screen() == main)
        return;
    moveToScreen(window, main);
}

QPointF WindowTimers::movedTopLeft(const QRectF &w, const QRectF &currentFrame, const QRectF &currentVisible,
                                   const QRectF &targetFrame, const QRectF &targetVisible)
{
    // Heights from the bottom of the whole screen to the top of its usable area.
    const double hc = currentFrame.bottom() - currentVisible.top();
    const double ht = targetFrame.bottom() - targetVisible.top();
    // With hc 960, ht 480 and usable tops at 40 and 20, a window top at 280 gives 240 / 960 * 480
    // + 20 = 140.
    const double top = targetVisible.top() + (hc > 0 ? (w.top() - currentVisible.top()) / hc * ht : 0.0);

    const double cw = currentVisible.width();
    const double left = cw > 0 ? targetVisible.width() * (w.left() - currentVisible.left()) / cw : 0.0;
    const double right = cw > 0 ? targetVisible.width() * (currentVisible.right() - w.right()) / cw : 0.0;
    // The smaller scaled gap decides the side. Going from a usable width of 1000 to 2000, both
    // starting at 0, a 300 wide window at 600 has gaps of 1200 and 200 after scaling, so x is 2000
    // - 300 - 200 = 1500.
    const double x = right > left ? targetVisible.left() + left : targetVisible.right() - w.width() - right;
    return {x, top};
}

void WindowTimers::moveToScreen(QWindow *window, QScreen *target)
{
    if (!window || !target)
        return;
    QScreen *current = window->screen();
    if (!current)
        return;
    const QPointF p = movedTopLeft(window->frameGeometry(), current->geometry(), current->availableGeometry(),
                                   target->geometry(), target->availableGeometry());
    AULOG(info, "move to", p.x(), p.y());
    window->setFramePosition(p.toPoint());
}

} // namespace qv
