#pragma once

#include "quickmenu/QuickMenuViewState.h"

#include <QScrollArea>

#include <functional>

class QHBoxLayout;

namespace qv {

// The quick menu's row of lists: one chip per list ("all", "favorite", then the user's
// lists) and a plus button that opens the settings ready to add a list. The chip of
// the current tab is highlighted and scrolled to the row's trailing edge whenever the
// tab changes (by a tap or from the keyboard); a tap makes a list the current tab. The
// lists are read again each time the row is rebuilt. Lists are told apart by their
// object identifiers, so lists without a persistent identifier never share a chip's
// highlight.
class ScopeHListView : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kSwatchSide = 12;

    explicit ScopeHListView(QuickMenuViewState &state, QWidget *parent = nullptr);

    // Builds the chips again from the lists (and highlights the current tab).
    void rebuild();
    // The chips' lists, in order, and which is highlighted.
    QList<QuickMenuTab> shownTabs() const { return tabs_; }
    int highlightedIndex() const;
    QWidget *chipAt(int index) const;
    QWidget *plusButton() const { return plus_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    void currentTabChanged();
    void highlight();

    QuickMenuViewState &state_;
    QWidget *strip_;
    QHBoxLayout *row_;
    QList<QuickMenuTab> tabs_;
    QList<QWidget *> chips_;
    QWidget *plus_ = nullptr;
    ObjectId shownTab_;
};

} // namespace qv
