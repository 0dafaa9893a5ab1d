#pragma once

#include "foundation/Scheduler.h"
#include "pinned/ApplicationView.h"
#include "pinned/PinnedBottomToolbar.h"
#include "pinned/PinnedViewModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QStackedWidget;
class QVBoxLayout;

namespace qv {

class MainViewModel;
class PinnedEmptyView;
class PinnedItemList;
class PinnedSearchRow;
class PinnedTitleBar;
class PinnedViewModel;
class ScopeHListView;

// The whole content of the pinned window: the title bar, the row of list scopes (the
// quick menu's row of lists, bound to the scope; while "pinnedViewShowLists" is on), the
// search row (while "showSearch" is on) and the item list, or the empty state when there
// is nothing to show; the bottom toolbar floats over the lower leading corner and the
// update badge over the lower trailing one. Both show while the window is at least 250
// points high or the pointer is over it. With "autoCollapse" on the window grows 0.05 s
// after the pointer enters and shrinks 0.4 s after it leaves. Everything inside takes the
// accent the settings choose ("useSystemAccentColor": the desktop's, else the list colour
// "customAccentColor"), again at once when they change.
//
// Items dropped from the window's own rows onto the row of list scopes join the list
// under the pointer, or a new list when dropped beside the lists; drops from other
// programs are refused.
class PinnedView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kToolbarHeightLimit = 250;
    static constexpr std::chrono::milliseconds kExpandDelay{50};
    static constexpr std::chrono::milliseconds kCollapseDelay{400};

    struct Parts {
        std::function<QList<PinnedApplication>()> applications;
        std::function<std::unique_ptr<QWidget>()> preferencesMenu;
        // The settings button's popover (the settings page's appearance controls).
        std::function<std::unique_ptr<QWidget>()> appearancePicker;
        // The self-updater: its property "badgeVisible" shows the update badge.
        QObject *updater = nullptr;
        // Sets the window's height: expanded (500) or collapsed (190).
        std::function<void(bool expanded)> updateHeight;
        // Opens another of the program's windows by identifier ("copyStack"); a window
        // that is not there opens nothing.
        std::function<void(const QString &identifier)> openWindow;
    };

    PinnedView(PinnedViewModel &vm, Parts parts, QWidget *parent = nullptr);
    ~PinnedView() override;

    PinnedViewModel &viewModel() const { return vm_; }
    PinnedTitleBar *titleBar() const { return titleBar_; }
    PinnedItemList *list() const { return list_; }
    PinnedEmptyView *emptyView() const { return empty_; }
    PinnedSearchRow *searchRow() const { return searchRow_; }
    PinnedBottomToolbar *toolbar() const { return toolbar_; }
    ScopeHListView *scopeRow() const { return scopeRow_; }
    QAbstractButton *updateBadge() const { return badge_; }
    MainViewModel &lists() const { return *lists_; }
    bool isHovered() const { return hovered_; }
    bool showsOverlays() const;

    // Collapses (190) or expands (500) the window and flips "fullMode".
    void toggleFullMode();
    // The pointer entered (true) or left (false) the content.
    void setHovered(bool hovered);

public slots:
    void refresh();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeOverlays();
    void appMenuPresentChanged(bool present);
    // Sets the accent of "useSystemAccentColor" / "customAccentColor" for everything inside.
    void applyAccent();

    PinnedViewModel &vm_;
    Parts parts_;
    std::unique_ptr<MainViewModel> lists_;
    PinnedTitleBar *titleBar_;
    ScopeHListView *scopeRow_;
    PinnedSearchRow *searchRow_;
    QStackedWidget *stack_;
    PinnedItemList *list_;
    PinnedEmptyView *empty_;
    PinnedBottomToolbar *toolbar_;
    QAbstractButton *badge_;
    QVBoxLayout *column_;
    bool hovered_ = false;
    Scheduler::Handle collapseTask_ = 0;
};

} // namespace qv
