#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

namespace qv {

// Picks one of a list of colours: round swatches of the given diameter in a grid of
// 6 columns, each 20 points wide (whatever the diameter), 8 points apart, with 12
// points between rows, centred. The selected colour carries a white dot. A click on
// a swatch selects its colour (clicking the selected one selects it again).
class ColorView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor selection READ selection WRITE setSelection NOTIFY selectionChanged)
public:
    static constexpr int columns = 6;
    static constexpr int columnWidth = 20;
    static constexpr int columnSpacing = 8;
    static constexpr int rowSpacing = 12;
    static constexpr int dotSize = 8;

    ColorView(const QList<QColor> &colors, int size, QWidget *parent = nullptr);

    QList<QColor> colors() const { return colors_; }
    void setColors(const QList<QColor> &colors);
    QColor selection() const { return selection_; }
    void setSelection(const QColor &color);

    int rowCount() const;
    // Where a swatch is drawn.
    QRect swatchRect(int index) const;
    // The swatch that carries the dot, or -1.
    int selectedIndex() const;

    QSize sizeHint() const override;

signals:
    // Sent for every click, also on the swatch already selected.
    void selectionChanged(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QRect cellRect(int index) const;

    QList<QColor> colors_;
    int size_;
    QColor selection_;
};

} // namespace qv
