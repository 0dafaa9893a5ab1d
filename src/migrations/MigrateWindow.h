#pragma once

#include "migrations/Migrations.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace qv {

class MigrateWindowController;

// The small window that tells the user that stored data is being upgraded: the program's
// icon and, by the migrations' state, a title, an explanation and an indeterminate
// progress bar (running), or a title and a button that closes it (done), or nothing
// (none). It follows the state live; the user cannot close it while it runs, only with
// its button when the work is done.
class MigrateWindow : public QWidget {
    Q_OBJECT
public:
    MigrateWindow(Migrations &migrations, MigrateWindowController &controller, QWidget *parent = nullptr);

    // The content shown now (tests).
    Migrations::MigationState shownState() const { return shown_; }
    QPushButton *startButton() const { return startButton_; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void showState(Migrations::MigationState state);

    Migrations &migrations_;
    MigrateWindowController &controller_;
    QStackedWidget *pages_ = nullptr;
    QPushButton *startButton_ = nullptr;
    Migrations::MigationState shown_ = Migrations::MigationState::none;
};

} // namespace qv
