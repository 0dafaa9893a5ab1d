#include "foundation/Scheduler.h"

#include <QCoreApplication>
#include <QTimer>

namespace qv {

Scheduler &Scheduler::main()
{
    static EventLoopScheduler s;
    return s;
}

std::chrono::milliseconds EventLoopScheduler::now() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

void EventLoopScheduler::post(std::chrono::milliseconds delay, std::function<void()> f)
{
    QObject *context = context_ ? context_.data() : QCoreApplication::instance();
    if (!context)
        return;
    QTimer::singleShot(delay, Qt::PreciseTimer, context, std::move(f));
}

} // namespace qv
