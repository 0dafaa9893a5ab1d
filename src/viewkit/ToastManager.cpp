#include "viewkit/ToastManager.h"

#include <QCoreApplication>
#include <QPointer>

#include <cmath>

namespace qv {

// One hide timer: its scheduled step, which moves from the wait for the duration to
// the 0.3 s wait before config is cleared.
struct ToastManager::HideTimer {
    Scheduler::Handle step = 0;
};

namespace {
std::chrono::milliseconds durationOf(const ToastConfig &config)
{
    // A negative or non-finite duration hides the toast right away.
    if (!std::isfinite(config.duration) || config.duration <= 0)
        return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(qint64(config.duration * 1000.0));
}
} // namespace

ToastManager::ToastManager(Scheduler &scheduler, QObject *parent) : QObject(parent), scheduler_(scheduler) {}

ToastManager::~ToastManager()
{
    cancelHideTimer();
}

ToastManager &ToastManager::shared()
{
    static QPointer<ToastManager> instance;
    if (!instance)
        instance = new ToastManager(Scheduler::main(), QCoreApplication::instance());
    return *instance;
}

ToastManager &ToastManager::environmentDefault()
{
    static QPointer<ToastManager> instance;
    if (!instance)
        instance = new ToastManager(Scheduler::main(), QCoreApplication::instance());
    return *instance;
}

void ToastManager::setPresenting(bool on)
{
    if (presenting_ == on)
        return;
    presenting_ = on;
    emit isPresentingChanged(on);
}

void ToastManager::setConfig(const std::optional<ToastConfig> &config)
{
    if (config_ == config)
        return;
    config_ = config;
    emit configChanged();
}

void ToastManager::cancelHideTimer()
{
    if (hideTask_)
        scheduler_.cancel(hideTask_->step);
    hideTask_.reset();
}

std::shared_ptr<ToastManager::HideTimer> ToastManager::startHideTimer(const ToastConfig &config)
{
    auto timer = std::make_shared<HideTimer>();
    QPointer<ToastManager> self(this);
    Scheduler &scheduler = scheduler_;
    timer->step = scheduler.schedule(durationOf(config), [self, timer, &scheduler] {
        if (!self)
            return;
        self->setPresenting(false);
        timer->step = scheduler.schedule(hideDelay, [self] {
            if (self)
                self->setConfig(std::nullopt);
        });
    });
    return timer;
}

void ToastManager::show(const ToastConfig &config)
{
    cancelHideTimer();
    if (presenting_) {
        setPresenting(false);
        // Not kept: nothing cancels the delayed present but the manager's end.
        QPointer<ToastManager> self(this);
        scheduler_.schedule(hideDelay, [self, config] {
            if (self)
                self->present(config);
        });
        return;
    }
    present(config);
}

void ToastManager::replace(const ToastConfig &config)
{
    cancelHideTimer();
    setConfig(config);
    setPresenting(true);
    hideTask_ = startHideTimer(config);
}

void ToastManager::present(const ToastConfig &config)
{
    setConfig(config);
    setPresenting(true);
    // An earlier timer is not cancelled here; show and replace cancel it first.
    hideTask_ = startHideTimer(config);
}

} // namespace qv
