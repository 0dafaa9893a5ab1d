#pragma once

#include "viewkit/ButtonStyle.h"

#include <QString>

namespace qv {

// The paste-to button of the preview and the editor: a plain button whose label is its
// text ("Paste to <application>") followed by a key badge, either a character (the
// Return arrow) or a symbol, on a rounded "LabelBackground" fill (radius 4; 4 points
// beside, 3 above, 1 below). No frame or fill of its own; pressed, it dims.
class PasteToButtonStyle : public ButtonStyle {
public:
    static constexpr qreal kBadgeRadius = 4;
    static constexpr int kSpacing = 6;

    enum class Badge { character, symbol };
    PasteToButtonStyle(Badge kind, QString badge) : kind_(kind), badge_(std::move(badge)) {}

    QSize sizeHint(const QAbstractButton &button) const override;
    void paint(QPainter &p, const QAbstractButton &button, bool pressed) const override;
    // The text as drawn at the button's width: whole when it fits, else cut with "…".
    QString shownText(const QAbstractButton &button) const;

private:
    QSize badgeSize(const QAbstractButton &button) const;

    Badge kind_;
    QString badge_;
};

} // namespace qv
