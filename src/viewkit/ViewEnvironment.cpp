/*
 * Keeps style values that widgets inherit from their ancestors, stored as dynamic properties. A
 * read walks up from the widget to the nearest one holding the value, else uses a palette colour
 * or a fixed default. A write goes through store, which sets the property on one widget and then
 * tells it and its descendants with a custom event and a repaint. Nothing is cached, so a widget
 * moved to another parent finds the new values at its next read.
 */
#include "viewkit/ViewEnvironment.h"

#include <QApplication>
#include <QPalette>
#include <QVariant>
#include <QWidget>

namespace qv {

namespace {

constexpr const char *kAccent = "_qv_env_accentColor";
constexpr const char *kHovered = "_qv_env_hoveredColor";
constexpr const char *kForeground = "_qv_env_foregroundStyle";
constexpr const char *kSelected = "_qv_env_isSelected";
constexpr const char *kPressed = "_qv_env_isPressed";
constexpr const char *kBackgrounds = "_qv_env_backgrounds";

// Only an unset property is invalid, so a stored false also ends the walk: a child can be
// unselected inside a selected parent.
QVariant lookUp(const QWidget *w, const char *key)
{
    for (const QWidget *p = w; p; p = p->parentWidget()) {
        const QVariant v = p->property(key);
        if (v.isValid())
            return v;
    }
    return {};
}

QPalette windowPalette(const QWidget *w)
{
    return w ? w->window()->palette() : QApplication::palette();
}

// The events are delivered before this returns, and the list of descendants is taken up front, so
// a handler must not delete widgets of this tree.
void announce(QWidget *w)
{
    QEvent e(ViewEnvironment::changeEventType());
    QCoreApplication::sendEvent(w, &e);
    w->update();
    for (QWidget *child : w->findChildren<QWidget *>()) {
        QEvent ce(ViewEnvironment::changeEventType());
        QCoreApplication::sendEvent(child, &ce);
        child->update();
    }
}

void store(QWidget *w, const char *key, const QVariant &value)
{
    // Compares with the widget's own property, not the inherited value: setting the same colour as
    // the parent still stores it, and clearing an unset one does nothing.
    if (!w || w->property(key) == value)
        return;
    w->setProperty(key, value);
    announce(w);
}

// QVariantMap needs string keys, so each state is written as its number in decimal;
// buttonBackgrounds turns it back with toInt.
QVariantMap toVariant(const QMap<ButtonState, QColor> &table)
{
    QVariantMap m;
    for (auto it = table.begin(); it != table.end(); ++it)
        m.insert(QString::number(int(it.key())), it.value());
    return m;
}

} // namespace

QEvent::Type ViewEnvironment::changeEventType()
{
    // The number is allotted at run time on the first call, so receivers must compare with this
    // function, not a constant.
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

QColor ViewEnvironment::accentColor(const QWidget *w)
{
    const QVariant v = lookUp(w, kAccent);
    return v.isValid() ? v.value<QColor>() : windowPalette(w).color(QPalette::Highlight);
}

void ViewEnvironment::setAccentColor(QWidget *w, const QColor &color)
{
    store(w, kAccent, color);
}

void ViewEnvironment::clearAccentColor(QWidget *w)
{
    // An invalid value removes the widget's own.
    store(w, kAccent, QVariant());
}

QColor ViewEnvironment::hoveredColor(const QWidget *w)
{
    const QVariant v = lookUp(w, kHovered);
    if (v.isValid())
        return v.value<QColor>();
    QColor gray(Qt::gray);
    gray.setAlphaF(0.1f);
    return gray;
}

void ViewEnvironment::setHoveredColor(QWidget *w, const QColor &color)
{
    store(w, kHovered, color);
}

QColor ViewEnvironment::foregroundStyle(const QWidget *w)
{
    const QVariant v = lookUp(w, kForeground);
    return v.isValid() ? v.value<QColor>() : windowPalette(w).color(QPalette::WindowText);
}

void ViewEnvironment::setForegroundStyle(QWidget *w, const QColor &color)
{
    if (!w)
        return;
    QPalette p = w->palette();
    bool changed = false;
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        // The Disabled group is left alone, so this does not recolour disabled text through the
        // palette.
        if (p.color(QPalette::Active, role) != color || p.color(QPalette::Inactive, role) != color) {
            p.setColor(QPalette::Active, role, color);
            p.setColor(QPalette::Inactive, role, color);
            changed = true;
        }
    }
    // The palette is set before store announces the change, so handlers of the event already see
    // the new colours.
    if (changed)
        w->setPalette(p);
    store(w, kForeground, color);
}

bool ViewEnvironment::isSelected(const QWidget *w)
{
    // With no flag set on the way up, the invalid value converts to false.
    return lookUp(w, kSelected).toBool();
}

void ViewEnvironment::setButtonStateFlag(QWidget *w, bool selected)
{
    store(w, kSelected, selected);
}

bool ViewEnvironment::isPressed(const QWidget *w)
{
    return lookUp(w, kPressed).toBool();
}

void ViewEnvironment::setPressedStateFlag(QWidget *w, bool pressed)
{
    store(w, kPressed, pressed);
}

QMap<ButtonState, QColor> ViewEnvironment::buttonBackgrounds(const QWidget *w)
{
    QMap<ButtonState, QColor> table;
    // With no table set, the map and the result are empty.
    const QVariantMap m = lookUp(w, kBackgrounds).toMap();
    for (auto it = m.begin(); it != m.end(); ++it)
        table.insert(ButtonState(it.key().toInt()), it.value().value<QColor>());
    return table;
}

void ViewEnvironment::setButtonBackgrounds(QWidget *w, const QColor &normal, const QColor &pressed,
                                           const QColor &selected)
{
    // The three colours are stored as one value, so the nearest table replaces an outer one whole;
    // states are not merged.
    store(w, kBackgrounds,
          toVariant({{ButtonState::normal, normal}, {ButtonState::pressed, pressed}, {ButtonState::selected, selected}}));
}

bool ViewEnvironment::isDark(const QWidget *w)
{
    // Lightness runs from 0 to 255: a window colour of RGB (30, 30, 30) has 30 and counts as dark.
    // This reads the widget's own palette, not its window's.
    return (w ? w->palette() : QApplication::palette()).color(QPalette::Window).lightness() < 128;
}

} // namespace qv
