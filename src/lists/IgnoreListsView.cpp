/*
 * Shows the ignore lists as editable cards and passes their edits on to the store. The page keeps
 * object ids rather than list pointers: reload() fetches the ids and rebuild() makes a card for
 * each. A card looks its list up again on each edit and changes it in the view context, unsaved
 * until the page is destroyed. A delete click travels back as a signal to the page, which deletes
 * the list and reloads.
 */
#include "lists/IgnoreListsView.h"

#include "foundation/Localization.h"
#include "history/Lists.h"
#include "lists/ListsText.h"
#include "lists/SmartListRulesView.h"
#include "store/CoreDataManager.h"
#include "store/GroupItem.h"
#include "viewkit/TextStyles.h"
#include "viewkit/DerivedPalette.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qv {

namespace {

QLabel *fadedLabel(const QString &text, QFont font, qreal opacity, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    // Plain text keeps characters such as "<" in a translation from being read as markup.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(font);
    DerivedPalette::dimText(l, opacity);
    return l;
}

// The "or" between two cards: a short rule, the word, a short rule.
QWidget *orSeparator(QWidget *parent)
{
    auto *w = new QWidget(parent);
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->addStretch(1);
    for (int i = 0; i < 2; ++i) {
        auto *line = new QFrame(w);
        line->setFixedSize(100, 1);
        line->setStyleSheet(QStringLiteral("background: rgba(128,128,128,51);"));
        h->addWidget(line);
        // Only the first pass adds the word, which puts it between the two lines.
        if (i == 0)
            h->addWidget(fadedLabel(l10n("or"), TextStyles::footnote(), 0.3, w));
    }
    h->addStretch(1);
    return w;
}

} // namespace

IgnoreListCard::IgnoreListCard(ObjectId listId, ListsEnvironment env, QWidget *parent)
    : QFrame(parent), list_(listId), env_(std::move(env))
{
    setObjectName(QStringLiteral("ignoreListCard"));
    // The id selector keeps the background and the rounded corners on the card itself; a bare rule
    // would also reach its child widgets.
    setStyleSheet(QStringLiteral("#ignoreListCard { background: rgba(128,128,128,26); border-radius: 8px; }"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(8, 8, 8, 8);

    auto *top = new QHBoxLayout;
    name_ = new QLineEdit(this);
    // The name text carries a place for a number; filling it with nothing and trimming turns a
    // text like "List %1" into "List".
    name_->setPlaceholderText(l10n("ignore_lists_name").arg(QString()).trimmed());
    name_->setFrame(false);
    name_->setFont(TextStyles::headline());
    top->addWidget(name_, 1);
    delete_ = new QPushButton(l10n("delete"), this);
    delete_->setFlat(true);
    delete_->setFont(TextStyles::footnote());
    top->addWidget(delete_);
    v->addLayout(top);

    // match_ has no value until matchRow() sets it, so this must come before the code below that
    // selects an entry and connects to it.
    v->addWidget(SmartListRulesView::matchRow(this, match_));

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: rgba(128,128,128,128);"));
    v->addWidget(divider);
    rules_ = new SmartListRulesView(list_, env_, this);
    v->addWidget(rules_);

    // The stored values are shown before the signals are connected, otherwise setCurrentIndex()
    // could write the match mode straight back into the list. Entry 0 is taken to be "all", while
    // the handler below reads the entry's data, so the two must keep agreeing if the entries are
    // reordered.
    if (const GroupItem *g = list()) {
        name_->setText(g->name());
        match_->setCurrentIndex(g->matchAllCases() ? 0 : 1);
    }
    connect(name_, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (GroupItem *g = list())
            g->setName(text);
    });
    connect(match_, &QComboBox::currentIndexChanged, this, [this] {
        if (GroupItem *g = list())
            g->setMatchAllCases(match_->currentData().toBool());
    });
    connect(delete_, &QPushButton::clicked, this, &IgnoreListCard::deleteRequested);
}

// Null when there is no view context or the list no longer exists; callers then drop the edit.
GroupItem *IgnoreListCard::list() const
{
    ManagedObjectContext *ctx = env_.storeOrShared().viewContext();
    return ctx ? ctx->existing<GroupItem>(list_) : nullptr;
}

IgnoreListsView::IgnoreListsView(ListsEnvironment env, QWidget *parent) : QWidget(parent), env_(std::move(env))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto *content = new QWidget(scroll);
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(12, 8, 12, 8);
    v->addWidget(fadedLabel(l10n("ignore_custom_lists_desc"), TextStyles::body(), 0.5, content));
    // The cards get a container of their own, so that rebuild() can empty its layout without
    // touching the description or the add button.
    auto *cards = new QWidget(content);
    cardsLayout_ = new QVBoxLayout(cards);
    cardsLayout_->setContentsMargins(0, 0, 0, 0);
    v->addWidget(cards);
    add_ = new QPushButton(l10n("add_ignored_lists"), content);
    add_->setObjectName(QStringLiteral("addIgnoreList"));
    v->addWidget(add_);
    v->addStretch(1);
    scroll->setWidget(content);
    connect(add_, &QPushButton::clicked, this, &IgnoreListsView::addIgnoreList);
    reload();
}

IgnoreListsView::~IgnoreListsView()
{
    // Names, match modes and rules were typed into the view context; the capture reads
    // the store, so they are saved when the page goes.
    CoreDataManager &store = env_.storeOrShared();
    ManagedObjectContext *ctx = store.viewContext();
    // The view context is shared, so this save takes whatever else is pending in it too; without
    // changes nothing is saved.
    if (ctx && ctx->hasChanges())
        store.saveViewContext(CoreDataManager::kViewContextSaveReason);
}

// "ign_12" has its underscore at 3, so "12" is parsed and gives 12. "ign_" and "ign_1_2" give -1,
// because the whole rest must be a number.
int IgnoreListsView::presetNumber(const QString &presetId)
{
    const qsizetype underscore = presetId.indexOf(QLatin1Char('_'));
    if (underscore < 0)
        return -1;
    bool ok = false;
    const int n = presetId.mid(underscore + 1).toInt(&ok, 10);
    return ok ? n : -1;
}

int IgnoreListsView::nextNumber(const QStringList &presetIds)
{
    // Starting at -1 makes the first number 0 and lets ids without a number count for nothing.
    // "ign_0" and "ign_4" lead to 5: gaps are not filled.
    int highest = -1;
    for (const QString &id : presetIds)
        highest = std::max(highest, presetNumber(id));
    return highest + 1;
}

void IgnoreListsView::reload()
{
    lists_.clear();
    for (const GroupItem *g : Lists(env_.storeOrShared()).fetchIgnoreLists())
        lists_ << g->objectId();
    rebuild();
}

void IgnoreListsView::rebuild()
{
    // When a delete click leads here, the clicked card is still emitting its signal, so the old
    // cards must not be destroyed on the spot.
    SmartListRulesView::clearLater(cardsLayout_);
    cards_.clear();
    for (const ObjectId &id : lists_) {
        auto *card = new IgnoreListCard(id, env_, this);
        // The handler holds its own copy of the id, since reload() clears lists_ while the
        // deletion is still running.
        connect(card, &IgnoreListCard::deleteRequested, this, [this, id] { deleteList(id); });
        cardsLayout_->addWidget(card);
        cardsLayout_->addWidget(orSeparator(this));
        cards_ << card;
    }
}

void IgnoreListsView::addIgnoreList()
{
    Lists lists(env_.storeOrShared());
    QStringList presetIds;
    // The numbers come from a fresh fetch because lists_ holds only object ids, not preset ids.
    for (const GroupItem *g : lists.fetchIgnoreLists())
        presetIds << g->presetId();
    if (GroupItem *created = lists.createIgnoreList(nextNumber(presetIds))) {
        lists_ << created->objectId();
        rebuild();
    }
}

void IgnoreListsView::deleteList(const ObjectId &list)
{
    ManagedObjectContext *ctx = env_.storeOrShared().viewContext();
    if (GroupItem *g = ctx ? ctx->existing<GroupItem>(list) : nullptr)
        Lists(env_.storeOrShared()).deleteList(*g, false);
    // Reloading even when the list was not found removes a card whose list is already gone.
    reload();
}

} // namespace qv
