#pragma once

#include <QObject>
#include <QPalette>

#include <functional>

class QWidget;

namespace qv {

// Colours of a widget worked out from the palette it inherits (a dimmer text, a
// sidebar a shade off the window). A colour set once would keep the scheme it was
// made in after the appearance follower switched the application palette; this works
// them out again from the new inherited palette each time it changes, so light and
// dark stay right in windows that are open while the setting changes.
class DerivedPalette : public QObject {
    Q_OBJECT
public:
    // Sets on `own` only the roles the widget derives; every other role keeps being
    // inherited.
    using Derive = std::function<void(const QPalette &inherited, QPalette &own)>;

    // Derives now and after every change of the widget's inherited palette, for as long
    // as the widget lives (the follower is its child). A later call replaces the rule.
    static void follow(QWidget *widget, Derive derive);

    // The widget's text colour (window text, text, button text) as `alpha` of the
    // inherited one: secondary and tertiary labels.
    static void dimText(QWidget *widget, qreal alpha);

    // The palette the widget would have without roles of its own.
    static QPalette inherited(const QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    DerivedPalette(QWidget *widget, Derive derive);
    void apply();

    QWidget *widget_;
    Derive derive_;
    bool applying_ = false;
};

} // namespace qv
