/*
 * Keeps a widget's palette computed from the one it would inherit. A follower object, child of the
 * widget, filters its events and runs the derive function again after a palette or parent change.
 */
#include "viewkit/DerivedPalette.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace qv {

DerivedPalette::DerivedPalette(QWidget *widget, Derive derive)
    : QObject(widget)
    , widget_(widget)
    , derive_(std::move(derive))
{
    widget->installEventFilter(this);
}

void DerivedPalette::follow(QWidget *widget, Derive derive)
{
    if (!widget)
        return;
    // One follower per widget: a second call replaces the function, so derivations don't pile up.
    DerivedPalette *follower = widget->findChild<DerivedPalette *>(QString(), Qt::FindDirectChildrenOnly);
    if (follower)
        follower->derive_ = std::move(derive);
    else
        follower = new DerivedPalette(widget, std::move(derive));
    follower->apply();
}

void DerivedPalette::dimText(QWidget *widget, qreal alpha)
{
    follow(widget, [alpha](const QPalette &from, QPalette &own) {
        for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
            for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
                QColor c = from.color(group, role);
                // Multiplies the inherited alpha: 0.8 with a factor of 0.5 gives 0.4. Starting
                // from the inherited colour keeps repeated runs from fading the text further.
                c.setAlphaF(float(c.alphaF() * alpha));
                own.setColor(group, role, c);
            }
        }
    });
}

QPalette DerivedPalette::inherited(const QWidget *widget)
{
    // A window does not take its parent widget's palette, so the application's palette for its
    // class is used.
    const QWidget *parent = widget->isWindow() ? nullptr : widget->parentWidget();
    return parent ? parent->palette() : QApplication::palette(widget);
}

void DerivedPalette::apply()
{
    const QPalette from = inherited(widget_);
    QPalette own = from;
    // With the mask cleared, just the roles that derive_ sets count as the widget's own, and the
    // others go on following the parent.
    own.setResolveMask(0);
    derive_(from, own);
    applying_ = true;
    widget_->setPalette(own);
    applying_ = false;
}

bool DerivedPalette::eventFilter(QObject *watched, QEvent *event)
{
    // A palette change of the widget's own (the one set here) comes back as a
    // PaletteChange too: skipped while applying.
    if (watched == widget_ && !applying_
        && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange))
        apply();
    return QObject::eventFilter(watched, event);
}

} // namespace qv
