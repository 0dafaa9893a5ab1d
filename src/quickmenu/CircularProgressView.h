#pragma once

#include "foundation/Scheduler.h"

#include <QObject>
#include <QPainterPath>
#include <QRectF>

#include <chrono>

class QPainter;

namespace qv {

// A pie wedge that grows clockwise from 12 o'clock: progress 0 is a bare radius line,
// 1 a full disc.
class RadialProgress {
public:
    RadialProgress() = delete;
    static QPainterPath path(const QRectF &rect, double progress);
};

// The small download indicator of a card: it measures nothing. It stays hidden for the
// first 0.5 s (a fetch that ends sooner never shows it), then fades in over 0.2 s and
// advances every 0.05 s by 3 % of what is left, stopping at about 0.95. The ticks run
// only while it is shown. The card shows it at its row's end: the list that draws the
// cards keeps one per downloading card and the card calls paint() with its state.
class CircularProgressView : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kShowDelay{500};
    static constexpr std::chrono::milliseconds kFadeIn{200};
    static constexpr std::chrono::milliseconds kTick{50};
    static constexpr double kStop = 0.95;
    static constexpr double kStep = 0.03;
    static constexpr int kSize = 12;

    explicit CircularProgressView(Scheduler &scheduler = Scheduler::main(), QObject *parent = nullptr);
    ~CircularProgressView() override;

    // The indicator was placed: the delay starts (once).
    void start();
    // Off: the indicator appears at full strength when its delay is over, without the
    // fade (the user asked for no animations). It still advances: that shows time, not
    // a transition.
    void setFadeIn(bool on) { fadeIn_ = on; }
    bool isVisible() const { return visible_; }
    double progress() const { return progress_; }
    // 0 while hidden, rising to 1 over the fade-in.
    double opacity() const;

    // The indicator in `rect` (a 12 x 12 circle centred in it): a gray ring and the wedge.
    static void paint(QPainter &painter, const QRectF &rect, double progress, double opacity);

signals:
    void changed();

private:
    void tick();

    Scheduler &scheduler_;
    Scheduler::Handle timer_ = 0;
    bool started_ = false;
    bool visible_ = false;
    std::chrono::milliseconds visibleAt_{0};
    double progress_ = 0;
    bool fadeIn_ = true;
};

} // namespace qv
