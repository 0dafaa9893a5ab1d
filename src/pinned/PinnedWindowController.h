#pragma once

#include "pinned/PinnedView.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <memory>
#include <optional>

class QScreen;
class QWindow;

namespace qv {

class KeyHold;
class KeyMonitor;
class PinnedViewModel;
class PinnedWindow;
class Scheduler;
class UserDefaults;
class WindowSystem;

// Owns the pinned panel: builds it on first use (340 x 500, its right edge 80 points from
// the main screen's right edge and its top 24 points below the screen's top; later at its
// saved frame "PinnedWindow"), shows and hides it, pulls its frame back onto the main
// screen's usable area when it is shown, keeps it "always in front" while
// "pinAlwaysFront" is on (changed at run time, never by showing it again) and on every
// desktop, moves it to the screen in use while "pinAutoMoveToFocusingScreen" is on, and
// collapses it to 190 or expands it to 500 points keeping its top edge.
//
// While the panel is the active window its key monitor is installed and it reloads;
// when it stops being active the monitor is removed, the preview closes, and unless
// "pinAlwaysFront" is on the panel closes (not while its own paste hands the keyboard
// back to the program pasted into).
class PinnedWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 340;
    static constexpr int kExpandedHeight = 500;
    static constexpr int kCollapsedHeight = 190;
    static constexpr const char kFrameKey[] = "PinnedWindow";
    // How long after the quick menu closed over the panel the keys coming back to it are
    // handed on, at most (unless the user turns to the panel first).
    static constexpr int kHandOnLimitMs = 5000;

    struct Services {
        PinnedViewModel &vm;
        WindowSystem *windows = nullptr;  // none: no level or desktop changes (offscreen)
        UserDefaults *defaults = nullptr; // none: the view model's
        PinnedView::Parts parts;
        // The main screen (none: the screen under the pointer).
        std::function<QScreen *()> mainScreen;
        // Gives the keyboard a window of the program holds back to the program the user
        // works in (the window of another program active last); whether it held it.
        std::function<bool(QWindow *)> handFocusBack;
    };

    explicit PinnedWindowController(Services services, QObject *parent = nullptr);
    ~PinnedWindowController() override;

    // The panel; built on first use, null when there was no screen to build it on.
    PinnedWindow *window();
    PinnedView *view() const { return view_; }
    bool isVisible() const;

    // Closes a shown panel; else places it, shows it, makes it active and reloads.
    void toggleWindow();
    void show();
    void close();
    // The panel gives up the keyboard, as on any other loss of the focus: its key monitor
    // and preview go, and one that is not kept in front closes; one the user made active
    // again meanwhile keeps the keys. `keysComeBackTo`: the window a popup closing now
    // gives the keys back to; when it is this panel's, they go on to the program the user
    // works in (the window of another program active last), now or as they come. True
    // when they were handed on now: the popup then gives them back to no window of ours.
    bool resignKey(QWindow *keysComeBackTo = nullptr);
    // The per-list hot key: shows the panel on the list (by its persistentId).
    void showOnList(const QString &persistentId);
    // What the window manager opener does: toggles, or "list/<id>" shows on a list.
    void open(const QString &route);
    void updateHeight(bool expanded);

    // The first frame on a screen of that frame (Qt coordinates).
    static QRect firstFrame(const QRect &screenFrame);
    // The frame moved as little as needed to lie in `visible` (its size never changes).
    static QRect positionWindowOnScreen(const QRect &frame, const QRect &visible);
    // The new frame for a height, its top edge kept.
    static QRect heightChanged(const QRect &frame, int height);

    void handleBecomeKey();
    void handleResignKey();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    // After the panel's own paste: it takes the keyboard again, and the keys held since the
    // key that asked for the paste are typed into it once it has it.
    void becomeKeyAgain(std::shared_ptr<KeyHold> hold);
    QScreen *mainScreen() const;
    void saveFrame();
    void applyAlwaysFront();
    void applyFollowScreen();

    Services s_;
    std::unique_ptr<PinnedWindow> window_;
    PinnedView *view_ = nullptr;
    KeyMonitor *keys_;
    bool built_ = false;
    bool restoring_ = false;
    // The panel gave its keys on to the program the user works in as the quick menu closed
    // over it: whenever it becomes active again before this (the window manager may give it
    // the focus back, however late), it hands them on again; until the user turns to the
    // panel itself (a press in it, its hot key, its own paste).
    std::optional<QDeadlineTimer> handingOn_;
    // Keys held through the panel's own paste, typed into it once it is active again.
    std::shared_ptr<KeyHold> keysBack_;
};

} // namespace qv
