#include "migrations/MigrateWindowController.h"

#include "migrations/MigrateWindow.h"

namespace qv {

MigrateWindowController::MigrateWindowController(Migrations &migrations) : migrations_(migrations) {}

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
    if (over.isValid()) {
        QRect frame(QPoint(), w.size());
        frame.moveCenter(over.center());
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
