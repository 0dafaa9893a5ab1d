#pragma once

#include "quickmenu/QuickMenuTab.h"

#include <QObject>

namespace qv {

// The current list of a list-scope chooser: one list, made with its first value and
// assigned by its owner, the quick menu's view state, whenever that sets its own
// current tab. Only the chooser (ScopeView) reads it back.
class ScopeState : public QObject {
    Q_OBJECT
public:
    explicit ScopeState(QuickMenuTab first, QObject *parent = nullptr) : QObject(parent), currentTab_(std::move(first)) {}
    const QuickMenuTab &currentTab() const { return currentTab_; }
    // Every assignment announces itself, the same list included.
    void setCurrentTab(const QuickMenuTab &list)
    {
        currentTab_ = list;
        emit currentTabChanged();
    }

signals:
    void currentTabChanged();

private:
    QuickMenuTab currentTab_;
};

} // namespace qv
