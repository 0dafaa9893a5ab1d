#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QLinearGradient;

namespace qv {

// A settings page's icon: a 20 x 20 rounded tile (radius 4, a faint black shadow)
// filled with the page colour's gradient, the page's symbol white on it with 4
// points around.
class IconTile : public QWidget {
    Q_OBJECT
public:
    static constexpr int side = 20;
    static constexpr qreal cornerRadius = 4;
    static constexpr int padding = 4;

    IconTile(const QString &symbol, const QColor &color, QWidget *parent = nullptr);

    // The gradient derived from one colour: a little lighter at the top, the colour
    // itself at the bottom, over the given height.
    static QLinearGradient gradientFill(const QColor &color, qreal height);

    QSize sizeHint() const override { return {side, side}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString symbol_;
    QColor color_;
};

} // namespace qv
