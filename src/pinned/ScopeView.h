#pragma once

#include "pinned/PinnedViewModel.h"
#include "quickmenu/ScopeState.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QKeyEvent;
class QVBoxLayout;

namespace qv {

class CoreDataManager;
class KeyMonitor;

// The two layouts of the list chooser.
enum class GroupStyle { list, flow };

// A chooser of list scopes: the preset lists "all" and "favorite", the user's lists and
// the smart lists, as a vertical menu of rows (list: with a divider before the smart
// lists, another before a last row that asks for a new list) or as wrapping chips
// (flow). A click, Return on the highlighted row, or (when asked) moving the highlight
// with the arrows chooses a list; every choice leaves through the callbacks, and the
// chooser never changes a list itself. A row's context menu asks to manage or delete
// its list (not for the presets). While shown it takes every key-down of the program
// (arrows move the highlight, wrapping; Return chooses; Escape dismisses) unless its
// key monitor is switched off.
class ScopeView : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const PinnedScope &)> onSelected;
        std::function<void(const std::optional<PinnedListInfo> &)> onManage; // none: a new list
        std::function<void(const PinnedListInfo &)> onDelete;
        std::function<void()> dismiss;
    };

    ScopeView(CoreDataManager &store, ScopeState &state, GroupStyle style, Callbacks callbacks, QWidget *parent = nullptr);
    ~ScopeView() override;

    void setSmall(bool small);
    void setSelectByKeyboardWhenMovingImmediately(bool on) { selectImmediately_ = on; }
    void setKeyboardMonitorEnabled(bool on);
    // The flow layout's frame (the chooser's own: 320 x 200).
    void setFlowFrame(const QSize &size);
    void setAccentColor(const QColor &color);

    // The rows in order: "all", "favorite", the user's lists, the smart lists.
    const QList<PinnedListInfo> &scopes() const { return scopes_; }
    int keyboardRows() const;
    int keyboardIndex() const { return keyboardIndex_; }
    void setKeyboardIndex(int index);
    std::optional<PinnedListInfo> highlightedList() const;
    int positionOf(const PinnedListInfo &list) const { return positionOf(list.id); }
    int positionOf(const ObjectId &list) const;
    // A key of the monitor: true when handled (every key is consumed while shown).
    bool handleKeyEvent(const QKeyEvent &event);
    void select(const PinnedListInfo &list);
    // The row or chip at a position (the list layout's new-list row after the lists).
    QWidget *rowWidget(int position) const { return rowWidgets_.value(position); }
    // The list under a point of the view (drops on a chip).
    std::optional<PinnedListInfo> listAt(const QPoint &point) const;
    void reload();

signals:
    void keyboardIndexChanged(int index);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    // Whether a list is the state's current one, by persistent identifier (two lists
    // without one count as the same).
    bool isCurrent(const PinnedListInfo &list) const;
    void registerMonitor();
    void cancelObserver();

    CoreDataManager &store_;
    QPointer<ScopeState> state_;
    GroupStyle style_;
    Callbacks callbacks_;
    bool small_ = false;
    bool selectImmediately_ = false;
    bool monitorEnabled_ = true;
    KeyMonitor *monitor_;
    QSize flowFrame_{320, 200};
    QColor accent_;
    QList<PinnedListInfo> scopes_;
    int keyboardIndex_ = -1;
    QWidget *content_ = nullptr;
    QList<QWidget *> rowWidgets_;
};

} // namespace qv
