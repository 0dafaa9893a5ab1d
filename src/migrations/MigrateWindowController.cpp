/*
 * Creates the migration window on demand, places it, and shows or hides it. window() is the only
 * place that makes it; close() and isVisible() work without one and do not create it.
 */
#include "migrations/MigrateWindowController.h"

#include "migrations/MigrateWindow.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace qv {

MigrateWindowController::MigrateWindowController(Migrations &migrations) : migrations_(migrations) {}

// Defined here because destroying the unique_ptr needs the complete MigrateWindow, which the
// header only declares.
MigrateWindowController::~MigrateWindowController() = default;

MigrateWindow &MigrateWindowController::window()
{
    if (!window_)
        window_ = std::make_unique<MigrateWindow>(migrations_, *this);
    return *window_;
}

void MigrateWindowController::showWindow(const QRect &over)
{
    MigrateWindow &w = window();
    QRect area = over;
    if (!area.isValid()) {
        // Nobody asked for it: where the user is looking, the screen with the pointer.
        QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen)
            area = screen->availableGeometry();
    }
    if (area.isValid()) {
        // The frame is centred by its middle point: in a 1920 by 1080 area at the origin, the 360
        // by 326 window lands at (780, 377).
        QRect frame(QPoint(), w.size());
        frame.moveCenter(area.center());
        w.move(frame.topLeft());
    }
    w.show();
    w.raise();
}

void MigrateWindowController::close()
{
    if (window_)
        window_->hide();
}

bool MigrateWindowController::isVisible() const
{
    return window_ && window_->isVisible();
}

} // namespace qv
