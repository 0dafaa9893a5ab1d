#pragma once

#include <QWidget>

class QLabel;

namespace qv {

class PlainLabel;

// A keyboard hint: a PlainLabel with the localised text, then, 4 points on and
// outside the label's fill, the symbol in the colour "TextLabel".
class ActionLabel : public QWidget {
    Q_OBJECT
public:
    ActionLabel(const QString &key, const QString &symbol, QWidget *parent = nullptr);

    PlainLabel *label() const { return label_; }
    QString symbol() const { return symbol_; }
    // The symbol as drawn.
    QPixmap symbolPixmap() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void updateSymbol();

    PlainLabel *label_;
    QLabel *icon_;
    QString symbol_;
};

} // namespace qv
