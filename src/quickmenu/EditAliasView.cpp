/*
 * Edits one item's alias in a line field that writes through to the store. The constructor fills
 * the field from aliasText(); from then on each edit by the user runs saveAlias(), which looks the
 * item up afresh in the view context, sets the alias and saves. Closing is only a signal,
 * dismissed(), and stores nothing.
 */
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
    field_->setText(aliasText());
    // textEdited, unlike textChanged, stays silent on setText(), so filling the field from code
    // never causes a save.
    connect(field_, &QLineEdit::textEdited, this, &EditAliasView::saveAlias);
    connect(field_, &QLineEdit::returnPressed, this, &EditAliasView::dismissed);
}

EditAliasView::EditAliasView(CoreDataManager &store, const ObjectId &item, std::function<void()> done, QWidget *parent)
    : EditAliasView(store, item, parent)
{
    // An empty function is not connected, since calling it would throw.
    if (done)
        connect(this, &EditAliasView::dismissed, this, [done = std::move(done)] { done(); });
}

QString EditAliasView::aliasText() const
{
    ManagedObjectContext *ctx = store_.viewContext();
    HistoryItem *item = ctx ? ctx->existing<HistoryItem>(item_) : nullptr;
    return item && !item->alias().isNull() ? item->alias() : QString();
}

void EditAliasView::saveAlias(const QString &text)
{
    ManagedObjectContext *ctx = store_.viewContext();
    HistoryItem *item = ctx ? ctx->existing<HistoryItem>(item_) : nullptr;
    // The item can go away while the editor is open; the edit is then dropped and aliasSaved() is
    // not emitted.
    if (!item || item->isDeleted())
        return;
    // As typed: nothing trimmed, an empty field is the empty alias.
    item->setAlias(text.isNull() ? QStringLiteral("") : text);
    store_.saveViewContext(QLatin1String(kSaveReason));
    emit aliasSaved();
}

// The line field leaves Escape unhandled, so the key press travels up to this parent.
void EditAliasView::keyPressEvent(QKeyEvent *event)
{
    // Closes like Return: what was typed is stored already.
    if (event->key() == Qt::Key_Escape) {
        emit dismissed();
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
