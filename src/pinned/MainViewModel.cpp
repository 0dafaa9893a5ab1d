/*
 * Keeps the lists, the selected list and the selected items, with the operations that change them.
 * reloadLists() refills groupItems from the store, and the pinned, unpinned and selected lists are
 * computed from it on each call. createList() and dropOnNewList() resolve the dropped URLs to
 * stored items, add them to a list, save and reload; both return false without a view context.
 * Views learn of changes through changed().
 */
#include "pinned/MainViewModel.h"

#include "foundation/Trace.h"
#include "history/ItemFetches.h"
#include "history/Lists.h"
#include "store/ContentFileName.h"
#include "store/CoreDataManager.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/ManagedObjectContext.h"

#include <QDateTime>
#include <QPointer>

#include <algorithm>

namespace qv {

GroupViewModel::GroupViewModel(PinnedListInfo group, QObject *parent) : QObject(parent), group_(std::move(group)) {}

QString GroupViewModel::id() const
{
    // The object's address in hexadecimal, so it is unique only among objects alive at the same
    // time and must not be stored.
    return QString::number(reinterpret_cast<quintptr>(this), 16);
}

MainViewModel::MainViewModel(Services services, QObject *parent) : QObject(parent), s_(std::move(services)) {}

QString MainViewModel::listKey(const PinnedListInfo &list)
{
    return PinnedForms::renderListId(list.persistentId);
}

QList<PinnedListInfo> MainViewModel::pinnedGroupItems() const
{
    QList<PinnedListInfo> out;
    for (const PinnedListInfo &l : groupItems)
        if (l.pin > 0)
            out << l;
    // Stable, so lists with the same pin keep their order from groupItems.
    std::stable_sort(out.begin(), out.end(), [](const PinnedListInfo &a, const PinnedListInfo &b) { return a.pin < b.pin; });
    return out;
}

QList<PinnedListInfo> MainViewModel::unpinnedGroupItems() const
{
    QList<PinnedListInfo> out;
    for (const PinnedListInfo &l : groupItems)
        if (l.pin <= 0)
            out << l;
    std::stable_sort(out.begin(), out.end(),
                     [](const PinnedListInfo &a, const PinnedListInfo &b) { return a.timestamp < b.timestamp; });
    return out;
}

std::optional<PinnedListInfo> MainViewModel::selectedGroupItem() const
{
    // The selection is held as a key, not a position, so it still fits after a reload; when no
    // list has that key the result is none.
    for (const PinnedListInfo &l : groupItems)
        if (listKey(l) == groupSelectionId)
            return l;
    return std::nullopt;
}

QList<ObjectId> MainViewModel::selectedItems() const
{
    // Rows are put in ascending order, and those outside filteredItems are skipped: rows 5 and 1
    // with three items give only the item at 1.
    QList<int> rows(selection.begin(), selection.end());
    std::sort(rows.begin(), rows.end());
    QList<ObjectId> out;
    for (int r : rows)
        if (r >= 0 && r < filteredItems.size())
            out << filteredItems[r];
    return out;
}

GroupViewModel *MainViewModel::groupViewModel(const PinnedListInfo &list)
{
    const QString key = listKey(list);
    if (GroupViewModel *existing = groupViewModels_.value(key))
        return existing;
    auto *made = new GroupViewModel(list, this);
    // Stored after the view update that asked for it.
    QPointer<MainViewModel> self(this);
    // Both are watched because either may be deleted before the queued call runs. Waiting for the
    // event loop keeps the map unchanged and changed() unsent while the caller is still updating.
    QPointer<GroupViewModel> model(made);
    QMetaObject::invokeMethod(
        this, [self, model, key] {
            if (self && model) {
                self->groupViewModels_.insert(key, model);
                emit self->changed();
            }
        },
        Qt::QueuedConnection);
    return made;
}

QList<HistoryItem *> MainViewModel::resolve(const QList<QUrl> &urls) const
{
    ManagedObjectContext *ctx = s_.store.viewContext();
    return ctx ? ItemFetches::objects(*ctx, urls) : QList<HistoryItem *>();
}

void MainViewModel::reloadLists()
{
    groupItems.clear();
    for (GroupItem *g : Lists(s_.store).fetchVisibleLists())
        groupItems << PinnedListInfo::of(*g);
    emit changed();
}

bool MainViewModel::createList(const QList<QUrl> &urls)
{
    printTrace(QStringLiteral("dropOnNewList ") + QString::number(urls.size()));
    ManagedObjectContext *ctx = s_.store.viewContext();
    if (urls.isEmpty() || !ctx)
        return false;
    auto *list = ctx->insert<GroupItem>();
    list->setName(QStringLiteral("New List"));
    list->setPersistentId(ContentFileName::newPersistentId());
    list->setPresetId(QStringLiteral(""));
    list->setIsSmartList(false);
    list->setPin(0);
    list->setIconBgColor(QStringLiteral("blue"));
    list->setCreatedAt(QDateTime::currentDateTimeUtc());
    // The list is saved before any item is added, so a failed save leaves only the list itself to
    // take back.
    if (!s_.store.save(ctx, QLatin1String(kCreatedReason))) {
        printTrace(QStringLiteral("new list failed"));
        // Not stored: it must not ride along with a later save either.
        ctx->deleteObject(list);
        return false;
    }
    printTrace(QStringLiteral("new List success"));
    for (HistoryItem *item : resolve(urls))
        list->addItemsObject(item);
    s_.store.saveViewContext(QLatin1String(kSaveReason));
    const PinnedListInfo info = PinnedListInfo::of(*list);
    reloadLists();
    // reloadLists() has already sent changed() with the former selection, so it is sent again
    // below once the new key is set. The reload comes first so that selectedGroupItem() can find
    // the list.
    groupSelectionId = listKey(info);
    printTrace(QStringLiteral("new groupSelection ") + groupSelectionId);
    emit changed();
    return true;
}

bool MainViewModel::dropOnNewList(const QList<QUrl> &urls, const PinnedListInfo &target)
{
    printTrace(QStringLiteral("dropOnNewList ") + QString::number(urls.size()));
    ManagedObjectContext *ctx = s_.store.viewContext();
    if (urls.isEmpty() || target.isSmartList || !ctx)
        return false;
    // The target is a description handed in by the caller, so the stored object is looked up and
    // its deleted and smart states are checked as well.
    GroupItem *list = ctx->existing<GroupItem>(target.id);
    if (!list || list->isDeleted() || list->isSmartList())
        return false;
    printTrace(QStringLiteral("new List success"));
    for (HistoryItem *item : resolve(urls))
        list->addItemsObject(item);
    s_.store.saveViewContext(QLatin1String(kSaveReason));
    reloadLists();
    return true;
}

void MainViewModel::openCopyStack()
{
    const QList<ObjectId> items = selectedItems();
    printTrace(QStringLiteral("selected ") + QString::number(items.size()));
    if (s_.openWindow)
        s_.openWindow(QStringLiteral("copyStack"));
    isStackMode = true;
    // The selection is read again here, after openWindow has run; an empty one is handed over too.
    if (s_.openCopyStack)
        s_.openCopyStack(selectedItems());
    emit changed();
}

} // namespace qv
