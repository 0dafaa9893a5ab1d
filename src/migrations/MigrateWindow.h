#pragma once

#include "migrations/Migrations.h"
#include "viewkit/NonActivatingPanel.h"

#include <QStringList>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace qv {

class MigrateWindowController;

// The small window that tells the user that stored data is being upgraded, or that the
// text of the stored images is being recognised again: the program's icon and, by the
// migrations' state, a title, an explanation and an indeterminate progress bar
// (running), or a title that says what was done and a button that closes it (done), or
// nothing (none). It follows the state live. It comes up on top without taking the keys
// from the window the user types in (nobody asked for it); its button works with a click.
// While the work runs it cannot be closed and never takes the keys. Once the work is done
// it closes as a window does: with its button, the window manager's close, or Escape or
// Return once the user has clicked it (which gives it the keys).
class MigrateWindow : public NonActivatingPanel {
    Q_OBJECT
public:
    MigrateWindow(Migrations &migrations, MigrateWindowController &controller, QWidget *parent = nullptr);

    // The content shown now (tests).
    Migrations::MigationState shownState() const { return shown_; }
    QPushButton *startButton() const { return startButton_; }
    // The texts shown now, top to bottom (tests).
    QStringList shownTexts() const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showState(Migrations::MigationState state);
    // Done with: the state back to none and the window hidden.
    void dismiss();

    Migrations &migrations_;
    MigrateWindowController &controller_;
    QStackedWidget *pages_ = nullptr;
    QLabel *runningTitle_ = nullptr;
    QLabel *runningClaim_ = nullptr;
    QLabel *runningNote_ = nullptr;
    QLabel *doneTitle_ = nullptr;
    QPushButton *startButton_ = nullptr;
    Migrations::MigationState shown_ = Migrations::MigationState::none;
};

} // namespace qv
