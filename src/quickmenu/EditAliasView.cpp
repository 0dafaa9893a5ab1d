#include "quickmenu/EditAliasView.h"

#include "foundation/Localization.h"
#include "store/CoreDataManager.h"
#include "store/HistoryItem.h"
#include "store/ManagedObjectContext.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

namespace qv {

EditAliasView::EditAliasView(CoreDataManager &store, const ObjectId &item, std::function<void()> done, QWidget *parent)
    : QWidget(parent)
    , store_(store)
    , item_(item)
    , done_(std::move(done))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    field_ = new QLineEdit(this);
    field_->setPlaceholderText(Localization::localized(QStringLiteral("quickmenu_alias_placeholder")));
    field_->setMinimumWidth(220);
    ManagedObjectContext *ctx = store_.viewContext();
    if (HistoryItem *h = ctx ? ctx->existing<HistoryItem>(item_) : nullptr)
        field_->setText(h->alias());
    layout->addWidget(field_);
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        commit();
        if (done_)
            done_();
    });
    setFocusProxy(field_);
}

bool EditAliasView::commit()
{
    ManagedObjectContext *ctx = store_.viewContext();
    HistoryItem *h = ctx ? ctx->existing<HistoryItem>(item_) : nullptr;
    if (!h || h->isDeleted())
        return false;
    if (h->alias() != field_->text()) {
        h->setAlias(field_->text());
        store_.saveViewContext(QStringLiteral("view-context-save"));
    }
    return true;
}

void EditAliasView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        if (done_)
            done_();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace qv
