#pragma once

#include "viewkit/ButtonStyle.h"

#include <QColor>

namespace qv {

// A borderless text button: the label alone, in the given colour, dimmed while
// pressed. Its whole rectangle answers clicks.
class PlainButtonStyle : public ButtonStyle {
public:
    explicit PlainButtonStyle(const QColor &color) : color_(color) {}

    QSize sizeHint(const QAbstractButton &button) const override;
    void paint(QPainter &p, const QAbstractButton &button, bool pressed) const override;

    QColor color() const { return color_; }

private:
    QColor color_;
};

} // namespace qv
