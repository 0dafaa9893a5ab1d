#pragma once

#include "foundation/Scheduler.h"
#include "viewkit/Fade.h"

#include <QColor>
#include <QWidget>

#include <optional>

namespace qv {

// Which colour a hovered view is filled with.
class HoveredStyle {
public:
    enum class Kind { custom, normal, accent };

    static HoveredStyle normal() { return HoveredStyle(Kind::normal, {}); }
    static HoveredStyle accent() { return HoveredStyle(Kind::accent, {}); }
    static HoveredStyle custom(const QColor &color) { return HoveredStyle(Kind::custom, color); }

    Kind kind() const { return kind_; }
    QColor color() const { return color_; }
    // The fill for a widget: the environment's hover colour (normal), its accent
    // (accent) or the style's own colour (custom).
    QColor fill(const QWidget *w) const;

    bool operator==(const HoveredStyle &o) const
    {
        return kind_ == o.kind_ && (kind_ != Kind::custom || color_ == o.color_);
    }

private:
    HoveredStyle(Kind kind, const QColor &color) : kind_(kind), color_(color) {}
    Kind kind_;
    QColor color_;
};

// Holds one content widget and highlights it while the pointer is over it: a rounded
// fill in the style's colour behind the content and the content in white. With
// animate the change eases in and out over 0.1 s (on the scheduler's clock), else it
// is immediate. Not hovered, the content keeps the foreground of the environment
// around the effect. The effect sets the foreground it shows as the environment's
// foreground for its content, so nested effects follow.
class HoveredEffect : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool hovered READ isHovered NOTIFY hoveredChanged)
public:
    static constexpr std::chrono::milliseconds fadeDuration{100};

    explicit HoveredEffect(QWidget *content, std::optional<HoveredStyle> style = std::nullopt, qreal cornerRadius = 6,
                           bool animate = true, Scheduler &scheduler = Scheduler::main(), QWidget *parent = nullptr);

    QWidget *content() const { return content_; }
    bool isHovered() const { return hovered_; }
    // How far the highlight is shown now, 0...1.
    double highlight() const { return fade_.value(); }
    QColor highlightColor() const;
    // What the content is drawn in now.
    QColor foreground() const;

    // The foreground between the resting colour and white for a highlight of t.
    static QColor blend(const QColor &rest, double t);
    // The effect on a row that a list paints itself (no widget per row): paints the
    // highlight in fill at t (0...1) behind rect and returns what the row's content is
    // drawn in, given the foreground around it.
    static QColor paintRow(QPainter &p, const QRectF &rect, const QColor &fill, qreal cornerRadius, double t,
                           const QColor &rest);

signals:
    void hoveredChanged(bool hovered);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    bool event(QEvent *event) override;

private:
    void setHovered(bool on);
    // Ends a hover whose widget is no longer under the pointer.
    void endHoverLeftBehind();
    void refresh();

    QWidget *content_;
    HoveredStyle style_;
    qreal cornerRadius_;
    bool animate_;
    bool hovered_ = false;
    Fade fade_;
};

} // namespace qv
