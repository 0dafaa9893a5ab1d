#pragma once

#include "platform/AccessibleElement.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

namespace qv {

class Accessibility;

// Finds the text caret of the program the user types in, through the accessibility
// interface, as the point just below the text line where the caret stands: the popup's
// top-left corner goes there. Every read may fail (no permission, the element went away,
// an attribute the toolkit does not offer): the search then falls through to its next
// step, and gives no point at the end, never an error.
//
// Points and rectangles are the window system's logical coordinates (Qt's), origin at
// the top left of the primary screen; the accessibility interface's device pixels are
// turned into them once (toScreen).
class CursorUtils {
public:
    explicit CursorUtils(Accessibility &accessibility) : a11y_(accessibility) {}

    // The screens' frames (a point on none of them is no place for the popup).
    std::function<QList<QRectF>()> screenFrames;
    // Device pixels per logical pixel of the accessibility interface's coordinates.
    std::function<qreal()> devicePixelRatio;
    // Where the search's steps are traced (the automation traces); none: silent.
    std::function<void(const QString &message)> trace;
    // Called when the program asked first gives an answer (a focused element, a text
    // range, a frame): it is alive, however slow its other answers are. It is called on
    // the searching thread, once per answer; callers keep the first.
    std::function<void()> answered;
    // The process of the active window: while it shows no focus (another program holds
    // the keyboard), its element that took the focus last stands in. 0: unknown.
    qint64 frontmostProcess = 0;

    // The focused element, or the stand-in above.
    AccessibleElementPtr focusedElement();

    // The caret: below the glyph before it (its right edge), or for a text rectangle
    // wider than 100 points below its left edge; then the focused element itself, a
    // descendant with a text range, or the element's frame.
    std::optional<QPointF> getActiveInsertionPointPosition();
    // The point below an element: its frame's bottom, left or right edge by the width
    // rule. None for a window, a frame on no screen, or an all-zero frame.
    std::optional<QPointF> elementAnchorPoint(const AccessibleElement &element);

    // The caret rectangle of a text element: the glyph before the caret, or, when the caret
    // starts a new line (the glyph before lies on a higher line than the glyph after), an
    // empty rectangle at the start of the new line. None at the start of a text without a
    // selection.
    std::optional<QRectF> cursorBounds(const AccessibleElement &element);
    AccessibleElementPtr firstTextRangeDescendant(const AccessibleElement &element);
    std::optional<QPointF> anchorPoint(const QRectF &frame);
    std::optional<QRectF> toScreen(const std::optional<QRect> &deviceRect) const;
    bool isOnAnyScreen(const QPointF &point) const;

    // x by the width rule, y at the bottom.
    static QPointF bottomPoint(const QRectF &rect);
    static bool isAllZero(const QRectF &rect);

    // How deep and how wide the descendant search goes.
    int maxDescendantDepth = 12;
    int maxDescendants = 400;

private:
    AccessibleElementPtr search(const AccessibleElementPtr &element, int depth, int &visited);
    void note(const QString &message) const;
    void heard() const;

    Accessibility &a11y_;
};

} // namespace qv
