#include "quickmenu/EditAliasView.h"

#include "store/CoreDataManager.h"
#include "store/HistoryItem.h"
#include "store/ManagedObjectContext.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

namespace qv {

namespace {
constexpr const char kSaveReason[] = "view-context-save";
}

EditAliasView::EditAliasView(CoreDataManager &store, const ObjectId &item, QWidget *parent)
    : QWidget(parent), store_(store), item_(item), field_(new QLineEdit(this))
{
    setFixedWidth(kWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(field_);
    field_->setPlaceholderText(QString());
    opening_ = storedAlias();
    field_->setText(aliasText());
    connect(field_, &QLineEdit::textEdited, this, &EditAliasView::saveAlias);
    connect(field_, &QLineEdit::returnPressed, this, &EditAliasView::dismissed);
}

EditAliasView::EditAliasView(CoreDataManager &store, const ObjectId &item, std::function<void()> done, QWidget *parent)
    : EditAliasView(store, item, parent)
{
    if (done)
        connect(this, &EditAliasView::dismissed, this, [done = std::move(done)] { done(); });
}

QString EditAliasView::storedAlias() const
{
    ManagedObjectContext *ctx = store_.viewContext();
    HistoryItem *item = ctx ? ctx->existing<HistoryItem>(item_) : nullptr;
    return item ? item->alias() : QString();
}

QString EditAliasView::aliasText() const
{
    const QString alias = storedAlias();
    return alias.isNull() ? QStringLiteral("") : alias;
}

void EditAliasView::store(const QString &alias)
{
    ManagedObjectContext *ctx = store_.viewContext();
    HistoryItem *item = ctx ? ctx->existing<HistoryItem>(item_) : nullptr;
    if (!item || item->isDeleted())
        return;
    item->setAlias(alias);
    store_.saveViewContext(QLatin1String(kSaveReason));
    emit aliasSaved();
}

void EditAliasView::saveAlias(const QString &text)
{
    // As typed: nothing trimmed, an empty field is the empty alias.
    store(text.isNull() ? QStringLiteral("") : text);
}

void EditAliasView::cancel()
{
    // Nothing typed, nothing to take back (and nothing saved).
    if (storedAlias() != opening_ || storedAlias().isNull() != opening_.isNull())
        store(opening_);
    emit dismissed();
}

void EditAliasView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void EditAliasView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    field_->setFocus();
}

} // namespace qv
