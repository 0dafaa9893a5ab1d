#pragma once

#include <QObject>

class QWidget;

namespace qv {

// The mouse wheel changes a setting only when the user means it. Over a slider, a combo
// box or a spin box that does not have the keyboard focus, the wheel scrolls what holds
// the control (the page, a list) and leaves the value alone: a user who scrolls a long
// page with the pointer resting on a control must not change it unawares. A control the
// user has focused (by a click or with Tab) takes the wheel as usual. The wheel never
// gives a control the focus either, or the first turn over a combo box would focus it
// and the second change it. Scroll bars keep the wheel: turning it is what they are for.
//
// One rule for every window of the program, installed once on the application; pages
// and windows added later need nothing of their own. GUI thread.
class WheelGuard : public QObject {
    Q_OBJECT
public:
    // Installs the guard on the running application (once; a later call does nothing).
    // The application owns it.
    static void install();

    // Whether the wheel over `widget` is kept from it while it has no focus: a slider,
    // combo box or spin box, not a scroll bar.
    static bool isGuarded(const QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit WheelGuard(QObject *parent);
};

} // namespace qv
