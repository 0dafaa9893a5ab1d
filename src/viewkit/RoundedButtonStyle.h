#pragma once

#include "viewkit/ButtonStyle.h"

#include <QColor>

#include <optional>

namespace qv {

// A filled button with rounded corners: the label (black at 87 %) with 16 points
// beside and 8 above and below, in a frame of the given width and height where set.
// Not pressed: the fill with a 1-point gray outline at 20 %; pressed: the pressed fill
// and no outline.
class RoundedButtonStyle : public ButtonStyle {
public:
    static constexpr int horizontalPadding = 16;
    static constexpr int verticalPadding = 8;

    RoundedButtonStyle(qreal cornerRadius, const QColor &backgroundColor, const QColor &pressedBackgroundColor,
                       std::optional<int> width = std::nullopt, std::optional<int> height = std::nullopt);

    QSize sizeHint(const QAbstractButton &button) const override;
    void paint(QPainter &p, const QAbstractButton &button, bool pressed) const override;

    qreal cornerRadius() const { return cornerRadius_; }
    QColor backgroundColor() const { return background_; }
    QColor pressedBackgroundColor() const { return pressed_; }

private:
    qreal cornerRadius_;
    QColor background_;
    QColor pressed_;
    std::optional<int> width_;
    std::optional<int> height_;
};

} // namespace qv
