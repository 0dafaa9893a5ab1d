/*
 * Shows the lists in a tree and carries out creating, editing, switching and deleting them through
 * the store's view context. Each change leads back to fetchLists(), which refills the model and
 * then starts the counts on background contexts. Results return to the GUI thread tagged with a
 * generation number, and those of an older fetch are dropped. Rows are addressed by ObjectId and
 * looked up again before use, since a refill replaces the rows. At most one editor is tracked at a
 * time, and opening another closes it first.
 */
#include "lists/ListsSettings.h"

#include "foundation/AULog.h"
#include "foundation/Localization.h"
#include "foundation/Trace.h"
#include "history/Lists.h"
#include "lists/GroupConfigSettingsView.h"
#include "lists/ListActions.h"
#include "lists/ListsTableModel.h"
#include "lists/ListsText.h"
#include "lists/SymbolButtonStyle.h"
#include "store/CoreDataManager.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "viewkit/StyledButton.h"

#include <QHBoxLayout>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {

// The members of a collection list, counted from the membership table: only the list's
// own rows are visited, however long the history.
Predicate membersOf(const ObjectId &list)
{
    const EntityDescription &group = entityDescription(EntityKind::GroupItem);
    const RelationshipDescription &items = group.relationships[size_t(group.relationshipIndex(u"items"))];
    // Table and column names come from the schema description, while the list's row id is bound to
    // the placeholder.
    return Predicate::sql(QStringLiteral("\"%1\".id IN (SELECT j.\"%2\" FROM \"%3\" j WHERE j.\"%4\" = ?)")
                              .arg(entityName(EntityKind::HistoryItem), items.otherColumn, items.joinTable, items.thisColumn),
                          {list.rowId()});
}

// One count per list, each an SQL aggregate: every item for "all", the members of
// "favorite" and of collection lists, what the rules select for a smart list.
QHash<ObjectId, qint64> countLists(ManagedObjectContext &ctx, const QList<ObjectId> &lists,
                                   const std::function<bool()> &cancelled)
{
    // A list that is gone, fails to count or comes after a cancellation has no entry here, and its
    // row keeps the placeholder text.
    QHash<ObjectId, qint64> out;
    for (const ObjectId &id : lists) {
        // Checked between lists, so a count already running is finished before the job gives up.
        if (cancelled())
            break;
        GroupItem *g = ctx.existing<GroupItem>(id);
        if (!g)
            continue;
        FetchRequest r(EntityKind::HistoryItem);
        r.includesPendingChanges = false;
        // The empty branch leaves the request without a predicate, which counts the whole history.
        // The favorite preset is tested ahead of the smart flag, so it is counted by membership
        // whatever that flag says.
        if (g->presetId() == QLatin1String(Lists::kPresetAll))
            ;
        else if (g->presetId() == QLatin1String(Lists::kPresetFavorite) || !g->isSmartList())
            r.predicate = membersOf(id);
        else
            r.predicate = Lists::smartListPredicate(*g);
        StoreError error;
        const qint64 n = ctx.count(r, &error);
        if (error.isNull())
            out.insert(id, n);
        else
            printTrace(QStringLiteral("[Lists] count failed: ") + error.toString());
    }
    // The context is kept for later fetches; the GroupItem pointers from the loop must not be used
    // past this point.
    ctx.reset();
    return out;
}

} // namespace

ListsSettings::ListsSettings(const ListsEnvironment &env, QWidget *parent)
    : QWidget(parent), env_(env), model_(new ListsTableModel(this)), table_(new QTreeView(this))
{
    auto *column = new QVBoxLayout(this);
    auto *header = new QLabel(l10n("lists_desc"), this);
    header->setWordWrap(true);
    column->addWidget(header);

    table_->setModel(model_);
    table_->setRootIsDecorated(false);
    table_->setIndentation(0);
    table_->setMinimumSize(480, 240);
    table_->setItemsExpandable(false);
    table_->setUniformRowHeights(true);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    table_->header()->setStretchLastSection(true);
    table_->header()->setSectionResizeMode(ListsTableModel::NameColumn, QHeaderView::Stretch);
    table_->header()->setSectionResizeMode(ListsTableModel::RulesColumn, QHeaderView::Stretch);
    table_->header()->setSectionResizeMode(ListsTableModel::SmartColumn, QHeaderView::ResizeToContents);
    table_->header()->setSectionResizeMode(ListsTableModel::CountColumn, QHeaderView::ResizeToContents);
    column->addWidget(table_, 1);

    auto *buttons = new QHBoxLayout;
    plus_ = new StyledButton(std::make_unique<SymbolButtonStyle>(QStringLiteral("plus")), {}, this);
    minus_ = new StyledButton(std::make_unique<SymbolButtonStyle>(QStringLiteral("minus")), {}, this);
    buttons->addWidget(plus_);
    buttons->addWidget(minus_);
    buttons->addStretch(1);
    column->addLayout(buttons);

    connect(plus_, &QAbstractButton::clicked, this, &ListsSettings::createList);
    connect(minus_, &QAbstractButton::clicked, this, &ListsSettings::deleteSelectedLists);
    // After the click that flipped the switch is done with the model it resets.
    connect(model_, &ListsTableModel::smartListToggled, this, [this](const ObjectId &id, bool on) {
        QMetaObject::invokeMethod(this, [this, id, on] { toggleSmartList(id, on); }, Qt::QueuedConnection);
    });
    // A QTreeView collapses its branches on a model reset, and the user cannot expand them here,
    // so without this the lists under both section titles would stay hidden.
    connect(model_, &QAbstractItemModel::modelReset, table_, &QTreeView::expandAll);
    connect(table_, &QTreeView::customContextMenuRequested, this, &ListsSettings::showContextMenu);
    connect(table_, &QTreeView::doubleClicked, this, [this](const QModelIndex &index) {
        // Section titles give no row and presets are not selectable, so a double click on either
        // opens nothing.
        const ListsTableModel::Row *r = model_->row(index);
        if (r && (model_->flags(index) & Qt::ItemIsSelectable))
            editList(r->id);
    });
    // Whatever changes lists, here or on another machine, shows at once.
    connect(&env_.storeOrShared(), &CoreDataManager::groupItemDidChange, this, &ListsSettings::fetchLists);
}

ListsSettings::~ListsSettings()
{
    // Makes the running count jobs see themselves as cancelled. They share ownership of the
    // counter, so they can still read it after the page is gone.
    generation_->fetch_add(1);
    // An editor still open on a new list leaves nothing behind.
    if (editor_)
        delete editor_.data();
}

GroupConfigSettingsView *ListsSettings::editor() const { return editor_; }

void ListsSettings::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    fetchLists();
}

void ListsSettings::fetchLists()
{
    // Refilling the model discards the counts shown so far, so each fetch has to be followed by a
    // new round of counting.
    const QList<GroupItem *> lists = Lists(env_.storeOrShared()).fetchVisibleLists();
    model_->setLists(lists);
    QList<ObjectId> cheap, smart;
    for (GroupItem *g : lists) {
        if (g->isInserted()) // an unsaved new list has nothing to count yet
            model_->setCounts({{g->objectId(), 0}});
        else if (g->isSmartList() && g->presetId() != QLatin1String(Lists::kPresetAll) &&
                 g->presetId() != QLatin1String(Lists::kPresetFavorite))
            smart << g->objectId();
        else
            cheap << g->objectId();
    }
    startCounting(cheap, smart);
}

void ListsSettings::startCounting(const QList<ObjectId> &cheap, const QList<ObjectId> &smart)
{
    // A smart list's count reads every item's text: those are spread over a few
    // connections of their own, the cheap counts go with the first.
    const int workers = int(std::clamp<qsizetype>(smart.size(), 1, kCountWorkers));
    // The pool grows up to the limit and is kept for later fetches. Six smart lists ask for 4
    // contexts, and none still asks for 1, which the cheap counts need. If a context cannot be
    // made, the work is spread over those there are.
    while (counters_.size() < size_t(workers)) {
        auto ctx = env_.storeOrShared().newBackgroundContext(QStringLiteral("lists-counts"));
        if (!ctx)
            break;
        counters_.push_back(std::move(ctx));
    }
    // Without any context the rows keep their placeholder and neither ready signal is emitted.
    if (counters_.empty())
        return;
    // The cheap counts first, as a job of their own: they show before any smart list's.
    QList<QPair<size_t, QList<ObjectId>>> jobs{{0, cheap}};
    const size_t n = counters_.size();
    // The pool may be larger than this fetch needs, so the number of smart jobs is also held to
    // the number of smart lists. Job 1 shares the first context with the cheap counts.
    for (size_t w = 0; w < std::min<size_t>(n, size_t(smart.size())); ++w)
        jobs.append(qMakePair(w, QList<ObjectId>()));
    // Deals the smart lists out in turn, skipping job 0. With six lists and four smart jobs, job 1
    // gets lists 0 and 4, job 2 gets 1 and 5, job 3 gets 2 and job 4 gets 3. With no smart lists
    // the body does not run, so the modulo never sees zero.
    for (qsizetype i = 0; i < smart.size(); ++i)
        jobs[1 + i % (jobs.size() - 1)].second << smart[i];

    // fetch_add returns the old value, hence the + 1. From here on earlier jobs are stale: they
    // stop at their next check, and their results no longer touch pendingCounts_, which can
    // therefore be set afresh.
    const quint64 generation = generation_->fetch_add(1) + 1;
    pendingCounts_ = int(jobs.size());
    QPointer<ListsSettings> self(this);
    std::shared_ptr<std::atomic<quint64>> current = generation_;
    for (qsizetype j = 0; j < jobs.size(); ++j) {
        ManagedObjectContext *ctx = counters_[jobs[j].first].get();
        const bool members = j == 0;
        ctx->perform([self, ctx, lists = jobs[j].second, generation, current, members] {
            const auto cancelled = [&] { return current->load() != generation; };
            QHash<ObjectId, qint64> counts = countLists(*ctx, lists, cancelled);
            // Posted to the application object because the page may be destroyed before the job
            // ends. The worker merely carries the QPointer along; it is tested and followed on the
            // GUI thread.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, counts = std::move(counts), generation, current, members] {
                    if (!self || current->load() != generation)
                        return; // a newer fetch asks again
                    self->model_->setCounts(counts);
                    if (members)
                        emit self->memberCountsReady();
                    // Counts jobs, not lists: a job whose counts failed still reports, so
                    // countsReady is emitted for it as well.
                    if (--self->pendingCounts_ == 0)
                        emit self->countsReady();
                },
                Qt::QueuedConnection);
        });
    }
}

void ListsSettings::createList()
{
    ManagedObjectContext *ctx = env_.storeOrShared().viewContext();
    if (!ctx)
        return;
    // The list is saved before its editor opens, unlike the one a settings link starts, which
    // waits for Done.
    GroupItem *list = ListActions::insertNewList(*ctx);
    if (!env_.storeOrShared().saveViewContext(QLatin1String(ListActions::kCreatedReason))) {
        // Not stored: it must not ride along with a later save either.
        ListActions::discardNewList(*list);
        return;
    }
    ListActions::announceListsChanged(env_, QLatin1String(ListActions::kCreatedReason));
    openEditor(list->objectId());
}

void ListsSettings::toggleSmartList(const ObjectId &id, bool on)
{
    ManagedObjectContext *ctx = env_.storeOrShared().viewContext();
    GroupItem *list = ctx ? ctx->existing<GroupItem>(id) : nullptr;
    if (!list)
        return;
    list->setIsSmartList(on);
    env_.storeOrShared().saveViewContext(QLatin1String(ListActions::kSmartToggleReason));
    ListActions::announceListsChanged(env_, QLatin1String(ListActions::kSmartToggleReason));
    // The model does not flip its own switch, so the new state and the list's new section appear
    // through this fetch.
    fetchLists();
}

void ListsSettings::editList(const ObjectId &id) { openEditor(id); }

void ListsSettings::openEditor(const ObjectId &id)
{
    showEditor(new GroupConfigSettingsView(id, env_, this));
}

void ListsSettings::openNewListEditor()
{
    showEditor(new GroupConfigSettingsView(GroupConfigSettingsView::NewList{}, env_, this));
}

void ListsSettings::showEditor(GroupConfigSettingsView *editor)
{
    // The old editor has to go before editor_ takes the new one, because its finished handler
    // clears editor_ whichever dialog that holds by then. The callers have already constructed the
    // new editor, so both exist for a moment.
    if (editor_) {
        editor_->reject();
        delete editor_.data();
    }
    editor_ = editor;
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    connect(editor_, &GroupConfigSettingsView::saved, this, &ListsSettings::fetchLists);
    connect(editor_, &GroupConfigSettingsView::deleted, this, &ListsSettings::fetchLists);
    connect(editor_, &QDialog::finished, this, [this] { editor_.clear(); });
    // open() shows the dialog window-modal and returns at once; the result arrives through the
    // signals connected above.
    editor_->open();
}

void ListsSettings::deleteList(const ObjectId &id)
{
    ManagedObjectContext *ctx = env_.storeOrShared().viewContext();
    GroupItem *list = ctx ? ctx->existing<GroupItem>(id) : nullptr;
    // This very row's list, never another that happens to share (or lack) an identifier.
    if (list && !list->isDeleted())
        ListActions::deleteList(env_, *list);
    fetchLists();
}

QList<ObjectId> ListsSettings::selectedLists() const
{
    QList<ObjectId> out;
    for (const QModelIndex &index : table_->selectionModel()->selectedRows(ListsTableModel::NameColumn)) {
        const ListsTableModel::Row *r = model_->row(index);
        // Presets sit at the top level and have no parent, whereas collection and smart lists are
        // children of a section title.
        if (r && index.parent().isValid()) // the two sections only: presets are never deleted here
            out << r->id;
    }
    return out;
}

void ListsSettings::deleteSelectedLists()
{
    // The ids are copied before anything is deleted, because a change of lists refills the model
    // and with it the selection and row pointers.
    const QList<ObjectId> ids = selectedLists();
    if (ids.isEmpty())
        return;
    ManagedObjectContext *ctx = env_.storeOrShared().viewContext();
    // Each id is looked up anew, so a list that is gone or already marked deleted by an earlier
    // step is skipped.
    for (const ObjectId &id : ids)
        if (GroupItem *list = ctx ? ctx->existing<GroupItem>(id) : nullptr; list && !list->isDeleted())
            ListActions::deleteList(env_, *list);
    fetchLists();
}

void ListsSettings::showContextMenu(const QPoint &pos)
{
    const QModelIndex index = table_->indexAt(pos);
    const ListsTableModel::Row *r = model_->row(index);
    if (!r || !index.parent().isValid())
        return; // presets and section titles have no menu
    // Copied because the menu runs its own event loop, in which the model may be refilled and r
    // left dangling.
    const ObjectId id = r->id;
    QMenu menu(this);
    menu.addAction(l10n("edit"), this, [this, id] { editList(id); });
    menu.addAction(l10n("delete"), this, [this, id] { deleteList(id); });
    menu.exec(table_->viewport()->mapToGlobal(pos));
}

void ListsSettings::openLink(const QMap<QString, QString> &params)
{
    const auto action = params.constFind(QStringLiteral("action"));
    if (action == params.constEnd())
        return;
    if (*action == QLatin1String("add")) {
        AULOG(error, "adding new lists");
        if (!env_.storeOrShared().viewContext())
            return;
        // Opened on a list that only Done stores: a link (which any program can send)
        // never leaves lists behind on its own, whatever else is saved meanwhile.
        openNewListEditor();
        return;
    }
    if (*action == QLatin1String("edit")) {
        const QString id = params.value(QStringLiteral("id"));
        // A missing or empty id leaves an open editor alone, while an id that matches no list
        // closes it below.
        if (id.isEmpty())
            return;
        // A list not yet saved is passed over even if its identifier matches, so a link opens the
        // editor on stored lists alone.
        for (GroupItem *g : Lists(env_.storeOrShared()).fetchVisibleLists())
            if (g->persistentId() == id && !g->isInserted()) {
                openEditor(g->objectId());
                return;
            }
        if (editor_)
            editor_->reject();
    }
}

std::unique_ptr<QWidget> makeListsSettingsPage() { return std::make_unique<ListsSettings>(ListsEnvironment::current()); }

void openListsLink(QWidget *page, const QMap<QString, QString> &params)
{
    // The cast gives null for a null page or another kind of widget, and the link is then ignored.
    if (auto *lists = qobject_cast<ListsSettings *>(page))
        lists->openLink(params);
}

} // namespace qv
