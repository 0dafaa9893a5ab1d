#pragma once

#include "foundation/Scheduler.h"
#include "viewkit/NonActivatingPanel.h"

#include <functional>

namespace qv {

class CopyStack;
class CopyStackView;

// The copy stack's panel: a window of the program that never takes the focus (the
// program the user pastes into stays active and keeps its caret), floats above other
// windows, has the content's fixed size and rounded corners, and is moved by dragging its
// title bar or toolbar. Its title is "Copy Stack".
class CopyStackWindow : public NonActivatingPanel {
    Q_OBJECT
public:
    static constexpr char kTitle[] = "Copy Stack";

    explicit CopyStackWindow(CopyStack &stack, Scheduler &scheduler = Scheduler::main(), QWidget *parent = nullptr);

    CopyStackView *view() const { return view_; }
    // Called when the panel is closed by other means than the copy stack (the window
    // manager's close request).
    std::function<void()> onClose;
    // Called after the panel moved (its frame is saved then).
    std::function<void()> onMoved;

protected:
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    CopyStackView *view_;
};

} // namespace qv
