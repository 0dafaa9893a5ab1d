#pragma once

#include <QWidget>

namespace qv {

// The translucent background material behind a window's content. The desktop offers
// no blur here: the material is a colour of the current palette at the material's
// opacity, which shows the desktop through only in a window with a translucent
// background under a compositing manager, and reads as a solid surface otherwise. It
// keeps its look while its window is inactive. Changing the material or blending mode
// repaints the same widget.
class VisualEffectView : public QWidget {
    Q_OBJECT
public:
    enum class Material { WindowBackground, UnderWindowBackground, Popover, Menu, Sidebar, HudWindow };
    Q_ENUM(Material)
    enum class BlendingMode { BehindWindow, WithinWindow };
    Q_ENUM(BlendingMode)

    explicit VisualEffectView(Material material = Material::WindowBackground,
                              BlendingMode blendingMode = BlendingMode::BehindWindow, QWidget *parent = nullptr);

    Material material() const { return material_; }
    BlendingMode blendingMode() const { return blendingMode_; }
    void setMaterial(Material material);
    void setBlendingMode(BlendingMode mode);

    // The colour painted for the current palette.
    QColor fillColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Material material_;
    BlendingMode blendingMode_;
};

} // namespace qv
