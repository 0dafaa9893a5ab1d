#pragma once

#include <QWidget>

namespace qv {

// A floating panel that never takes the focus: clicking its controls performs their
// actions at once (the first click is never spent on activating the window) while the
// window the user works in stays active and keeps its caret. It stays above normal
// windows. A titled one has a title bar with its title and a minimise button (no close
// button) and shows in the task bar, as a window the program puts up on its own does.
class NonActivatingPanel : public QWidget {
    Q_OBJECT
public:
    enum class Frame { none, titled };
    explicit NonActivatingPanel(QWidget *parent = nullptr, Frame frame = Frame::none);

    // A dismissible panel may be closed like any window: a titled one gets a close button,
    // and a click on it gives it the keys (so that Escape or Return can act on it). It
    // still never takes the focus by itself: showing it or making it dismissible leaves
    // the keys where they are. Changed in place, also while the panel is on screen.
    void setDismissible(bool dismissible);
    bool isDismissible() const { return !windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus); }
};

} // namespace qv
