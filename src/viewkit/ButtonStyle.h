#pragma once

#include <QSize>

class QAbstractButton;
class QPainter;

namespace qv {

// How a StyledButton looks: its size for its label and how it is drawn, pressed or
// not.
class ButtonStyle {
public:
    virtual ~ButtonStyle() = default;
    virtual QSize sizeHint(const QAbstractButton &button) const = 0;
    // The height for a width, where the label wraps; -1 when it never does.
    virtual int heightForWidth(const QAbstractButton &, int) const { return -1; }
    virtual void paint(QPainter &p, const QAbstractButton &button, bool pressed) const = 0;
};

} // namespace qv
