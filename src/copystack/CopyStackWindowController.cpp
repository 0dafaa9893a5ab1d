/*
 * Ties the panel's visibility to the stack's signals and its position to the stored defaults. A
 * show request goes through window(), which builds the panel when there is none and restores its
 * place; a close request only hides it. A close from the desktop runs the other way, through
 * onClose into the stack. The follow timer needs a native window, so its setting is applied once
 * the panel is loaded and again when the setting changes.
 */
#include "copystack/CopyStackWindowController.h"

#include "copystack/CopyStack.h"
#include "copystack/CopyStackWindow.h"
#include "foundation/Defaults.h"
#include "foundation/Trace.h"
#include "foundation/UserDefaults.h"
#include "foundation/WindowTimers.h"
#include "platform/WindowSystem.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace qv {

CopyStackWindowController::CopyStackWindowController(CopyStack &stack, UserDefaults &defaults, Scheduler &scheduler,
                                                     WindowSystem *windows, QObject *parent)
    : QObject(parent), stack_(stack), defaults_(defaults), scheduler_(scheduler), windows_(windows)
{
    connect(&stack_, &CopyStack::showPanelRequested, this, &CopyStackWindowController::showOnActiveScreen);
    connect(&stack_, &CopyStack::closePanelRequested, this, &CopyStackWindowController::close);
    // Other keys are ignored, such as the frame key that saveFrame() writes when the panel moves.
    connect(&defaults_, &UserDefaults::changed, this, [this](const QString &name) {
        if (name == Defaults::autoMoveToFocusingScreen.name())
            applyFollowSetting();
    });
    // The panel goes while the application can still take it down.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { window_.reset(); });
}

CopyStackWindowController::~CopyStackWindowController()
{
    // This body runs before the members are destroyed, so the native window is still there when
    // its timer is stopped.
    if (window_ && window_->windowHandle())
        WindowTimers::scheduleRepeatingTimer(window_->windowHandle(), false, scheduler_);
}

QPoint CopyStackWindowController::clampedOrigin(const QRect &screen, const QPoint &origin, const QSize &size)
{
    // The largest x is left + width - panel width: on a screen starting at 0 and 1920 wide, a 240
    // wide panel saved at 3000 comes back to 1680. If the panel is wider than the screen, that
    // limit falls below left, and the outer max lines the panel up with the left edge.
    const int x = std::max(screen.left(), std::min(origin.x(), screen.left() + screen.width() - size.width()));
    const int y = std::max(screen.top(), std::min(origin.y(), screen.top() + screen.height() - size.height()));
    return QPoint(x, y);
}

CopyStackWindow &CopyStackWindowController::window()
{
    if (window_)
        return *window_;
    printTrace(QStringLiteral("CopyStackWindowController loadWindow"));
    window_ = std::make_unique<CopyStackWindow>(stack_, scheduler_);
    window_->onClose = [this] {
        if (stack_.state() != CopyStack::State::closed)
            stack_.close();
    };
    window_->onMoved = [this] { saveFrame(); };
    QPoint origin;
    // The value reads "x y width height". Only the first two are used, since the panel's size is
    // fixed; with fewer than two parts the origin stays 0,0 and is clamped like a saved one.
    const QStringList saved = defaults_.stringValue(QLatin1String(kFrameKey)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (saved.size() >= 2)
        origin = QPoint(saved.at(0).toInt(), saved.at(1).toInt());
    // A saved place may lie on a monitor since unplugged: it comes back inside the main
    // screen, or inside the primary one when no screen has the focus.
    QScreen *main = WindowTimers::mainScreen();
    if (!main)
        main = QGuiApplication::primaryScreen();
    if (main)
        origin = clampedOrigin(main->geometry(), origin, window_->size());
    window_->move(origin);
    window_->winId(); // the native window, for the follow timer and the desktop's flags
    printTrace(QStringLiteral("window loaded"));
    applyFollowSetting();
    return *window_;
}

bool CopyStackWindowController::isVisible() const
{
    return window_ && window_->isVisible();
}

void CopyStackWindowController::showOnActiveScreen()
{
    CopyStackWindow &w = window();
    w.show();
    if (windows_ && w.windowHandle()) {
        windows_->setFloating(w.windowHandle(), true);
        windows_->setOnAllSpaces(w.windowHandle(), true);
    }
    QScreen *main = WindowTimers::mainScreen();
    if (main && w.screen() && w.screen() != main && w.windowHandle())
        WindowTimers::moveToScreen(w.windowHandle(), main);
}

void CopyStackWindowController::close()
{
    if (window_)
        window_->hide();
}

void CopyStackWindowController::saveFrame()
{
    if (!window_)
        return;
    const QRect f = window_->geometry();
    defaults_.set(QLatin1String(kFrameKey), QStringLiteral("%1 %2 %3 %4").arg(f.x()).arg(f.y()).arg(f.width()).arg(f.height()));
}

void CopyStackWindowController::applyFollowSetting()
{
    if (!window_ || !window_->windowHandle())
        return;
    const bool on = Defaults::autoMoveToFocusingScreen.value(defaults_);
    // follows_ starts false, so a setting that is off at load schedules nothing, and an unchanged
    // value doesn't schedule the timer again.
    if (on == follows_)
        return;
    follows_ = on;
    WindowTimers::scheduleRepeatingTimer(window_->windowHandle(), on, scheduler_);
}

} // namespace qv
