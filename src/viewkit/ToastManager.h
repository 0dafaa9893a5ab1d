#pragma once

#include "foundation/Scheduler.h"
#include "viewkit/ToastConfig.h"

#include <QObject>

#include <memory>
#include <optional>

namespace qv {

// Decides which toast is shown and for how long. A toast host shows the manager's
// config while isPresenting is true. Timing runs on the scheduler:
//  - present: config set, isPresenting true, and a hide timer: after the duration
//    isPresenting turns false, and 0.3 s later config is cleared;
//  - show: hides the toast on screen first (0.3 s) and then presents the new one;
//  - replace: changes the toast on screen in place, with a fresh timer.
// A destroyed manager cancels its pending hide timer.
class ToastManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPresenting READ isPresenting WRITE setPresenting NOTIFY isPresentingChanged)
public:
    static constexpr std::chrono::milliseconds hideDelay{300};

    explicit ToastManager(Scheduler &scheduler = Scheduler::main(), QObject *parent = nullptr);
    ~ToastManager() override;

    bool isPresenting() const { return presenting_; }
    // The presenter's write: it hides the toast after its display time or on a tap.
    void setPresenting(bool on);
    const std::optional<ToastConfig> &config() const { return config_; }

    virtual void show(const ToastConfig &config);
    virtual void replace(const ToastConfig &config);
    virtual void present(const ToastConfig &config);

    // The manager of toastHost() when it is given none.
    static ToastManager &shared();
    // What a widget outside any toast host finds; showing on it displays nothing.
    static ToastManager &environmentDefault();

signals:
    void isPresentingChanged(bool presenting);
    void configChanged();

private:
    struct HideTimer;
    void setConfig(const std::optional<ToastConfig> &config);
    void cancelHideTimer();
    std::shared_ptr<HideTimer> startHideTimer(const ToastConfig &config);

    Scheduler &scheduler_;
    bool presenting_ = false;
    std::optional<ToastConfig> config_;
    std::shared_ptr<HideTimer> hideTask_;
};

} // namespace qv
