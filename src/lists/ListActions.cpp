/*
 * Creates, completes and deletes lists together with what hangs on them: their rules and their hot
 * keys. The insert and discard functions only change the context and leave saving to the caller,
 * whereas deleteList() goes through the store and then tells the windows. The persistentId links a
 * list to its hot keys, because both shortcut names are built from it.
 */
#include "lists/ListActions.h"

#include "foundation/HotKeyName.h"
#include "foundation/Localization.h"
#include "history/Lists.h"
#include "history/RuleTypes.h"
#include "history/SmartListOption.h"
#include "lists/ListsEnvironment.h"
#include "store/CoreDataManager.h"
#include "store/GroupItem.h"
#include "store/SmartListOptionItem.h"

#include <QUuid>

namespace qv {

QString ListActions::newPersistentId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

GroupItem *ListActions::insertNewList(ManagedObjectContext &context)
{
    auto *list = context.insert<GroupItem>();
    list->setName(QLatin1String(""));
    list->setPersistentId(newPersistentId());
    list->setPresetId(QLatin1String(""));
    list->setIsSmartList(false);
    list->setPin(0);
    list->setIconBgColor(QStringLiteral("blue"));
    list->setCreatedAt(QDateTime::currentDateTimeUtc());
    return list;
}

// An existing id is never replaced, as shortcuts may be stored under it. True also tells the
// caller that the list now has a change to save.
bool ListActions::ensurePersistentId(GroupItem &list)
{
    if (!list.persistentId().isEmpty())
        return false;
    list.setPersistentId(newPersistentId());
    return true;
}

SmartListOptionItem *ListActions::insertRule(ManagedObjectContext &context, GroupItem &list)
{
    auto *stored = context.insert<SmartListOptionItem>();
    // Every kind starts in the store where a new rule starts, so a kind chosen later in
    // the rule's row shows the same defaults (a link rule "is", a remote rule "other").
    SmartListOption fresh;
    for (FilterType kind : FilterTypes::allCases) {
        fresh.option = kind;
        fresh.saveTo(*stored);
    }
    // Keyword is written last, so that the rule does not stay at whichever kind the loop ended
    // with.
    fresh.option = FilterType::Keyword;
    fresh.saveTo(*stored);
    list.addSmartListOptionsObject(stored);
    return stored;
}

void ListActions::discardNewList(GroupItem &list)
{
    ManagedObjectContext *ctx = list.managedObjectContext();
    // A list that was saved before, or that has no context, is left alone; this function is only
    // for undoing insertNewList().
    if (!ctx || !list.isInserted())
        return;
    // An unsaved object simply leaves the context when deleted; its rules go with it.
    for (SmartListOptionItem *rule : list.smartListOptions())
        ctx->deleteObject(rule);
    ctx->deleteObject(&list);
}

void ListActions::removeShortcuts(const ListsEnvironment &env, const QString &persistentId)
{
    // An empty id would give the bare name prefix, which belongs to no single list.
    if (persistentId.isEmpty())
        return;
    UserDefaults &defaults = env.defaultsOrStandard();
    HotKeyNames::listShortcutName(persistentId).removeShortcut(defaults);
    HotKeyNames::pinListShortcutName(persistentId).removeShortcut(defaults);
}

void ListActions::deleteList(const ListsEnvironment &env, GroupItem &list)
{
    // The id is copied first, because the list must not be read after its deletion and the
    // shortcut names still need it.
    const QString id = list.persistentId();
    Lists(env.storeOrShared()).deleteList(list, false);
    removeShortcuts(env, id);
    announceListsChanged(env, QStringLiteral("group-list-deleted"));
}

void ListActions::announceListsChanged(const ListsEnvironment &env, const QString &reason)
{
    env.storeOrShared().requestVisibleContextRefresh(reason);
}

// Titles follow the order of the rules and repeat when two rules share a kind, so two keyword
// rules give that title twice. A list without rules gives an empty text.
QString ListActions::ruleSummary(const GroupItem &list)
{
    QStringList titles;
    for (const SmartListOptionItem *rule : list.smartListOptions())
        if (const std::optional<FilterType> t = FilterTypes::fromRawValue(rule->type()))
            titles << Localization::localized(FilterTypes::titleKey(*t));
    return titles.join(QStringLiteral(", "));
}

} // namespace qv
