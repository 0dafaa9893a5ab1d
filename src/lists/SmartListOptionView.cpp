/*
 * Presents one stored rule as a kind picker with a matching editor beside it. The view keeps no
 * copy of the rule: read() and write() look the item up by its identifier on each call, and the
 * editors receive this view to reach the rule. A new choice in the picker is written first, and
 * then the editor is replaced.
 */
#include "lists/SmartListOptionView.h"

#include "foundation/Localization.h"
#include "history/RuleTypes.h"
#include "store/CoreDataManager.h"
#include "store/GroupItem.h"
#include "store/SmartListOptionItem.h"

#include <QComboBox>
#include <QHBoxLayout>

namespace qv {

SmartListOptionView::SmartListOptionView(ObjectId rule, const ListsEnvironment &env, QWidget *parent)
    : QWidget(parent), rule_(rule), env_(env), kind_(new QComboBox(this))
{
    auto *l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    for (FilterType t : FilterTypes::allCases)
        kind_->addItem(Localization::localized(FilterTypes::titleKey(t)), int(t));
    fixPickerWidth(kind_, 120);
    const FilterType current = read().option;
    kind_->setCurrentIndex(kind_->findData(int(current)));
    l->addWidget(kind_);
    showEditor(current);
    // Connected only after the stored kind has been selected, so filling and presetting the picker
    // writes nothing back.
    connect(kind_, &QComboBox::currentIndexChanged, this, [this] {
        const auto t = FilterType(kind_->currentData().toInt());
        // The kind is stored before the new editor is built, so an editor that reads the rule
        // finds the new kind.
        write([t](SmartListOption &o) { o.option = t; });
        showEditor(t);
    });
}

SmartListOptionItem *SmartListOptionView::item() const
{
    ManagedObjectContext *ctx = env_.contextOrView();
    return ctx ? ctx->existing<SmartListOptionItem>(rule_) : nullptr;
}

SmartListOption SmartListOptionView::read() const
{
    const SmartListOptionItem *stored = item();
    return stored ? SmartListOption(*stored) : SmartListOption();
}

// The change works on a copy, which is then saved into the item. Listeners hear ruleChanged only
// after the save, and not at all when the item is gone.
void SmartListOptionView::write(const std::function<void(SmartListOption &)> &change)
{
    SmartListOptionItem *stored = item();
    if (!stored)
        return; // the rule was removed meanwhile
    SmartListOption rule(*stored);
    change(rule);
    rule.saveTo(*stored);
    emit ruleChanged();
}

void SmartListOptionView::showEditor(FilterType type)
{
    auto *l = static_cast<QHBoxLayout *>(layout());
    if (editor_) {
        l->removeWidget(editor_);
        delete editor_;
    }
    switch (type) {
    case FilterType::Keyword: editor_ = new KeywordOptionView(*this, this); break;
    case FilterType::MediaType: editor_ = new MediaTypeOptionView(*this, this); break;
    case FilterType::TextLength: editor_ = new TextLengthOptionView(*this, this); break;
    case FilterType::IsLink: editor_ = new LinkOptionView(*this, this); break;
    case FilterType::IsRemote: editor_ = new RemoteOptionView(*this, this); break;
    case FilterType::SourceApp: editor_ = new SourceAppOptionView(*this, env_, this); break;
    case FilterType::Group: editor_ = new GroupOptionView(*this, env_, this); break;
    }
    l->addWidget(editor_, 1);
}

} // namespace qv
