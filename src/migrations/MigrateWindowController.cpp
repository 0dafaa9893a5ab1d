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

void MigrateWindowController::showWindow()
{
    MigrateWindow &w = window();
    w.show();
    w.raise();
    w.activateWindow();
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
