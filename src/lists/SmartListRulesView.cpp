/*
 * Shows a list's rules as rows and builds all rows anew from the store after each addition or
 * removal. ruleOrder_ holds the identifiers in the order shown, which turns a row number back into
 * a rule. addRule() and removeRule() change the context, note whether the focus was inside this
 * view, rebuild, and then let focusRule() place the focus on the fresh rows.
 */
#include "lists/SmartListRulesView.h"

#include "foundation/Localization.h"
#include "lists/ListActions.h"
#include "lists/SmartListOptionView.h"
#include "store/CoreDataManager.h"
#include "store/GroupItem.h"
#include "store/SmartListOptionItem.h"
#include "viewkit/SymbolIcons.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace qv {

SmartListRulesView::SmartListRulesView(ObjectId list, ListsEnvironment env, QWidget *parent)
    : QWidget(parent), list_(list), env_(std::move(env)), layout_(new QVBoxLayout(this))
{
    layout_->setContentsMargins(4, 8, 4, 8);
    rebuild();
}

GroupItem *SmartListRulesView::list() const
{
    ManagedObjectContext *ctx = env_.contextOrView();
    return ctx ? ctx->existing<GroupItem>(list_) : nullptr;
}

// The first entry added, "all", is the one selected at the start. No list is read here, so the
// caller has to select the list's own value in the returned picker.
QWidget *SmartListRulesView::matchRow(QWidget *parent, QComboBox *&picker)
{
    const auto l10n = [](const char *key) { return Localization::localized(QString::fromLatin1(key)); };
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(l10n("pin_lists_match"), row));
    picker = new QComboBox(row);
    picker->addItem(l10n("pin_lists_match_all"), true);
    picker->addItem(l10n("pin_lists_match_any"), false);
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    layout->addWidget(picker);
    layout->addWidget(new QLabel(l10n("pin_lists_match_following"), row));
    layout->addStretch(1);
    return row;
}

void SmartListRulesView::clearLater(QLayout *layout)
{
    // Taking index 0 repeatedly empties the layout, since the remaining items move down. A stretch
    // has no widget, so only its layout item is deleted.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            // Without a parent the old widgets drop out of findChildren() at once, so ruleRows()
            // and the button lists see the new rows only, even before the deferred deletion
            // happens.
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
}

void SmartListRulesView::rebuild()
{
    clearLater(layout_);
    ruleOrder_.clear();
    const GroupItem *g = list();
    // When the list no longer exists, the view stays empty and ruleOrder_ too, so a later
    // removeRule() does nothing.
    if (!g)
        return;
    for (const SmartListOptionItem *rule : g->smartListOptions())
        ruleOrder_ << rule->objectId();
    const qsizetype n = ruleOrder_.size();
    for (qsizetype i = 0; i < n; ++i) {
        auto *rowWidget = new QWidget(this);
        auto *row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(0, 0, 0, 0);
        // The row keeps a reference to the environment, so it must be given the member env_ and
        // not a temporary copy.
        row->addWidget(new SmartListOptionView(ruleOrder_[i], env_, rowWidget), 1);
        if (n > 1) {
            auto *minus = new QPushButton(SymbolIcons::icon(QStringLiteral("minus.circle")), QString(), rowWidget);
            minus->setObjectName(QStringLiteral("minus"));
            // The row number is captured by value and holds only for this build of the rows. Each
            // removal ends in a rebuild, which makes new buttons with new numbers.
            connect(minus, &QPushButton::clicked, this, [this, i] { removeRule(int(i)); });
            row->addWidget(minus);
        }
        auto *plus = new QPushButton(SymbolIcons::icon(QStringLiteral("plus.circle")), QString(), rowWidget);
        plus->setObjectName(QStringLiteral("plus"));
        connect(plus, &QPushButton::clicked, this, &SmartListRulesView::addRule);
        row->addWidget(plus);
        layout_->addWidget(rowWidget);
    }
    layout_->addStretch(1);
}

QList<SmartListOptionView *> SmartListRulesView::ruleRows() const
{
    return findChildren<SmartListOptionView *>();
}

QList<QPushButton *> SmartListRulesView::minusButtons() const { return findChildren<QPushButton *>(QStringLiteral("minus")); }

QList<QPushButton *> SmartListRulesView::plusButtons() const { return findChildren<QPushButton *>(QStringLiteral("plus")); }

void SmartListRulesView::addRule()
{
    GroupItem *g = list();
    ManagedObjectContext *ctx = env_.contextOrView();
    if (!g || !ctx)
        return;
    const SmartListOptionItem *rule = ListActions::insertRule(*ctx, *g);
    // A failed insertion gives no identifier. The rows are still rebuilt, but the focus is not
    // moved.
    const std::optional<ObjectId> added = rule ? std::optional<ObjectId>(rule->objectId()) : std::nullopt;
    // This must be asked before rebuild(), which detaches the old rows and with them the focused
    // widget. If the focus was outside this view, it is left where it is.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    rebuild();
    // The rebuild took away the "+" that had the focus: the focus goes to the new rule,
    // not down the chain to the list's name, where the next key would replace the name.
    if (added && hadFocus)
        focusRule(*added);
}

// Looks the row up by identifier, because the row widgets from before the rebuild are gone. An
// identifier without a row changes nothing.
void SmartListRulesView::focusRule(const ObjectId &rule)
{
    for (SmartListOptionView *row : ruleRows()) {
        if (row->ruleId() != rule)
            continue;
        // The rule's first text field (a new rule's keyword) takes the next keys; a picker
        // would only look its entries up by them, and the letter would be lost.
        QWidget *target = row->kindEditor() ? row->kindEditor()->findChild<QLineEdit *>() : nullptr;
        (target ? target : row->kindPicker())->setFocus(Qt::OtherFocusReason);
        return;
    }
}

// Refuses a row out of range and the removal of the last rule, even when no button asked for it.
// The focus then goes to the same row number, limited to the last row: with three rules, removing
// row 2 leaves two, and min(2, 1) picks row 1, while removing row 0 picks the new row 0.
void SmartListRulesView::removeRule(int row)
{
    ManagedObjectContext *ctx = env_.contextOrView();
    if (!ctx || row < 0 || row >= ruleOrder_.size() || ruleOrder_.size() < 2)
        return;
    if (auto *rule = ctx->existing<SmartListOptionItem>(ruleOrder_[row]))
        ctx->deleteObject(rule);
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    rebuild();
    // As after "+": the rule that took the removed one's place gets the focus.
    if (hadFocus && !ruleOrder_.isEmpty())
        focusRule(ruleOrder_.at(std::min<qsizetype>(row, ruleOrder_.size() - 1)));
}

} // namespace qv
