#pragma once

#include "lists/ListsEnvironment.h"
#include "store/ObjectId.h"

#include <QMap>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <memory>
#include <vector>

class QAbstractButton;
class QTreeView;

namespace qv {

class GroupConfigSettingsView;
class ListsTableModel;
class ManagedObjectContext;

// The settings window's lists page: the preset lists, the collection lists and the smart
// lists with their counts and rule summaries; plus creates a list and opens its editor,
// minus deletes the selected lists, a row's menu edits or deletes it, the switch turns a
// list into a smart list and back. It reads the lists again when shown and whenever the
// store signals a change of lists. Counts are SQL aggregates worked out on workers and the
// rows show "…" until theirs arrives: memberships at once, smart lists (whose rules read
// every item's text) a little later, spread over a few connections.
//
// Settings links: openLink({"action": "add"}) opens the editor on a new list that is
// stored only when the user presses Done; openLink({"action": "edit", "id": <persistentId>})
// opens that list's editor (an unknown id closes an open editor). A link acts when it is
// handed over, once: the settings window hands over the links that arrive, not the
// pages the user goes back or forward to.
class ListsSettings : public QWidget {
    Q_OBJECT
public:
    explicit ListsSettings(const ListsEnvironment &env = ListsEnvironment::current(), QWidget *parent = nullptr);
    ~ListsSettings() override;

    ListsTableModel *model() const { return model_; }
    QTreeView *table() const { return table_; }
    QAbstractButton *plusButton() const { return plus_; }
    QAbstractButton *minusButton() const { return minus_; }
    // The open editor, if any.
    GroupConfigSettingsView *editor() const;

    void fetchLists();
    void createList();
    void toggleSmartList(const ObjectId &list, bool on);
    void editList(const ObjectId &list);
    void deleteList(const ObjectId &list);
    void deleteSelectedLists();
    QList<ObjectId> selectedLists() const;
    void openLink(const QMap<QString, QString> &params);

signals:
    // The counts of the presets and collection lists of the last fetch have arrived.
    void memberCountsReady();
    // Every count of the last fetch has arrived (smart lists last: each reads every item).
    void countsReady();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void openEditor(const ObjectId &list);
    void openNewListEditor();
    void showEditor(GroupConfigSettingsView *editor);
    static constexpr qsizetype kCountWorkers = 4;
    void startCounting(const QList<ObjectId> &cheap, const QList<ObjectId> &smart);
    void showContextMenu(const QPoint &pos);

    ListsEnvironment env_;
    ListsTableModel *model_;
    QTreeView *table_;
    QAbstractButton *plus_;
    QAbstractButton *minus_;
    QPointer<GroupConfigSettingsView> editor_;
    std::vector<std::unique_ptr<ManagedObjectContext>> counters_;
    std::shared_ptr<std::atomic<quint64>> generation_ = std::make_shared<std::atomic<quint64>>(0);
    int pendingCounts_ = 0;
};

// The page factory the settings window registers under the page key "lists".
std::unique_ptr<QWidget> makeListsSettingsPage();
// Hands a settings link's query to a page the factory made (does nothing to other widgets).
void openListsLink(QWidget *page, const QMap<QString, QString> &params);

} // namespace qv
