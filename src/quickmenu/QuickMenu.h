#pragma once

#include "foundation/Scheduler.h"
#include "viewkit/Popover.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QHBoxLayout;
class QToolButton;
class QVBoxLayout;

namespace qv {

class ActionLabel;
class HistoryList;
class QuickMenuSearchTextField;
class QuickMenuViewState;
class ScopeHListView;
class Tip;
class UserDefaults;

// What fills the quick-menu panel: the cards of the page (or "no records" on an empty
// page), the search pill floating over the list's bottom-right corner, the row of lists,
// and a footer (shown while the pointer is over the panel, or always when the user asks)
// with the page hints, the search button, the plain-text switch and the controls the
// shell adds (output formats, the quick-menu settings, the gear menu). It follows the
// view state, tells it whether the pointer is over the panel, and measures its own
// height: growth shows at once, a shrink only when no growth follows within 0.3 s, so
// the panel does not flicker while a page fills; a search's answer takes its height at
// once, growing or shrinking. The parts stand at the top, so a shrink only ever takes
// off empty background; the search pill stands below the cards, never over one.
class QuickMenu : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 340;
    static constexpr qreal kCornerRadius = 8;
    static constexpr std::chrono::milliseconds kShrinkDelay{300};

    QuickMenu(QuickMenuViewState &state, UserDefaults &defaults, Scheduler &scheduler, QWidget *parent = nullptr);
    ~QuickMenu() override;

    QuickMenuViewState &state() const { return state_; }
    HistoryList *historyList() const { return list_; }
    ScopeHListView *scopeRow() const { return scope_; }
    QuickMenuSearchTextField *searchField() const { return field_; }
    QWidget *searchPill() const { return pill_; }
    // The key hint in the pill ("Tab" while the search row shows).
    QLabel *searchHint() const { return pillHint_; }
    QWidget *footer() const { return footer_; }
    QWidget *emptyNotice() const { return empty_; }
    ActionLabel *nextPageLabel() const { return next_; }
    ActionLabel *previousPageLabel() const { return previous_; }
    QToolButton *searchButton() const { return searchButton_; }
    QToolButton *plainModeButton() const { return plainButton_; }
    // The help legend shown while the help is on (none: no legend).
    std::function<std::unique_ptr<QWidget>(const QStringList &items, const QStringList &actions)> helpFactory;
    Popover *helpPopover() const { return help_; }
    // The help's tips of the footer's controls now on screen, from left to right.
    QList<Tip *> shownHelpTips() const;

    // Adds a control at the end of the footer's right row (output formats, settings,
    // gear menu). `holdsFooter`: the footer stays while it answers true (its popover is
    // open).
    void addFooterControl(QWidget *control, std::function<bool()> holdsFooter = {});
    // Whether the footer shows now.
    bool footerShown() const;

    // Reads the view state again now (normally coalesced to once per turn of the loop).
    void render();
    // The measured content height (what the panel is sized to).
    int contentHeight() const;

signals:
    // The measured height the panel should take (after the delayed shrink).
    void heightChanged(int height);
    // The key legend and the footer's tips were placed beside the panel.
    void helpArranged();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scheduleRender();
    void measure();
    void placePill();
    void updateHelp();
    void scheduleArrange();
    void arrangeHelp();

    QuickMenuViewState &state_;
    UserDefaults &defaults_;
    Scheduler &scheduler_;
    QVBoxLayout *column_;
    QWidget *listArea_;
    QVBoxLayout *listColumn_;
    HistoryList *list_;
    QLabel *empty_;
    QWidget *pill_;
    QLabel *pillIcon_;
    QLabel *pillHint_;
    QLabel *pillText_;
    QuickMenuSearchTextField *field_ = nullptr;
    ScopeHListView *scope_;
    QWidget *scopeBox_;
    QWidget *footer_;
    QVBoxLayout *footerColumn_;
    QWidget *footerDivider_;
    QHBoxLayout *rightRow_;
    ActionLabel *next_;
    ActionLabel *previous_;
    QToolButton *searchButton_;
    QToolButton *plainButton_;
    QPointer<Popover> help_;
    QList<Tip *> helpTips_;
    QList<std::function<bool()>> footerHolds_;
    bool renderPending_ = false;
    bool arrangePending_ = false;
    QPointer<QWidget> watchedWindow_;
    std::optional<Scheduler::Handle> shrink_;
    int reportedHeight_ = 0;
    int measuredHeight_ = 0;
    quint64 answersLaidOut_ = 0; // the view state's search answers measured so far
};

} // namespace qv
