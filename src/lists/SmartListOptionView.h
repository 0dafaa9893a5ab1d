#pragma once

#include "lists/ListsEnvironment.h"
#include "lists/OptionViews.h"
#include "store/ObjectId.h"

#include <QWidget>

class QComboBox;

namespace qv {

class SmartListOptionItem;

// The row of one smart-list rule: the kind picker (120 points; the seven kinds in their
// declared order) and the editor of the chosen kind. The rule is the stored rule item
// with this identifier in the view context: every read builds the rule from the item,
// every change is written back into it at once (the chosen kind and its fields; the
// other kinds' stored fields stay, so switching kinds away and back loses nothing).
// Switching kinds builds the new kind's editor afresh.
class SmartListOptionView : public QWidget, public RuleBinding {
    Q_OBJECT
public:
    SmartListOptionView(ObjectId rule, const ListsEnvironment &env, QWidget *parent = nullptr);

    const ObjectId &ruleId() const { return rule_; }
    QComboBox *kindPicker() const { return kind_; }
    QWidget *kindEditor() const { return editor_; }

    SmartListOption read() const override;
    void write(const std::function<void(SmartListOption &)> &change) override;

signals:
    void ruleChanged();

private:
    SmartListOptionItem *item() const;
    void showEditor(FilterType type);

    ObjectId rule_;
    const ListsEnvironment &env_;
    QComboBox *kind_;
    QWidget *editor_ = nullptr;
};

} // namespace qv
