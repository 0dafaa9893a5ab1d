#pragma once

#include "lists/ListsEnvironment.h"
#include "store/ObjectId.h"

#include <QList>
#include <QFrame>
#include <QWidget>

class QLineEdit;
class QComboBox;
class QPushButton;
class QVBoxLayout;

namespace qv {

class GroupItem;
class SmartListRulesView;

// The card of one ignore list: its name (typed straight into the list), a delete
// button, the match picker (all or any of the rules) and its rule rows.
class IgnoreListCard : public QFrame {
    Q_OBJECT
public:
    IgnoreListCard(ObjectId listId, ListsEnvironment env, QWidget *parent = nullptr);

    const ObjectId &listId() const { return list_; }
    QLineEdit *nameField() const { return name_; }
    QComboBox *matchPicker() const { return match_; }
    QPushButton *deleteButton() const { return delete_; }
    SmartListRulesView *rules() const { return rules_; }

signals:
    void deleteRequested();

private:
    GroupItem *list() const;

    ObjectId list_;
    ListsEnvironment env_;
    QLineEdit *name_;
    QComboBox *match_;
    QPushButton *delete_;
    SmartListRulesView *rules_;
};

// The ignore lists, the ignore page's third tab: smart lists whose copies are deleted
// right after capture. One card per list, each followed by an "or"; a button adds the
// next list ("ign_<n>", n one more than the highest number so far). Adding and deleting
// save at once; names, match mode and rules change the view context, which is saved
// when the view goes away, so that the capture sees them.
class IgnoreListsView : public QWidget {
    Q_OBJECT
public:
    explicit IgnoreListsView(ListsEnvironment env = ListsEnvironment::current(), QWidget *parent = nullptr);
    ~IgnoreListsView() override;

    // The number after the first "_" of a presetId; -1 when there is none.
    static int presetNumber(const QString &presetId);
    // The number the next ignore list gets after these presetIds.
    static int nextNumber(const QStringList &presetIds);

    void reload();
    void addIgnoreList();
    void deleteList(const ObjectId &list);

    QList<IgnoreListCard *> cards() const { return cards_; }
    QPushButton *addButton() const { return add_; }

private:
    void rebuild();

    ListsEnvironment env_;
    QList<ObjectId> lists_;
    QList<IgnoreListCard *> cards_;
    QVBoxLayout *cardsLayout_;
    QPushButton *add_;
};

} // namespace qv
