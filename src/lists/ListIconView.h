#pragma once

#include <QColor>
#include <QWidget>

namespace qv {

// A list's icon on its colour: a circle 36 points across filled with the colour at
// 30 %, and over it the icon: an emoji as text, or a symbol by its design name
// ("star.fill"). A click is reported.
class ListIconView : public QWidget {
    Q_OBJECT
public:
    static constexpr int diameter = 36;

    explicit ListIconView(QWidget *parent = nullptr);

    void setIcon(const QString &icon);
    QString icon() const { return icon_; }
    void setColor(const QColor &color);
    QColor color() const { return color_; }
    // Whether the icon text names a symbol rather than an emoji.
    static bool isSymbol(const QString &icon);

    QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString icon_;
    QColor color_;
};

} // namespace qv
