#pragma once

#include "lists/ListsEnvironment.h"
#include "store/ObjectId.h"

#include <QList>
#include <QWidget>

class QComboBox;
class QLayout;
class QPushButton;
class QVBoxLayout;

namespace qv {

class GroupItem;
class SmartListOptionView;

// The rule rows of one smart list: a rule editor per rule, a "minus.circle" button on
// every row while the list has two rules or more (the last rule stays), and a
// "plus.circle" button that adds a keyword rule. A rule taken off the list is deleted:
// a rule without its list has no use. After "+" the new rule has the focus, after "-"
// the rule that took the removed one's place: its first text field, else its kind picker.
// Edits change the view context only; whoever owns the list saves it.
class SmartListRulesView : public QWidget {
    Q_OBJECT
public:
    SmartListRulesView(ObjectId list, ListsEnvironment env, QWidget *parent = nullptr);

    // Rows again from the list's rules (after the list changed elsewhere).
    void rebuild();
    void addRule();
    void removeRule(int row);

    QList<SmartListOptionView *> ruleRows() const;
    QList<QPushButton *> minusButtons() const;
    QList<QPushButton *> plusButtons() const;

    // The row "Match [all|any] of the following rules" of a smart list; the picker's data
    // is the list's matchAllCases. The picker is returned through `picker`.
    static QWidget *matchRow(QWidget *parent, QComboBox *&picker);
    // Takes every widget out of the layout and deletes it later: the button that asked
    // for the rebuild may be one of them.
    static void clearLater(QLayout *layout);

private:
    void focusRule(const ObjectId &rule);
    GroupItem *list() const;

    ObjectId list_;
    ListsEnvironment env_;
    QList<ObjectId> ruleOrder_;
    QVBoxLayout *layout_;
};

} // namespace qv
