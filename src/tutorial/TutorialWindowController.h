#pragma once

#include "tutorial/Tutorial.h"

#include <QObject>

#include <memory>
#include <optional>

namespace qv {

class TutorialViewModel;
class TutorialWindow;

// Opens the tutorial window. Every opener goes through here: the first launch of a
// version, the tray's Manual entry, the About page, and the settings window's help
// button (which opens the step that explains the page shown). The window is built on
// the first show and kept; closing it (its close button or "done") pauses the player
// and hides it, and the next show brings back the step last shown, its clip from the
// beginning. GUI thread only.
class TutorialWindowController : public QObject {
    Q_OBJECT
public:
    // The program's controller over TutorialViewModel::shared(), made on first use and
    // kept for the life of the process.
    static TutorialWindowController &shared();

    explicit TutorialWindowController(TutorialViewModel &model, QObject *parent = nullptr);
    ~TutorialWindowController() override;

    // Shows the window, on `tutorial` when given (a step of the catalogue), else on the
    // step last shown.
    void showTutorial(const std::optional<Tutorial> &tutorial = std::nullopt);
    // The manual (the tray's entry, the About page's link): the window on the first
    // step, its outline scrolled to the top.
    void showFromStart();
    // Shows the window on the step of `section` at `index` (0 = its first step); an
    // index the section does not have leaves the selection as it is.
    void showTutorial(const TutorialSection &section, int index = 0);
    // The settings window's help for a page: "quick_menu", "quick_paste_format",
    // "main_window" and "paste_stack" open the step that explains it; "" (the About
    // page's manual) opens it from the start; any other key shows the step last shown.
    void showTutorialFor(const QString &pageKey);

    // Whether the window has been built, and the window (built on first use).
    bool hasWindow() const { return window_ != nullptr; }
    TutorialWindow &window();
    bool isVisible() const;
    // "done": pauses the player and hides the window.
    void close();

private:
    TutorialViewModel &model_;
    std::unique_ptr<TutorialWindow> window_;
};

} // namespace qv
