/*
 * Fills the widget with one flat, partly transparent colour, worked out at each paint from the
 * material, the blending mode and the current palette. The setters only store a value and schedule
 * a repaint, so no derived colour is kept that could go stale.
 */
#include "viewkit/VisualEffectView.h"

#include <QPainter>

namespace qv {

VisualEffectView::VisualEffectView(Material material, BlendingMode blendingMode, QWidget *parent)
    : QWidget(parent)
    , material_(material)
    , blendingMode_(blendingMode)
{
    // Keeps Qt from laying an opaque background under the fill, which would leave nothing for its
    // alpha to show through.
    setAttribute(Qt::WA_TranslucentBackground);
}

void VisualEffectView::setMaterial(Material material)
{
    // An unchanged value returns early and costs no repaint.
    if (material_ == material)
        return;
    material_ = material;
    update();
}

void VisualEffectView::setBlendingMode(BlendingMode mode)
{
    if (blendingMode_ == mode)
        return;
    blendingMode_ = mode;
    update();
}

QColor VisualEffectView::fillColor() const
{
    const QPalette &p = palette();
    QColor c;
    double opacity = 0.9;
    switch (material_) {
    case Material::WindowBackground: c = p.color(QPalette::Active, QPalette::Window); opacity = 1.0; break;
    case Material::UnderWindowBackground: c = p.color(QPalette::Active, QPalette::Window).darker(106); break;
    case Material::Popover: c = p.color(QPalette::Active, QPalette::Base); break;
    case Material::Menu: c = p.color(QPalette::Active, QPalette::Window); opacity = 0.94; break;
    case Material::Sidebar: c = p.color(QPalette::Active, QPalette::AlternateBase); opacity = 0.85; break;
    case Material::HudWindow: c = QColor(0x20, 0x20, 0x22); opacity = 0.85; break;
    }
    // Within a window the material lies over the window's own content, which shows
    // through more.
    if (blendingMode_ == BlendingMode::WithinWindow)
        opacity *= 0.8;
    // A popover is painted at 0.9 behind the window and at 0.9 * 0.8 = 0.72 within it. The window
    // background is opaque only behind the window, since within it 1.0 becomes 0.8.
    c.setAlphaF(float(opacity));
    return c;
}

void VisualEffectView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), fillColor());
}

} // namespace qv
