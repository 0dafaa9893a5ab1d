#pragma once

#include "foundation/Scheduler.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <memory>

namespace qv {

class CopyStack;
class CopyStackWindow;
class UserDefaults;
class WindowSystem;

// Shows the copy stack's panel when the stack opens and hides it when the stack closes;
// closing the panel by other means closes the stack (its listener and hot keys go with
// it). The panel is built on the first showing and kept. It remembers its place under
// "CopyStackWindow", stays inside the main screen, is shown on the main screen, and
// while "autoMoveToFocusingScreen" is on follows the main screen every 0.1 s.
class CopyStackWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr char kFrameKey[] = "CopyStackWindow";

    CopyStackWindowController(CopyStack &stack, UserDefaults &defaults, Scheduler &scheduler = Scheduler::main(),
                              WindowSystem *windows = nullptr, QObject *parent = nullptr);
    ~CopyStackWindowController() override;

    bool hasWindow() const { return window_ != nullptr; }
    CopyStackWindow &window();
    bool isVisible() const;
    void showOnActiveScreen();
    void close();

    // The origin that keeps a frame of `size` inside `screen` (its whole frame): each axis
    // clamped against the far edge first, then the near one.
    static QPoint clampedOrigin(const QRect &screen, const QPoint &origin, const QSize &size);

private:
    void saveFrame();
    void applyFollowSetting();

    CopyStack &stack_;
    UserDefaults &defaults_;
    Scheduler &scheduler_;
    WindowSystem *windows_;
    std::unique_ptr<CopyStackWindow> window_;
    bool follows_ = false;
};

} // namespace qv
