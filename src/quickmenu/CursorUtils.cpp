#include "quickmenu/CursorUtils.h"

#include "platform/Accessibility.h"

#include <QElapsedTimer>

namespace qv {

namespace {
constexpr qreal kWideText = 100;

QString pointText(const QPointF &p)
{
    return QStringLiteral("(%1, %2)").arg(p.x(), 0, 'f', 1).arg(p.y(), 0, 'f', 1);
}
} // namespace

void CursorUtils::note(const QString &message) const
{
    if (trace)
        trace(message);
}

QPointF CursorUtils::bottomPoint(const QRectF &r)
{
    // A caret-sized rectangle (the glyph before the caret) gives its right edge, where the
    // caret stands; a wide one (a whole field or line) its left edge. Its bottom puts the
    // popup just below the text line.
    return {r.width() > kWideText ? r.left() : r.right(), r.bottom()};
}

bool CursorUtils::isAllZero(const QRectF &r)
{
    return r.left() == 0 && r.top() == 0 && r.right() == 0 && r.bottom() == 0;
}

void CursorUtils::heard() const
{
    if (answered)
        answered();
}

std::optional<QRectF> CursorUtils::toScreen(const std::optional<QRect> &device) const
{
    if (!device)
        return std::nullopt;
    if (screenFrames && screenFrames().isEmpty())
        return std::nullopt;
    const qreal dpr = devicePixelRatio ? devicePixelRatio() : 1.0;
    const QRectF r(*device);
    return QRectF(r.x() / dpr, r.y() / dpr, r.width() / dpr, r.height() / dpr);
}

bool CursorUtils::isOnAnyScreen(const QPointF &p) const
{
    if (!screenFrames)
        return true;
    for (const QRectF &s : screenFrames()) {
        if (p.x() >= s.left() && p.x() < s.right() && p.y() >= s.top() && p.y() < s.bottom())
            return true;
    }
    return false;
}

std::optional<QRectF> CursorUtils::cursorBounds(const AccessibleElement &element)
{
    const std::optional<AccessibleElement::TextRange> sel = element.selectedTextRange();
    if (!sel)
        return std::nullopt;
    heard();
    if (sel->location == 0 && sel->length == 0)
        return std::nullopt;
    const std::optional<QRectF> before = sel->location > 0 ? toScreen(element.boundsForRange(sel->location - 1, 1))
                                                          : toScreen(element.boundsForRange(sel->location, sel->length));
    const std::optional<QRectF> after = sel->location > 0 ? toScreen(element.boundsForRange(sel->location, 1))
                                                         : toScreen(element.boundsForRange(sel->location + 1, 1));
    if (!after)
        return before;
    if (!before)
        return after;
    if (*before == *after)
        return std::nullopt;
    // The glyph before the caret ends a higher line: the caret starts the next one.
    if (before->bottom() < after->bottom())
        return QRectF(after->left(), after->bottom(), 0, 0);
    return before;
}

AccessibleElementPtr CursorUtils::search(const AccessibleElementPtr &element, int depth, int &visited)
{
    if (!element || depth > maxDescendantDepth || ++visited > maxDescendants)
        return nullptr;
    if (element->selectedTextRange())
        return element;
    const auto children = element->children();
    if (!children)
        return nullptr;
    for (const AccessibleElementPtr &child : *children) {
        if (AccessibleElementPtr found = search(child, depth + 1, visited))
            return found;
        if (visited > maxDescendants)
            break;
    }
    return nullptr;
}

AccessibleElementPtr CursorUtils::firstTextRangeDescendant(const AccessibleElement &element)
{
    const auto children = element.children();
    if (!children)
        return nullptr;
    int visited = 0;
    for (const AccessibleElementPtr &child : *children) {
        if (AccessibleElementPtr found = search(child, 1, visited))
            return found;
    }
    return nullptr;
}

std::optional<QPointF> CursorUtils::anchorPoint(const QRectF &frame)
{
    if (isAllZero(frame))
        return std::nullopt;
    const QPointF p = bottomPoint(frame);
    if (!isOnAnyScreen(p))
        return std::nullopt;
    return p;
}

std::optional<QPointF> CursorUtils::elementAnchorPoint(const AccessibleElement &element)
{
    if (element.isWindow().value_or(false))
        return std::nullopt;
    const std::optional<QRectF> frame = toScreen(element.frame());
    if (!frame)
        return std::nullopt;
    heard();
    return anchorPoint(*frame);
}

AccessibleElementPtr CursorUtils::focusedElement()
{
    // The program of the active window is asked alone when it is on the bus: asking every
    // program for its active window waits out the bus's time-out on any one that hangs.
    const AccessibleElementPtr app = frontmostProcess > 0 ? a11y_.applicationForProcess(frontmostProcess) : nullptr;
    if (AccessibleElementPtr element = app ? a11y_.focusedElement(*app) : a11y_.focusedElement()) {
        heard();
        return element;
    }
    // The hot key's grab: toolkits that follow it report their window inactive and
    // nothing focused, although the caret is where it was.
    AccessibleElementPtr element = frontmostProcess > 0 ? a11y_.lastFocusedElement(frontmostProcess) : nullptr;
    if (element) {
        note(QStringLiteral("lastFocusedElement used"));
        // The program itself told the bus where its focus went: it is alive, and its caret
        // is worth waiting for when a busy machine makes its next answers slow.
        heard();
    }
    return element;
}

std::optional<QPointF> CursorUtils::getActiveInsertionPointPosition()
{
    QElapsedTimer t0;
    t0.start();
    const AccessibleElementPtr element = focusedElement();
    if (!element) {
        note(QStringLiteral("focusedUIElement missing elapsedMs=%1").arg(t0.elapsed()));
        return std::nullopt;
    }
    note(QStringLiteral("focusedUIElement acquired elapsedMs=%1").arg(t0.elapsed()));

    if (const std::optional<QRectF> r = cursorBounds(*element)) {
        if (!isAllZero(*r)) {
            const QPointF p = bottomPoint(*r);
            note(QStringLiteral("directCursorBounds point=") + pointText(p));
            return p;
        }
        // Some toolkits answer an all-zero caret rectangle: the first character tells
        // where the text begins (asked of the focused element, converted once).
        if (const std::optional<QRectF> first = toScreen(element->boundsForRange(0, 1)); first && !isAllZero(*first)) {
            const QPointF p = bottomPoint(*first);
            note(QStringLiteral("zeroBounds point=") + pointText(p));
            return p;
        }
    }
    if (const std::optional<QPointF> q = elementAnchorPoint(*element)) {
        note(QStringLiteral("focusedElementFrame point=") + pointText(*q));
        return q;
    }
    QElapsedTimer t1;
    t1.start();
    if (const AccessibleElementPtr child = firstTextRangeDescendant(*element)) {
        note(QStringLiteral("childTextRange found elapsedMs=%1").arg(t1.elapsed()));
        if (const std::optional<QRectF> c = cursorBounds(*child); c && !isAllZero(*c)) {
            const QPointF p = bottomPoint(*c);
            note(QStringLiteral("childCursorBounds point=") + pointText(p));
            return p;
        }
        if (const std::optional<QRectF> f = toScreen(child->frame()); f && !isAllZero(*f)) {
            const QPointF p = bottomPoint(*f);
            if (isOnAnyScreen(p)) {
                note(QStringLiteral("childFrame point=") + pointText(p));
                return p;
            }
        }
    } else {
        note(QStringLiteral("childTextRange missing elapsedMs=%1").arg(t1.elapsed()));
    }
    const std::optional<QRectF> frame = toScreen(element->frame());
    if (!frame || element->isWindow().value_or(false))
        return std::nullopt;
    return anchorPoint(*frame);
}

} // namespace qv
