/*
 * Turns a setting or a given target into the panel's top-left corner. A setting's text becomes a
 * target that already holds its point or rectangle, and that target becomes a corner. The
 * automatic target instead asks for the caret, then the focused element, and drops to the fallback
 * setting when neither gives a usable point. Screens, pointer, windows and caret all come through
 * callbacks that may be unset, so each use tests its callback first and has a substitute.
 */
#include "quickmenu/PopupPlacement.h"

#include "foundation/Defaults.h"
#include "foundation/Trace.h"
#include "foundation/UserDefaults.h"

namespace qv {

namespace {
QString pointText(const QPoint &p)
{
    // Whole coordinates are written as decimals: (12, 40) gives "(12.0, 40.0)".
    return QStringLiteral("(%1.0, %2.0)").arg(p.x()).arg(p.y());
}
} // namespace

const QStringList &PopupPlacement::fallbackApps()
{
    // Built on the first call and kept, so the returned reference stays valid.
    static const QStringList apps{QStringLiteral("com.apple.FinalCutTrial"), QStringLiteral("com.apple.FinalCut")};
    return apps;
}

void PopupPlacement::automation(const QString &line) const
{
    // Calling an empty std::function would throw, hence the test.
    if (d_.automationTrace)
        d_.automationTrace(QStringLiteral("QuickMenu automation ") + line);
}

bool PopupPlacement::isOnAnyScreen(const QPoint &p) const
{
    if (!d_.screens)
        return false;
    for (const Screen &s : d_.screens()) {
        if (s.frame.contains(p))
            return true;
    }
    return false;
}

std::optional<PopupPlacement::Screen> PopupPlacement::screenAt(const QPoint &p) const
{
    const QList<Screen> screens = d_.screens ? d_.screens() : QList<Screen>{};
    for (const Screen &s : screens) {
        if (s.frame.contains(p))
            return s;
    }
    // No screen holds the point. The index comes from a separate callback, so it is checked
    // against this list before use; the first screen is the last resort.
    const int main = d_.mainScreen ? d_.mainScreen() : 0;
    if (main >= 0 && main < screens.size())
        return screens[main];
    return screens.isEmpty() ? std::nullopt : std::optional<Screen>(screens.first());
}

std::optional<PopupPlacement::Screen> PopupPlacement::popupScreen() const
{
    const QList<Screen> screens = d_.screens ? d_.screens() : QList<Screen>{};
    const qint64 index = defaults_.integerValue(QStringLiteral("popupScreen"));
    // The setting counts from 1, so 2 picks screens[1]. Zero, a negative number or one past the
    // end goes on to the main screen.
    if (index >= 1 && index <= screens.size())
        return screens[index - 1];
    const int main = d_.mainScreen ? d_.mainScreen() : 0;
    if (main >= 0 && main < screens.size())
        return screens[main];
    return screens.isEmpty() ? std::nullopt : std::optional<Screen>(screens.first());
}

PopupPositionTarget PopupPlacement::parsePopupPosition(const QString &text) const
{
    using K = PopupPositionTarget::Kind;
    const QPoint mouse = d_.mousePosition ? d_.mousePosition() : QPoint();
    if (text == QLatin1String("center")) {
        // The visible frame is used here, whereas the caret's limits in positionPanel use the full
        // frame.
        if (const auto screen = popupScreen())
            return PopupPositionTarget::centredOn(K::center, screen->visibleFrame);
        return PopupPositionTarget::cursorAt(mouse);
    }
    if (text == QLatin1String("statusItem"))
        return {K::statusItem, {}, {}};
    if (text == QLatin1String("window")) {
        if (const auto frame = d_.frontmostWindowFrame ? d_.frontmostWindowFrame() : std::nullopt)
            return PopupPositionTarget::centredOn(K::window, *frame);
        return PopupPositionTarget::cursorAt(mouse);
    }
    if (text == QLatin1String("cursor"))
        return PopupPositionTarget::cursorAt(mouse);
    // "auto" ends here, and so does any text not matched above.
    return {K::automatic, {}, {}};
}

std::optional<QPoint> PopupPlacement::originForTarget(const PopupPositionTarget &t, const QSize &size) const
{
    using K = PopupPositionTarget::Kind;
    switch (t.kind) {
    case K::cursor:
        return t.point; // the panel hangs down from the point
    case K::window:
    case K::center: {
        const QRect &r = t.rect;
        // For a rectangle at left 100, 800 wide, and a panel 400 wide, x is 300 and the returned
        // corner is at 301.
        const int x = r.left() + (r.width() - size.width()) / 2;
        // A panel taller than the rectangle is aligned with its top edge.
        const int top = size.height() > r.height() ? r.top() : r.top() + (r.height() - size.height()) / 2;
        // One point right of and above the exact centre.
        return QPoint(x + 1, top - 1);
    }
    case K::statusItem:
    case K::automatic:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QPoint> PopupPlacement::autoPosition(const QSize &size)
{
    const QString app = d_.frontmostBundleId ? d_.frontmostBundleId() : QString();
    if (fallbackApps().contains(app))
        return std::nullopt;
    // A caret point returns without the screen test that the element's anchor gets below;
    // positionPanel limits it to a screen afterwards.
    if (const auto p = d_.insertionPoint ? d_.insertionPoint() : std::nullopt) {
        automation(QStringLiteral("autoPosition branch=activeInsertionPoint point=") + pointText(*p));
        return p;
    }
    printTrace(QStringLiteral("insertPoint failed"));
    const auto anchor = d_.focusedElementAnchor ? d_.focusedElementAnchor() : std::nullopt;
    if (!anchor) {
        printTrace(QStringLiteral("focus position failed"));
        automation(QStringLiteral("autoPosition branch=failed"));
        return std::nullopt;
    }
    QPoint q = anchor->first;
    // With an element 500 high and a panel 200 high, 500 exceeds 400, so y goes up by 150.
    const QSize element = anchor->second;
    // Inside a tall element (a text area) the popup goes up, to the element's middle.
    if (element.height() > 2 * size.height())
        q.ry() -= (element.height() - size.height()) / 2;
    // The point is tested after the move, since that is where the panel would go.
    if (!isOnAnyScreen(q))
        return std::nullopt;
    automation(QStringLiteral("autoPosition branch=focusedElement point=") + pointText(q));
    return q;
}

// Repeats the conditions under which positionPanel reaches the caret search, without running it. A
// change to those conditions there or in autoPosition must be made here too.
bool PopupPlacement::searchesCaret() const
{
    const QVariant stored = defaults_.object(QStringLiteral("popupPosition"));
    if (parsePopupPosition(stored.isValid() ? stored.toString() : QStringLiteral("auto")).kind != PopupPositionTarget::Kind::automatic)
        return false;
    return !fallbackApps().contains(d_.frontmostBundleId ? d_.frontmostBundleId() : QString());
}

QPoint PopupPlacement::positionPanel(std::optional<PopupPositionTarget> target, const QSize &size)
{
    // Read by key: "auto" when absent.
    const QVariant stored = defaults_.object(QStringLiteral("popupPosition"));
    PopupPositionTarget t = target ? *target : parsePopupPosition(stored.isValid() ? stored.toString() : QStringLiteral("auto"));
    if (t.kind == PopupPositionTarget::Kind::automatic) {
        if (const auto p = autoPosition(size)) {
            // On the screen that holds the caret: not past its right edge, and at least
            // 16 points above its bottom.
            const auto screen = screenAt(*p);
            int x = p->x();
            int y = p->y();
            if (screen) {
                // On a 1920 by 1080 screen at the origin, a 400 by 300 panel for a caret at (1800,
                // 900) lands at (1520, 764). Left plus width is used because QRect::right() is one
                // less.
                x = std::min(screen->frame.left() + screen->frame.width() - size.width(), x);
                y = std::min(y, screen->frame.top() + screen->frame.height() - kBottomMargin - size.height());
            }
            automation(QStringLiteral("position source=textCursor ideal=%1 final=%2").arg(pointText(*p), pointText({x, y})));
            return {x, y};
        }
        automation(QStringLiteral("position source=textCursor failed, using fallback"));
        // The fallback text goes through the same parser, so it too can yield a status item or
        // automatic target.
        t = parsePopupPosition(Defaults::textFallbackPosition.value(defaults_));
    }
    // The status item names no place here: the pointer does instead, so the popup never
    // stays open without being seen.
    if (t.kind == PopupPositionTarget::Kind::statusItem || t.kind == PopupPositionTarget::Kind::automatic)
        t = PopupPositionTarget::cursorAt(d_.mousePosition ? d_.mousePosition() : QPoint());
    // Dereferencing is sound only because the two kinds without a corner were replaced just above;
    // a new kind that returns none must be replaced there as well.
    const QPoint point = *originForTarget(t, size);
    automation(QStringLiteral("position source=fallback point=") + pointText(point));
    return point;
}

} // namespace qv
