#pragma once

#include "viewkit/ButtonStyle.h"

namespace qv {

// The red badge that offers an update: the label in white footnote text on a red
// fill with round ends, 2 points above and below, 4 beside; a long label wraps to at
// most 2 lines. It looks the same pressed.
class UpdateButtonStyle : public ButtonStyle {
public:
    static constexpr qreal cornerRadius = 20;
    static constexpr int maxLines = 2;

    QSize sizeHint(const QAbstractButton &button) const override;
    int heightForWidth(const QAbstractButton &button, int width) const override;
    void paint(QPainter &p, const QAbstractButton &button, bool pressed) const override;
};

} // namespace qv
