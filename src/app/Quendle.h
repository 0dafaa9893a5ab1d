#pragma once

#include "app/MenuFooter.h"
#include "history/History.h"
#include "platform/PasteboardItem.h"

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <optional>

class QMenu;

namespace qv {

class ApplicationListUtils;
class ClearConfirmation;
class Clipboard;
class FrontmostAppManager;
class FrontmostAppTracker;
class HistoryBridge;
class HistoryItem;
class ManagedObjectContext;
class UserDefaults;
class WindowManager;

// The tray controller: owns the tray icon and its command menu, registers the menu
// defaults, wires the clipboard monitor to its consumers (the new-copy hooks, in this
// order: copy stack, History.add, the title, the seen applications) and starts its
// polling, keeps the icon, its visibility and its title (shown as the tooltip) in step
// with the settings, and clears the history in three ways, each after a confirmation
// unless the user turned confirmations off.
//
// A secondary click opens the command menu (it holds no history entries); a primary
// click toggles the pinned window. GUI thread.
class Quendle : public QObject {
    Q_OBJECT
public:
    struct Services {
        Clipboard &clipboard;
        HistoryBridge &bridge;     // the view context
        History &history;          // History.add for new copies, the clears
        FrontmostAppTracker &frontmost;
        WindowManager &windows;
        ClearConfirmation &confirmation;
        UserDefaults *defaults = nullptr; // none: the standard user defaults
        ApplicationListUtils *applications = nullptr;
        // The application the user last worked in that is not this program, which the
        // ignore entries name and act on (none: the frontmost application unless it is ours).
        const FrontmostAppManager *activeApp = nullptr;
        // The copy stack's new-copy hook, first of all (none until the copy stack exists).
        std::function<void(const QList<HistoryItem *> &)> copyStackHook;
        // The shortcut stored for a global hot-key name.
        std::function<std::optional<QKeySequence>(const QString &)> shortcutOf;
        // Whether the tray icon is made at all (no tray host in unit tests).
        bool trayIcon = true;
    };

    static constexpr int statusItemTitleMaxLength = 12;

    explicit Quendle(Services services, QObject *parent = nullptr);
    ~Quendle() override;

    QSystemTrayIcon *statusItem() const { return statusItem_.get(); }
    QMenu *menu() const { return menu_.get(); }
    QString statusItemTitle() const { return title_; }
    QString statusItemImageName() const { return imageName_; }
    bool isStatusItemVisible() const;

    // The history's item at a 0-based position, newest first; none outside the history.
    HistoryItem *historyItem(int index) const;

    // The clears. Each removes the items on a worker, a step at a time, and returns at once
    // (History::clear). `done` (optional) learns whether the history was cleared, once it
    // is: false when the user declined the confirmation or the store failed; it is not
    // called when the program's quit stopped the clear.
    using Done = std::function<void(bool cleared)>;
    void clear(bool suppressConfirmation, Done done = {});
    void clearScope(bool suppressConfirmation, Done done = {});
    void clearAll(bool suppressConfirmation, bool clearFavorites, bool clearWithAlias, Done done = {});
    // clear(true) at quit ("clearOnQuit"), the whole of it, waited for: when the program
    // has ended the unpinned history is gone from the store and its content files.
    void clearAtQuit();
    // One confirmation at a time: while the user has not answered, further clears are
    // declined at once (done(false)) instead of stacking questions.
    bool isClearPending() const { return clearPending_; }
    // Whether a clear that does not suppress it asks the user first.
    bool willConfirmClear() const;

    // A footer command by its tag; unknown tags do nothing.
    void menuItemAction(int tag);
    // The window a command opens (a WindowManager identifier), empty for the others.
    static QString windowOf(MenuFooter command);
    void performStatusItemClick(QSystemTrayIcon::ActivationReason reason);
    // Rebuilds the footer entries from the current settings and frontmost application.
    void rebuildMenu();
    // The title from the clipboard's current content (not from the item).
    void updateMenuTitle();
    void updateStatusItemImage(const QString &menuIcon);
    void onNewCopy(const QList<HistoryItem *> &items);

    // The title the clipboard's items give: "" with the setting off or for concealed
    // content, "[Image]" for an image, else the trimmed text cut to 12 characters.
    static QString titleFor(const QList<PasteboardItem> &items, bool showRecentCopy);
    // The footer context of this moment.
    MenuFooters::Context footerContext() const;
    // The bundle identifier the ignore entries act on; "" when there is none.
    QString currentApp() const;

protected:
    // The key equivalents shown in the menu work while it is open.
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void quitRequested();
    void menuRebuilt();

private:
    void setUpStatusItem();
    void setUpObservers();
    void addFooterItems();
    void runClear(const QString &message, const QString &informative, bool suppress,
                  std::function<void(History::Cleared)> action, Done done);
    void afterClear();
    UserDefaults &defaults() const;

    Services s_;
    std::unique_ptr<QSystemTrayIcon> statusItem_;
    std::unique_ptr<QMenu> menu_;
    QString title_;
    QString imageName_;
    bool statusItemVisible_ = false;
    bool clearPending_ = false;
    QList<QPair<QKeySequence, int>> menuKeys_; // key equivalent -> tag, of the entries shown
};

} // namespace qv
