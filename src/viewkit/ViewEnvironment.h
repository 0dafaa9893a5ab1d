#pragma once

#include <QColor>
#include <QEvent>
#include <QMap>

class QWidget;

namespace qv {

// The states a button background can be given for.
enum class ButtonState { normal, pressed, selected };

// Values that a widget sets for itself and everything inside it, and that inner
// widgets and item delegates read: the nearest enclosing widget that set a value wins,
// and a widget that no one above has set a value for reads its default. Values live on
// the widgets themselves, so a window passes them down by setting them on its root and
// an effect by setting them on itself.
//
// Setting a value that differs from the one set before repaints the widget's subtree
// and sends it changeEventType(), so widgets that derive something from a value (a
// palette, a fade) can refresh it.
class ViewEnvironment {
public:
    ViewEnvironment() = delete;

    // The accent of effects (default: the window palette's highlight, the system
    // accent).
    static QColor accentColor(const QWidget *w);
    static void setAccentColor(QWidget *w, const QColor &color);
    // Lets go of the accent the widget set: it reads what is around it again.
    static void clearAccentColor(QWidget *w);

    // The fill of a hovered row in the normal hover style (default: gray at 10 %).
    static QColor hoveredColor(const QWidget *w);
    static void setHoveredColor(QWidget *w, const QColor &color);

    // The colour content is drawn in where nothing is highlighted (default: the
    // window palette's text colour, the primary label colour). Setting it also sets the
    // widget's own text palette roles, so plain Qt widgets inside follow.
    static QColor foregroundStyle(const QWidget *w);
    static void setForegroundStyle(QWidget *w, const QColor &color);

    // Whether the content is selected (default: false); a selection effect reads it.
    static bool isSelected(const QWidget *w);
    static void setButtonStateFlag(QWidget *w, bool selected);

    // Whether the content is pressed (default: false).
    static bool isPressed(const QWidget *w);
    static void setPressedStateFlag(QWidget *w, bool pressed);

    // Button fills by state (default: an empty table).
    static QMap<ButtonState, QColor> buttonBackgrounds(const QWidget *w);
    static void setButtonBackgrounds(QWidget *w, const QColor &normal, const QColor &pressed, const QColor &selected);

    // Whether the widget is drawn in the dark appearance: its palette's window colour is
    // dark. The appearance follower switches palettes; widgets pick the named colours'
    // light or dark values by this.
    static bool isDark(const QWidget *w);

    static QEvent::Type changeEventType();
};

} // namespace qv
