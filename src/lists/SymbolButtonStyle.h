#pragma once

#include "viewkit/ButtonStyle.h"

#include <QString>

namespace qv {

// A plain button whose label is one symbol (16 points) with 8 points of padding on every
// side, on gray at 10 % clipped to a rounded rectangle of radius 4; darker while pressed.
class SymbolButtonStyle : public ButtonStyle {
public:
    static constexpr int symbolSize = 16;
    static constexpr int padding = 8;

    explicit SymbolButtonStyle(QString symbol) : symbol_(std::move(symbol)) {}
    const QString &symbol() const { return symbol_; }

    QSize sizeHint(const QAbstractButton &button) const override;
    void paint(QPainter &p, const QAbstractButton &button, bool pressed) const override;

private:
    QString symbol_;
};

} // namespace qv
