#pragma once

#include <QWidget>

namespace qv {

// A floating panel that never takes the focus: clicking its controls performs their
// actions at once (the first click is never spent on activating the window) while the
// window the user works in stays active and keeps its caret. It stays above normal
// windows.
class NonActivatingPanel : public QWidget {
    Q_OBJECT
public:
    explicit NonActivatingPanel(QWidget *parent = nullptr);
};

} // namespace qv
