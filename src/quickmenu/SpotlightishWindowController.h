#pragma once

#include "quickmenu/CaretProbe.h"
#include "quickmenu/QuickMenuPreferencesButton.h"
#include "quickmenu/UsageReport.h"
#include "store/ObjectId.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;
class QWindow;

namespace qv {

class Accessibility;
class Clipboard;
class CoreDataManager;
class FormatMenuPresenter;
class FormatMenuWindowController;
class SharingsPicker;
class WindowList;
class FrontmostAppTracker;
class GlobalMouseMonitor;
class HistoryItem;
class SearchIndex;
class KeyablePanel;
class KeyHold;
class PasteFocus;
class PopupKeyHandler;
class Plugin;
class PopupPlacement;
class QuickMenu;
class QuickMenuOptionsWindowController;
class QuickMenuViewState;
class Scheduler;
class UserDefaults;
class WindowSystem;

// The timing record of one opening of the popup: its steps in milliseconds.
class OpenTiming {
public:
    static constexpr qint64 kReportThresholdMs = 121;

    explicit OpenTiming(QString reason);
    void step(const QString &name);
    // "quickmenu_open reason=… total=…ms step=…ms …"; reported past the threshold.
    QString finish(const UsageReport &report);
    QString reason() const { return reason_; }
    QString stepsText() const;
    // For tests: the line for a total and steps, and whether it is reported.
    static QString line(const QString &reason, qint64 totalMs, const QString &steps);

private:
    QString reason_;
    QElapsedTimer clock_;
    qint64 lastMark_ = 0;
    QList<QPair<QString, qint64>> steps_;
};

// The quick menu's popup: a frameless panel that takes the keyboard while the program
// the user types in stays active (its window keeps the focus and the caret), shows the
// QuickMenu view over the view state, and turns a chosen item into a copy and, when set
// so, a paste into that program. It opens at the text caret (or where the settings say),
// keeps its top-left corner while its content grows and shrinks, stays on its screen,
// and closes on Escape, a choice, or a click outside it.
//
// A paste goes only to the window that was active when the popup opened: when another
// window became active meanwhile, the item is copied but not pasted, and a warning says
// so.
//
// Window: WM_CLASS "quorvella", title "Quick Menu".
class SpotlightishWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kResignCloseDelay{50};
    // How long an opening waits for the caret before it takes the fallback placement.
    static constexpr std::chrono::milliseconds kCaretDeadline{250};
    // How long in all an opening waits when the program asked has answered by then (it
    // is alive, only slow) but its caret has not come yet.
    static constexpr std::chrono::milliseconds kCaretPatience{750};
    // When the hidden popup is loaded and painted once after start.
    static constexpr std::chrono::milliseconds kPrepareDelay{1500};
    static constexpr const char kAutomationArgument[] = "--quickmenu-automation-trigger";
    static constexpr const char kWindowTitle[] = "Quick Menu";

    struct Services {
        explicit Services(CoreDataManager &s) : store(s) {}
        CoreDataManager &store;
        Clipboard *clipboard = nullptr;
        UserDefaults *defaults = nullptr; // none: the standard user defaults
        Scheduler *scheduler = nullptr;   // none: the store's
        WindowSystem *windows = nullptr;  // the keyboard grab (none: no grab)
        GlobalMouseMonitor *mouse = nullptr;
        Accessibility *accessibility = nullptr; // the caret (none: the fallbacks)
        WindowList *windowList = nullptr;       // the "window" placement (none: the pointer)
        FrontmostAppTracker *frontmost = nullptr;
        PasteFocus *pasteFocus = nullptr;
        UsageReport report;
        std::function<void()> requestPull;
        // Every close makes the pinned window give up the keyboard (none: no pinned
        // window); named: the window of the program the panel gives the keys back to.
        // True: the pinned window handed them on to another program's window, and the
        // panel gives them back to none of ours.
        std::function<bool(QWindow *keysComeBackTo)> resignPinnedKey;
        std::function<QStringList()> enabledFormatters;
        std::function<Plugin *(HistoryItem &)> displayPlugin;
        std::function<void(const QString &route)> openSettings;
        // A line for the user beside the tray (the popup could not be used, and why).
        std::function<void(const QString &message)> notice;
        // The item preview pane; none: no preview.
        std::function<std::unique_ptr<QWidget>(const ObjectId &item, const QString &appName,
                                                std::function<void()> choose)> previewPane;
        std::function<std::unique_ptr<QWidget>(const ObjectId &item, std::function<void()> done)> textEditor;
        // The footer's compact preferences (the settings button's popover); none: the
        // button only opens the settings page.
        std::function<std::unique_ptr<QWidget>(const QuickMenuPreferencesHooks &hooks)> preferencesPane;
        // The footer's gear menu (a button that opens its menu); none: no gear.
        std::function<std::unique_ptr<QWidget>()> gearMenu;
        // The help's key legend for rows of (key, what it does), localisation keys both.
        std::function<std::unique_ptr<QWidget>(const QStringList &items, const QStringList &actions)> helpPage;
        // The launch argument's traces (standard error); default: the launch arguments.
        std::optional<bool> automationTraces;
        // The whole history's search index shared with the pinned window; none: the quick
        // menu's own.
        SearchIndex *searchIndex = nullptr;
    };

    explicit SpotlightishWindowController(Services services, QObject *parent = nullptr);
    ~SpotlightishWindowController() override;

    // The popup on a list (none: "all") at the position the settings choose.
    void showPanel(std::optional<ObjectId> list = std::nullopt);
    // The popup on "all" at the pointer (the long press).
    void showSimplePopup();
    void closePanel();
    // The "popup" hot key: the next list when open, else open.
    void togglePopup();
    // A list's hot key: opens on it, or switches the open popup to it.
    void showListInSpotlightWindow(std::optional<ObjectId> list);
    // Resizes the panel to its content, keeping its top-left corner on its screen.
    void fitToContent(int width, int height);
    // Copies the item (plain text with Shift held or plain mode on, through the enabled
    // output formats) and pastes it when "quickMenuAutoPaste" is on, into `target` (0: the
    // window of another program that was active last); the keys held (`hold`) since the
    // choice are typed after it.
    void performSelection(const ObjectId &item, quint64 target, std::shared_ptr<KeyHold> hold = {});
    // The preview's button: pastes the item the preview shows.
    void pasteShownItem(const ObjectId &item);

    // Whether the popup is open: an opening under way, or its panel shown. Nothing else
    // keeps it: however the panel goes, the popup is closed.
    bool showing() const;
    // The item highlighted in the open popup; none when it is closed.
    std::optional<ObjectId> selectedItem() const;
    QuickMenuViewState &historyState() const { return *state_; }
    QuickMenu *contentView() const { return view_; }
    KeyablePanel *panel() const { return panel_.get(); }
    QuickMenuOptionsWindowController &optionsWindow() const { return *options_; }
    QuickMenuPreferencesButton *preferencesButton() const { return preferences_; }
    // The gear menu's button in the footer; none without one.
    QWidget *gearButton() const { return gear_; }
    PopupPlacement &placement() const { return *placement_; }
    // The format menu the long press opens.
    FormatMenuWindowController &formatMenu() const { return *formatMenu_; }
    // Opens a card's context menu at a global position (a right click does).
    void showContextMenu(const ObjectId &item, const QPoint &globalPos);
    std::optional<QPoint> anchor() const;

signals:
    // The popup shows (mapped, with its items) and closed.
    void shown();
    void closed();

private:
    void show(const QString &reason, std::optional<ObjectId> list, bool atPointer);
    // Closes the popup (keys, menus, the panel); `wasShowing`: it was open until now.
    void close(bool wasShowing);
    // Loads the list (none: "all") into the view state and lays the view out.
    void load(std::optional<ObjectId> list);
    // The first opening's one-time costs, paid while the panel is hidden.
    void prepare();
    // Places and shows the panel of opening `generation`, with the caret read for it.
    void place(quint64 generation, std::optional<CaretProbe::Reading> reading, bool atPointer);
    void installKeys();
    void removeKeys();
    // Closes the menus the panel opened (a card's menu, its submenus, its share menu).
    void closeMenus();
    void resignKey();
    void keyboardRefused();
    void copy(const ObjectId &item, bool removeFormatting, const QStringList &formats, bool moveToTop, bool paste,
              quint64 target, std::shared_ptr<KeyHold> hold = {});
    // A choice that pastes: the keys typed from now on wait for the paste, while the
    // panel goes. The key being handled as the choice is made (the next key, which
    // released the digit's wait) is the first of them.
    std::shared_ptr<KeyHold> holdKeysForPaste();
    // The search field's key (PopupKeyHandler::typeIntoSearchField): handed to the field
    // when it reached another widget of the popup.
    bool typeIntoSearchField();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void automation(const QString &line) const;
    UserDefaults &defaults() const;

    Services s_;
    bool automation_ = false;
    std::unique_ptr<QuickMenuViewState> state_;
    std::unique_ptr<QuickMenuOptionsWindowController> options_;
    std::unique_ptr<FormatMenuWindowController> formatMenu_;
    std::unique_ptr<FormatMenuPresenter> formatPresenter_;
    std::unique_ptr<SharingsPicker> sharing_;
    std::unique_ptr<KeyablePanel> panel_;
    QuickMenu *view_ = nullptr;
    QuickMenuPreferencesButton *preferences_ = nullptr;
    QWidget *gear_ = nullptr;
    std::unique_ptr<PopupKeyHandler> keys_;
    std::unique_ptr<CaretProbe> caret_;
    std::unique_ptr<PopupPlacement> placement_;
    // An opening under way whose panel is not placed and shown yet.
    bool opening_ = false;
    // The keys typed since the opening began, held until the panel takes the keyboard
    // (and with it these keys) as it shows.
    std::shared_ptr<KeyHold> openingKeys_;
    bool closing_ = false;
    // Each opening's number; the one placed last; its timing and caret until placed.
    quint64 showGeneration_ = 0;
    quint64 placedGeneration_ = 0;
    std::optional<OpenTiming> timing_;
    std::optional<CaretProbe::Reading> caretReading_;
    bool keysInstalled_ = false;
    // The key event the popup's keys are handling, the widget it reached, and whether a
    // hold took it.
    const QKeyEvent *keyBeingHandled_ = nullptr;
    QObject *keyReceiver_ = nullptr;
    bool keyTakenByHold_ = false;
    // A key handed to the search field (typeIntoSearchField), as it goes through the
    // filters again.
    const QEvent *forwardedKey_ = nullptr;
    // The keys typed after the key that closed the popup, held while the panel goes.
    std::shared_ptr<KeyHold> closingKeys_;
    // The server's stamps of the keys as they reach the popup's window, oldest first, for
    // the copies the accessibility bridge delivers later without them.
    struct KeyStamp {
        QEvent::Type type;
        int key;
        quint32 scanCode;
        bool autoRepeat;
        quint64 time;
    };
    std::deque<KeyStamp> keyStamps_;
    quint64 stampOf(const QKeyEvent &key);
    std::optional<int> anchorTop_;
    std::optional<int> anchorLeft_;
    // The window a paste is meant for: the one active when the popup opened.
    quint64 pasteTarget_ = 0;
};

} // namespace qv
