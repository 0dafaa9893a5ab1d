#pragma once

#include "quickmenu/QuickMenuViewState.h"

#include <QScrollArea>

#include <functional>
#include <optional>

class QHBoxLayout;

namespace qv {

// The row of lists of the quick menu and of the pinned window: one chip per list ("all",
// "favorite", then the user's lists) and a plus button that opens the settings ready to
// add a list. The row is bound to a current tab that its owner keeps: the chip of that
// tab is highlighted and scrolled to the row's trailing edge whenever it changes (by a
// tap or from the keyboard); a tap makes a list the current tab. With more chips than
// room, the row scrolls sideways with the wheel and fades out at an edge that has more
// beyond it. The lists are read again each time the row is rebuilt; bound to the quick
// menu's view state, the row is rebuilt whenever the store announces that lists changed
// and what the chips show differs (a list made, renamed, recoloured or deleted). Lists
// are told apart by their object identifiers, so lists without a persistent identifier
// never share a chip's highlight.
class ScopeHListView : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kSwatchSide = 12;
    // Pixels one notch of a mouse wheel moves the strip.
    static constexpr int kWheelStep = 48;
    // Width of the fade at an edge beyond which more chips lie.
    static constexpr int kEdgeFade = 28;

    // What the row is bound to.
    struct Binding {
        // The chips' lists, in order.
        std::function<QList<QuickMenuTab>()> lists;
        // The current tab's list.
        std::function<ObjectId()> currentTab;
        // A chip was tapped.
        std::function<void(const QuickMenuTab &)> setCurrentTab;
        // The plus button: the settings, ready to add a list.
        std::function<void()> addList;
        // The clock the chips' hover fades run on: the popup's own, so that whoever
        // drives the popup's time drives them too; the GUI thread's when none is given.
        Scheduler *scheduler = nullptr;
    };

    explicit ScopeHListView(Binding binding, QWidget *parent = nullptr);
    // Bound to the quick menu's view state: its scope tab, which a tap sets.
    explicit ScopeHListView(QuickMenuViewState &state, QWidget *parent = nullptr);

    // Builds the chips again from the lists (and highlights the current tab).
    void rebuild();
    // The bound tab may have changed: its chip is highlighted and scrolled into view.
    void syncCurrentTab();
    // The list whose chip lies under a point of the row; none beside the chips.
    std::optional<QuickMenuTab> tabAt(const QPoint &point) const;
    // The chips' lists, in order, and which is highlighted.
    QList<QuickMenuTab> shownTabs() const { return tabs_; }
    int highlightedIndex() const;
    QWidget *chipAt(int index) const;
    QWidget *plusButton() const { return plus_; }
    // Off: the chips' hover highlight comes and goes at once instead of fading.
    void setAnimated(bool on);
    bool isAnimated() const { return animated_; }
    // Whether the row fades out at an edge (left or right): more chips lie beyond it.
    bool isFadedAt(Qt::Edge edge) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // The strip scrolls only sideways: a wheel turned either way moves it along.
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void build(const QList<QuickMenuTab> &lists);
    // The store says lists changed: the chips are built again when what they show did.
    void followLists();
    void highlight();
    Scheduler &fadeClock() const { return binding_.scheduler ? *binding_.scheduler : Scheduler::main(); }

    Binding binding_;
    QWidget *strip_;
    QHBoxLayout *row_;
    QList<QuickMenuTab> tabs_;
    QList<QWidget *> chips_;
    QWidget *plus_ = nullptr;
    QWidget *fade_ = nullptr;
    ObjectId shownTab_;
    bool animated_ = true;
};

} // namespace qv
