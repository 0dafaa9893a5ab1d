#pragma once

#include "quickmenu/FormatterMenu.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QTimer;
class QWindow;

namespace qv {

class GlobalMouseMonitor;
class HistoryItem;
class WindowList;
class WindowSystem;

// The borderless panel that hosts the format menu. It is placed by its top-left
// corner, floats above the quick menu, never activates (the program the user types in
// keeps its focus and caret) and shows only the menu's rounded background.
class FormatMenuWindow : public QWidget {
    Q_OBJECT
public:
    explicit FormatMenuWindow(FormatterMenu::ViewState &state, QWidget *parent = nullptr);
    FormatterMenu *menu() const { return menu_; }

private:
    FormatterMenu *menu_;
};

// Shows the format menu for one item below a card and turns keys into choices.
//
//   controller.onItemSelected = [](Formatter f) { ... paste in format f ... };
//   controller.onMenuClosed = [] { ... the popup takes its keys back ... };
//   controller.show(*item, cardBottomLeft);          // global coordinates
//   if (controller.showing()) ... hold back the popup's own hover and keys ...
//
// While it is shown the window holds the keyboard: it takes the keyboard grab from the
// window that held it (the quick menu's panel) and hands it back to that window when it
// closes, so typing never reaches the program under the popup in between. Its key
// handling sees every key of the program while it is the key window:
//   digits 1 to 9 choose that row (0 and numbers past the rows do nothing), Return the
//   highlighted row; Down and Up move the highlight (never past either end); Space held
//   shows every row's preview until it is released; Escape closes; other keys nothing.
// Every key is consumed while the menu shows. Keys pressed before the first key
// release since the window took the keyboard do nothing: the digit or Return held to
// open the menu, and its auto-repeat, must not choose a row.
//
// A choice closes the menu (reporting onMenuClosed) and then reports the format. A
// click outside the window, or losing the keyboard, closes it too.
class FormatMenuWindowController : public QObject {
    Q_OBJECT
public:
    struct Services {
        WindowSystem *windows = nullptr;     // none: no grab (offscreen views, tests)
        GlobalMouseMonitor *mouse = nullptr; // none: outside clicks are not seen
    };

    explicit FormatMenuWindowController(Services services,
                                        FormatterMenu::ViewState &state = FormatterMenu::ViewState::shared(),
                                        QObject *parent = nullptr);
    // A press of the key released at most this long before is the desktop's repeat.
    static constexpr quint64 kRepeatPairMs = 25;

    // Without a keyboard grab or outside clicks (offscreen views, tests).
    FormatMenuWindowController();
    ~FormatMenuWindowController() override;

    // Called after every close.
    std::function<void()> onMenuClosed;
    // Called with the chosen format, after the menu closed.
    std::function<void(Formatter)> onItemSelected;

    bool showing() const { return showing_; }
    FormatterMenu::ViewState &viewState() const { return state_; }
    // Built on first use and kept.
    FormatMenuWindow *window();

    // Opens the menu for the item with its top-left corner at `topLeft` (global
    // coordinates; moved up or left as far as needed to stay on that screen), the
    // first row highlighted and previews off.
    void show(const HistoryItem &item, const QPoint &topLeft);
    void show(std::optional<ObjectId> item, const QString &title, const QPoint &topLeft);
    // Closes the menu, resets the view state and reports onMenuClosed.
    void close();

    // Whether the key handling is installed (the window is the key window).
    bool observesKeyboard() const { return observing_; }

    // The frame of the frontmost on-screen window of the process (global coordinates,
    // decorations included); nothing when the process has no such window or the
    // identifier is not a process's.
    static std::optional<QRect> frontmostWindowFrame(const WindowList &windows, qint64 processId);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void becomeKey();
    void observeKeyboards();
    void unobserveKeyboardEvents();
    void tryGrab();
    void handBackKeyboard();
    bool handleKeyDown(const class QKeyEvent &event);
    bool handleKeyUp(const class QKeyEvent &event);

    Services s_;
    FormatterMenu::ViewState &state_;
    std::unique_ptr<FormatMenuWindow> window_;
    QTimer *retry_ = nullptr;
    int attempts_ = 0;
    bool showing_ = false;
    bool observing_ = false;
    bool grabbed_ = false;
    bool keyUpSeen_ = false;
    // The last release, until the next press tells whether it was a repeat's: a held key
    // may come as plain release-and-press pairs (synthetic keys on X11 ignore detectable
    // auto-repeat).
    struct LastRelease {
        int key = 0;
        quint64 timestamp = 0;
        bool wasFirst = false; // the first release since the menu took the keys
    };
    std::optional<LastRelease> lastRelease_;
    QPointer<QWindow> previousGrab_;
};

} // namespace qv
