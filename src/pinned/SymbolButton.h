#pragma once

#include <QAbstractButton>
#include <QColor>

namespace qv {

// A plain button whose label is one symbol drawn in one colour: no bezel, no fill but a
// rounded highlight of the hover colour while the pointer is over it (when asked for).
// The symbol can be scaled on each axis and turned about its centre. It acts on the
// first click into an inactive window. The button's tooltip is its help text.
class SymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SymbolButton(const QString &symbol, int symbolSize = 14, QWidget *parent = nullptr);

    void setSymbol(const QString &symbol);
    QString symbol() const { return symbol_; }
    // The symbol's colour; invalid: the palette's text colour.
    void setColor(const QColor &color);
    QColor color() const { return color_; }
    void setSymbolOpacity(qreal opacity);
    void setScale(qreal x, qreal y);
    void setRotation(qreal degrees);
    void setPadding(int horizontal, int vertical);
    void setHoverHighlight(bool on) { hoverHighlight_ = on; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString symbol_;
    int symbolSize_;
    QColor color_;
    qreal opacity_ = 1.0;
    qreal scaleX_ = 1.0;
    qreal scaleY_ = 1.0;
    qreal rotation_ = 0;
    int padX_ = 4;
    int padY_ = 4;
    bool hoverHighlight_ = true;
    bool hovered_ = false;
};

} // namespace qv
