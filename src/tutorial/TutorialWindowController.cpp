/*
 * Builds the tutorial window on demand and brings it to the front on the step asked for. The
 * different openers all end in the showTutorial() that takes an optional step: it sets the model's
 * selection first and then shows the window. Closing goes through the model's pause(), and the
 * window object stays for the next show.
 */
#include "tutorial/TutorialWindowController.h"

#include "tutorial/TutorialIndicators.h"
#include "tutorial/TutorialView.h"
#include "tutorial/TutorialViewModel.h"
#include "tutorial/TutorialWindow.h"

#include <QCoreApplication>
#include <QCursor>
#include <QPointer>
#include <QGuiApplication>
#include <QScreen>

namespace qv {

TutorialWindowController &TutorialWindowController::shared()
{
    // Owned by the application object, like the model.
    static QPointer<TutorialWindowController> controller;
    if (!controller)
        controller = new TutorialWindowController(TutorialViewModel::shared(), QCoreApplication::instance());
    return *controller;
}

TutorialWindowController::TutorialWindowController(TutorialViewModel &model, QObject *parent)
    : QObject(parent), model_(model)
{
    // The window goes while the application can still take it down.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { window_.reset(); });
}

TutorialWindowController::~TutorialWindowController() = default;

TutorialWindow &TutorialWindowController::window()
{
    if (!window_) {
        window_ = std::make_unique<TutorialWindow>(model_);
        window_->onClose = [this] { model_.pause(); };
        // Ties the bar's done signal to close(), which pauses the model and closes the window.
        connect(window_->view()->indicators(), &TutorialIndicators::doneClicked, this, &TutorialWindowController::close);
        // Centred on the screen the user works on.
        QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
        // screenAt() gives null when the cursor is on no screen.
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen) {
            // The view has given the window its size by now. On an available area of 1920x1040 at
            // (0, 0), a 757x540 window lands at (581, 250).
            QRect frame(QPoint(), window_->size());
            frame.moveCenter(screen->availableGeometry().center());
            window_->move(frame.topLeft());
        }
    }
    return *window_;
}

void TutorialWindowController::showTutorial(const std::optional<Tutorial> &tutorial)
{
    // The selection is set before window() may build the views, so a first show is built on the
    // right step.
    if (tutorial)
        model_.setSelection(*tutorial);
    TutorialWindow &w = window();
    // showNormal() also brings back a minimised window, which raise() alone would not do.
    w.showNormal();
    w.raise();
    w.activateWindow();
}

void TutorialWindowController::showFromStart()
{
    showTutorial(model_.allTutorials().first());
}

void TutorialWindowController::showTutorial(const TutorialSection &section, int index)
{
    if (index >= 0 && index < section.tutorials.size())
        showTutorial(section.tutorials.at(index));
    else
        showTutorial();
}

void TutorialWindowController::showTutorialFor(const QString &pageKey)
{
    // Each row holds a function, called only when its key matches. Index 2 is the third step of
    // its section.
    static const struct {
        const char *key;
        const TutorialSection &(*section)();
        int index;
    } routes[] = {
        {"quick_menu", &TutorialSection::quickMenu, 0},
        {"quick_paste_format", &TutorialSection::quickMenu, 2},
        {"main_window", &TutorialSection::mainWindow, 0},
        {"paste_stack", &TutorialSection::pasteStack, 0},
    };
    if (pageKey.isEmpty()) {
        showFromStart();
        return;
    }
    for (const auto &route : routes)
        if (pageKey == QLatin1String(route.key)) {
            showTutorial(route.section(), route.index);
            return;
        }
    showTutorial();
}

bool TutorialWindowController::isVisible() const
{
    return window_ && window_->isVisible();
}

void TutorialWindowController::close()
{
    // Closing the window runs onClose, which pauses again; the second call only clears a source
    // that is already empty.
    model_.pause();
    if (window_)
        window_->close();
}

} // namespace qv
