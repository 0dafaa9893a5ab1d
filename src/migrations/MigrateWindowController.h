#pragma once

#include <QRect>

#include <memory>

namespace qv {

class MigrateWindow;
class Migrations;

// Owns the migration window: made on first use and kept for the rest of the run;
// closing it only hides it.
class MigrateWindowController {
public:
    explicit MigrateWindowController(Migrations &migrations);
    ~MigrateWindowController();

    MigrateWindow &window();
    // Centred over `over` when it is given (the window that asked), else on the screen
    // with the pointer.
    void showWindow(const QRect &over = {});
    void close();
    bool isVisible() const;

private:
    Migrations &migrations_;
    std::unique_ptr<MigrateWindow> window_;
};

} // namespace qv
