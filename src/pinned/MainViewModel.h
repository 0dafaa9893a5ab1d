#pragma once

#include "pinned/PinnedViewModel.h"

#include <QHash>
#include <QList>
#include <QModelIndex>
#include <QObject>
#include <QSet>
#include <QUrl>

#include <functional>
#include <memory>

namespace qv {

class CoreDataManager;

// The view model of one list of a list-browsing window.
class GroupViewModel : public QObject {
    Q_OBJECT
public:
    explicit GroupViewModel(PinnedListInfo group, QObject *parent = nullptr);

    // The identity of this view model object, as text; equal view models have equal ids.
    QString id() const;
    bool isNotAllList() const { return group_.presetId != QLatin1String("all"); }
    const PinnedListInfo &group() const { return group_; }
    QList<ObjectId> filteredItems;
    QSet<int> selections;
    QString searchText;

private:
    PinnedListInfo group_;
};

// The models of a window that browses the history list by list: the lists of its side
// bar (pinned first, then the others), one view model per list, the items of the list
// shown with a selection, and drops of items: onto a new list (made, named "New List")
// or onto an existing one (not a smart list). The copy-stack mode hands the selected
// items to the copy stack. The drop URLs are object URIs of history items; URLs that name
// no item are skipped. GUI thread.
class MainViewModel : public QObject {
    Q_OBJECT
public:
    enum class ViewMode { list, grid };
    static constexpr const char kCreatedReason[] = "group-list-created";
    static constexpr const char kSaveReason[] = "view-context-save";

    struct Services {
        explicit Services(CoreDataManager &s) : store(s) {}
        CoreDataManager &store;
        // Opens one of the program's windows by identifier ("copyStack").
        std::function<void(const QString &identifier)> openWindow;
        // Hands items to the copy stack (none: the copy stack opens with what it holds).
        std::function<void(const QList<ObjectId> &items)> openCopyStack;
    };

    explicit MainViewModel(Services services, QObject *parent = nullptr);

    // The text key of a list in the dictionaries: the printed form of its identifier.
    static QString listKey(const PinnedListInfo &list);

    QList<PinnedListInfo> groupItems;
    QString groupSelectionId;
    bool isAddListPresent = false;
    bool isEditListPresent = false;
    bool isSedCommandPresent = false;
    ViewMode viewMode = ViewMode::list;
    bool isSideShowing = true;
    bool isStackMode = false;
    QList<ObjectId> allItems;
    QList<ObjectId> filteredItems;
    QSet<int> selection; // rows of filteredItems

    QList<PinnedListInfo> pinnedGroupItems() const;
    QList<PinnedListInfo> unpinnedGroupItems() const;
    std::optional<PinnedListInfo> selectedGroupItem() const;
    QList<ObjectId> selectedItems() const;
    const QHash<QString, GroupViewModel *> &groupViewModels() const { return groupViewModels_; }

    // The cached view model of a list; a new one is stored on the next turn.
    GroupViewModel *groupViewModel(const PinnedListInfo &list);
    // A new list holding the dropped items. A list whose save fails leaves nothing behind.
    bool createList(const QList<QUrl> &urls);
    // The dropped items join the list (nothing for a smart list).
    bool dropOnNewList(const QList<QUrl> &urls, const PinnedListInfo &list);
    void openCopyStack();
    void reloadLists();

signals:
    void changed();

private:
    QList<HistoryItem *> resolve(const QList<QUrl> &urls) const;

    Services s_;
    QHash<QString, GroupViewModel *> groupViewModels_;
};

} // namespace qv
