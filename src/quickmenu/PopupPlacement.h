#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qv {

class UserDefaults;

// Where the popup should go, as the settings "popupPosition" and "textFallbackPosition"
// name it.
struct PopupPositionTarget {
    enum class Kind { cursor, window, center, statusItem, automatic };
    Kind kind = Kind::automatic;
    QPoint point; // cursor: the panel's top-left corner goes here
    QRect rect;   // window, center: the panel is centred on it

    static PopupPositionTarget cursorAt(const QPoint &p) { return {Kind::cursor, p, {}}; }
    static PopupPositionTarget centredOn(Kind kind, const QRect &r) { return {kind, {}, r}; }
};

// The popup's placement: just below the text caret of the program the user types in, or
// below its focused element, else where "textFallbackPosition" says (the mouse pointer,
// the centre of the frontmost window, the centre of a screen). Positions are the panel's
// top-left corner in the window system's coordinates (origin at the top left of the
// primary screen).
class PopupPlacement {
public:
    struct Screen {
        QRect frame;
        QRect visibleFrame;
    };
    struct Desktop {
        // Primary first.
        std::function<QList<Screen>()> screens;
        // The screen the user works on (the key window's, else the pointer's); an index
        // into screens().
        std::function<int()> mainScreen;
        std::function<QPoint()> mousePosition;
        // The frontmost window of the program the user works in.
        std::function<std::optional<QRect>()> frontmostWindowFrame;
        std::function<QString()> frontmostBundleId;
        // The caret search (CursorUtils) and the focused element's anchor.
        std::function<std::optional<QPoint>()> insertionPoint;
        std::function<std::optional<std::pair<QPoint, QSize>>()> focusedElementAnchor;
        // The "--quickmenu-automation-trigger" traces (standard error); none: silent.
        std::function<void(const QString &line)> automationTrace;
    };

    static constexpr int kBottomMargin = 16;
    // Applications in which the caret is not searched at all.
    static const QStringList &fallbackApps();

    PopupPlacement(Desktop desktop, UserDefaults &defaults) : d_(std::move(desktop)), defaults_(defaults) {}

    // The panel's top-left corner for a panel of `size` (height: the measured content's,
    // when known). The target given, else the "popupPosition" setting. There is always a
    // place: a target that names none (the status item) falls back to the pointer.
    QPoint positionPanel(std::optional<PopupPositionTarget> target, const QSize &size);
    // Whether positionPanel without a target looks for the caret first (the "auto"
    // setting, outside the fallback applications).
    bool searchesCaret() const;

    PopupPositionTarget parsePopupPosition(const QString &text) const;
    // The top-left corner for a fallback target; none for the automatic one.
    std::optional<QPoint> originForTarget(const PopupPositionTarget &target, const QSize &size) const;
    // Below the caret, else below the focused element (moved up into a tall element);
    // none in the fallback applications or when neither is found.
    std::optional<QPoint> autoPosition(const QSize &size);
    // The screen "popupScreen" names (1-based), else the main screen.
    std::optional<Screen> popupScreen() const;
    // The screen that holds a point, else the main screen.
    std::optional<Screen> screenAt(const QPoint &p) const;
    bool isOnAnyScreen(const QPoint &p) const;

private:
    void automation(const QString &line) const;

    Desktop d_;
    UserDefaults &defaults_;
};

} // namespace qv
