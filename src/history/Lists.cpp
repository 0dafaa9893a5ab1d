/*
 * Answers which lists exist, which items belong to them and which ignore list catches an item. A
 * smart list is evaluated in two ways: smartListPredicate joins its rules into one store
 * condition, while matchesAll and matchesAny test a single item in memory. Both take their rules
 * from conditionRules and treat an empty result alike, so a change to one side needs the same
 * change in the other. Getters by kind filter the result of fetchVisibleLists in memory. The
 * shortcut disabler is process-wide state behind a mutex and has to be installed before a deletion
 * can switch shortcuts off.
 */
#include "history/Lists.h"

#include "foundation/Localization.h"
#include "foundation/VisibleLists.h"
#include "history/ItemOrder.h"
#include "history/RulePredicate.h"
#include "history/SmartListOption.h"
#include "store/CoreDataManager.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/SmartListOptionItem.h"

#include <QUuid>

#include <algorithm>
#include <mutex>

namespace qv {

namespace {

std::mutex &disablerMutex()
{
    static std::mutex m;
    return m;
}

// Read or replace the function only while holding disablerMutex(). As a function-local static it
// is built on first use, whatever the order of static initialization.
std::function<void(const QString &)> &disabler()
{
    static std::function<void(const QString &)> fn;
    return fn;
}

const QString kAll = QString::fromLatin1(Lists::kPresetAll);
const QString kFavorite = QString::fromLatin1(Lists::kPresetFavorite);
const QString kTutorial = QString::fromLatin1(Lists::kPresetTutorial);
const QString kIgnore = QString::fromLatin1(Lists::kIgnorePrefix);

// Each GroupItem fetch in this file adds this condition, so a soft-deleted list stays in the store
// but drops out of all the getters.
Predicate notSoftDeleted() { return Predicate::notEquals(QStringLiteral("softDeleted"), true); }

const QList<SortDescriptor> &timestampDescending()
{
    static const QList<SortDescriptor> sort{{QStringLiteral("timestamp"), false}};
    return sort;
}

// The rules of a list that state a condition, in the relationship's order.
std::vector<SmartListOption> conditionRules(const GroupItem &list, bool *hadRules)
{
    std::vector<SmartListOption> out;
    // hadRules is taken before filtering, so that callers can tell "no rules" from "only rules
    // without a condition". Two stored rules with empty keywords give an empty vector and hadRules
    // true.
    const QList<SmartListOptionItem *> stored = list.smartListOptions();
    *hadRules = !stored.isEmpty();
    for (SmartListOptionItem *item : stored) {
        SmartListOption rule(*item);
        if (!rule.isNoCondition())
            out.push_back(std::move(rule));
    }
    return out;
}

} // namespace

Lists::Lists(CoreDataManager &store) : store_(store) {}

// May be null; each caller checks it and answers with an empty or negative result.
ManagedObjectContext *Lists::context() const { return store_.viewContext(); }

QString Lists::shortcutName(const GroupItem &list) { return QStringLiteral("shortcuts_list_") + list.persistentId(); }

QString Lists::pinShortcutName(const GroupItem &list)
{
    return QStringLiteral("shortcuts_for_pin_list_") + list.persistentId();
}

QString Lists::displayTitle(const GroupItem &list)
{
    // For the two presets the stored name is ignored, since it holds the title in the language of
    // the day it was written.
    const QString preset = list.presetId();
    if (preset == kAll)
        return Localization::localized(QStringLiteral("pin_title_scope_all"));
    if (preset == kFavorite)
        return Localization::localized(QStringLiteral("pin_title_lists_favorite"));
    const QString name = list.name();
    return name.isNull() ? QString(QLatin1String("")) : name;
}

void Lists::setShortcutDisabler(std::function<void(const QString &)> fn)
{
    std::lock_guard lock(disablerMutex());
    disabler() = std::move(fn);
}

void Lists::deleteList(GroupItem &list, bool soft)
{
    // Both names are built from the persistent id, so they are computed while the list still
    // exists; after a hard delete it must not be read again.
    const QString names[] = {shortcutName(list), pinShortcutName(list)};
    // The list's own context, which need not be the view context, takes the deletion and the save.
    ManagedObjectContext *ctx = list.managedObjectContext();
    if (soft) {
        list.setSoftDeleted(true);
    } else if (ctx) {
        // The rules go first, while the list can still name them.
        for (SmartListOptionItem *rule : list.smartListOptions())
            ctx->deleteObject(rule);
        ctx->deleteObject(&list);
    }
    if (ctx)
        store_.save(ctx, soft ? QStringLiteral("group-list-soft-deleted") : QStringLiteral("group-list-deleted"));
    // The function is copied under the lock and called after it is released. A disabler that calls
    // setShortcutDisabler would otherwise lock the same non-recursive mutex twice.
    std::function<void(const QString &)> fn;
    {
        std::lock_guard lock(disablerMutex());
        fn = disabler();
    }
    if (fn)
        for (const QString &n : names)
            fn(n);
}

QList<GroupItem *> Lists::fetchNormalLists() const
{
    ManagedObjectContext *ctx = context();
    if (!ctx)
        return {};
    FetchRequest r(EntityKind::GroupItem);
    // Ignore lists need no test of their own here, because createIgnoreList marks them as smart.
    r.predicate = Predicate::equals(QStringLiteral("isSmartList"), false) && notSoftDeleted();
    r.sortDescriptors = timestampDescending();
    return ctx->fetch<GroupItem>(r);
}

QList<GroupItem *> Lists::fetchIgnoreLists() const
{
    ManagedObjectContext *ctx = context();
    return ctx ? fetchIgnoreLists(*ctx) : QList<GroupItem *>();
}

QList<GroupItem *> Lists::fetchIgnoreLists(ManagedObjectContext &ctx)
{
    FetchRequest r(EntityKind::GroupItem);
    r.predicate = Predicate::beginsWith(QStringLiteral("presetId"), kIgnore) && notSoftDeleted();
    return ctx.fetch<GroupItem>(r);
}

QList<GroupItem *> Lists::fetchVisibleLists() const
{
    ManagedObjectContext *ctx = context();
    if (!ctx)
        return {};
    FetchRequest r(EntityKind::GroupItem);
    r.predicate = !Predicate::beginsWith(QStringLiteral("presetId"), kIgnore) && notSoftDeleted();
    r.sortDescriptors = timestampDescending();
    return ctx->fetch<GroupItem>(r);
}

// With several copies of a preset the first in the given order wins; for fetchVisibleLists that is
// the one with the newest timestamp.
static GroupItem *firstWithPreset(const QList<GroupItem *> &lists, const QString &preset)
{
    for (GroupItem *g : lists)
        if (g->presetId() == preset)
            return g;
    return nullptr;
}

// Each of these three getters runs a new fetch of the visible lists; presetAndUserLists shows how
// to pick several from one fetch.
GroupItem *Lists::allList() const { return firstWithPreset(fetchVisibleLists(), kAll); }
GroupItem *Lists::favoriteList() const { return firstWithPreset(fetchVisibleLists(), kFavorite); }
GroupItem *Lists::tutorialList() const { return firstWithPreset(fetchVisibleLists(), kTutorial); }

// A tutorial list that is not smart counts as a user list, since only "all" and "favorite" are
// excluded.
QList<GroupItem *> Lists::userLists() const
{
    QList<GroupItem *> out;
    for (GroupItem *g : fetchVisibleLists())
        if (g->presetId() != kAll && g->presetId() != kFavorite && !g->isSmartList())
            out << g;
    return out;
}

QList<GroupItem *> Lists::userSmartLists() const
{
    QList<GroupItem *> out;
    for (GroupItem *g : fetchVisibleLists())
        if (g->presetId() != kAll && g->presetId() != kFavorite && g->isSmartList())
            out << g;
    return out;
}

QList<GroupItem *> Lists::presetAndUserLists() const
{
    // One fetch serves the four passes, and each pass keeps the timestamp order within its group.
    // Visible lists [smart S, user U, favorite, user V, all] come out as [all, favorite, U, V, S].
    // A second copy of a preset is left out, because the later passes exclude both preset ids.
    const QList<GroupItem *> visible = fetchVisibleLists();
    QList<GroupItem *> out;
    if (GroupItem *g = firstWithPreset(visible, kAll))
        out << g;
    if (GroupItem *g = firstWithPreset(visible, kFavorite))
        out << g;
    for (GroupItem *g : visible)
        if (g->presetId() != kAll && g->presetId() != kFavorite && !g->isSmartList())
            out << g;
    for (GroupItem *g : visible)
        if (g->presetId() != kAll && g->presetId() != kFavorite && g->isSmartList())
            out << g;
    return out;
}

bool Lists::presetListExists(const QString &presetId) const
{
    ManagedObjectContext *ctx = context();
    if (!ctx)
        return false;
    FetchRequest r(EntityKind::GroupItem);
    r.predicate = Predicate::equals(QStringLiteral("presetId"), presetId) && notSoftDeleted();
    // One row is enough to prove existence.
    r.fetchLimit = 1;
    StoreError error;
    const qint64 n = ctx->count(r, &error);
    if (error.isNull())
        return n > 0;
    // A failed count does not mean that the list is absent, so the answer comes from fetching and
    // scanning instead.
    return firstWithPreset(fetchVisibleLists(), presetId) != nullptr;
}

QList<HistoryItem *> Lists::fetchItems(const GroupItem &list) const
{
    ManagedObjectContext *ctx = context();
    if (!ctx)
        return {};
    const QString preset = list.presetId();
    // "all" has no stored membership: it is the whole history, whatever rules or members the list
    // object carries.
    if (preset == kAll) {
        FetchRequest r(EntityKind::HistoryItem);
        r.sortDescriptors = {{QStringLiteral("lastCopiedAt"), false}};
        return ctx->fetch<HistoryItem>(r);
    }
    // Testing the preset first keeps "favorite" on its hand-made order even if its smart flag were
    // set.
    if (preset == kFavorite || !list.isSmartList())
        return ItemOrder::orderedItems(list);
    FetchRequest r(EntityKind::HistoryItem);
    r.predicate = smartListPredicate(list);
    r.sortDescriptors = {{QStringLiteral("lastCopiedAt"), false}};
    StoreError error;
    QList<HistoryItem *> items = ctx->fetch<HistoryItem>(r, &error);
    if (!error.isNull()) {
        // The store's own error text: it holds no copied content or keyword.
        qWarning("%s", qPrintable(error.toString()));
        return {};
    }
    return items;
}

Predicate Lists::smartListPredicate(const GroupItem &list)
{
    bool hadRules = false;
    std::vector<SmartListOption> rules = conditionRules(list, &hadRules);
    const bool all = list.matchAllCases();
    // The constant 0 is false for each row. Only an AND list with no stored rules selects
    // everything; this has to agree with matchesAll and matchesAny for an empty rule set.
    if (rules.empty())
        return (!hadRules && all) ? Predicate() : Predicate::sql(QStringLiteral("0"));
    // In an AND, rules that test content types alone go last and look up only the items
    // the other rules let through; the order of AND terms does not change the answer.
    const bool probeTypes = all && std::any_of(rules.begin(), rules.end(), [](const SmartListOption &r) {
                                return !RulePredicate::testsTypesOnly(r);
                            });
    // With AND, [type is image, keyword "cat"] becomes [keyword "cat", type is image] and is built
    // in the Probe shape. With OR, or with type rules alone, the order stays and the Scan shape is
    // used. The stable partition keeps the stored order within both halves.
    if (probeTypes)
        std::stable_partition(rules.begin(), rules.end(),
                              [](const SmartListOption &r) { return !RulePredicate::testsTypesOnly(r); });
    const auto predicateOf = [&](const SmartListOption &r) {
        return RulePredicate::forOption(r, probeTypes ? RulePredicate::Shape::Probe : RulePredicate::Shape::Scan);
    };
    // front() is valid because an empty rule set has returned above.
    Predicate joined = predicateOf(rules.front());
    for (size_t i = 1; i < rules.size(); ++i)
        joined = all ? (joined && predicateOf(rules[i])) : (joined || predicateOf(rules[i]));
    return joined;
}

bool Lists::matchesAll(const GroupItem &list, HistoryItem &item)
{
    bool hadRules = false;
    const std::vector<SmartListOption> rules = conditionRules(list, &hadRules);
    // True only when nothing is stored; rules that all lack a condition match no item.
    if (rules.empty())
        return !hadRules;
    for (const SmartListOption &rule : rules)
        if (!rule.matches(item))
            return false;
    return true;
}

bool Lists::matchesAny(const GroupItem &list, HistoryItem &item)
{
    // hadRules is not consulted: with no usable rule the loop does not run, and OR answers false
    // in both cases.
    bool hadRules = false;
    const std::vector<SmartListOption> rules = conditionRules(list, &hadRules);
    for (const SmartListOption &rule : rules)
        if (rule.matches(item))
            return true;
    return false;
}

bool Lists::matches(const GroupItem &list, HistoryItem &item)
{
    return list.matchAllCases() ? matchesAll(list, item) : matchesAny(list, item);
}

bool Lists::ignoreListMatches(const GroupItem &list, HistoryItem &item)
{
    // This test has to come before matches(), since matchesAll is true for a list without rules.
    // createIgnoreList saves the list before its first rule exists, and in that state it must not
    // catch every copy.
    bool hadRules = false;
    if (conditionRules(list, &hadRules).empty())
        return false;
    return matches(list, item);
}

GroupItem *Lists::firstMatchingIgnoreList(HistoryItem &item) const
{
    ManagedObjectContext *ctx = context();
    return ctx ? firstMatchingIgnoreList(*ctx, item) : nullptr;
}

GroupItem *Lists::firstMatchingIgnoreList(ManagedObjectContext &ctx, HistoryItem &item)
{
    for (GroupItem *g : fetchIgnoreLists(ctx))
        if (ignoreListMatches(*g, item))
            return g;
    return nullptr;
}

GroupItem *Lists::createIgnoreList(int n)
{
    ManagedObjectContext *ctx = context();
    if (!ctx)
        return nullptr;
    auto *list = ctx->insert<GroupItem>();
    list->setName(Localization::localized(QStringLiteral("ignore_lists_name")).arg(n));
    list->setPersistentId(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    // The prefix is what puts the list into fetchIgnoreLists and keeps it out of
    // fetchVisibleLists; n = 3 gives "ign_3".
    list->setPresetId(kIgnore + QString::number(n));
    list->setIsSmartList(true);
    list->setPin(0);
    list->setIconBgColor(QStringLiteral("blue"));
    list->setCreatedAt(QDateTime::currentDateTimeUtc());
    // The list is saved before its rule is inserted, so a failure here returns without creating a
    // rule.
    if (!store_.save(ctx, QStringLiteral("preset-group-created")))
        return nullptr;
    auto *stored = ctx->insert<SmartListOptionItem>();
    // A default option states no condition, so the new list ignores nothing until the rule is
    // edited.
    SmartListOption().saveTo(*stored);
    list->addSmartListOptionsObject(stored);
    store_.save(ctx, QStringLiteral("ignored-list-created"));
    return list;
}

void Lists::installVisibleListsProvider() const
{
    // The provider captures the store and not this object, so a temporary Lists may install it.
    // The store has to outlive the provider.
    CoreDataManager *store = &store_;
    VisibleLists::setProvider([store] {
        QList<VisibleList> out;
        for (GroupItem *g : Lists(*store).fetchVisibleLists()) {
            VisibleList v;
            // A list without a persistent id keeps the field's default and can still be found by
            // its handle.
            if (!g->persistentId().isNull())
                v.persistentId = g->persistentId();
            v.handle = g->objectId().toString();
            out << v;
        }
        return out;
    });
}

} // namespace qv
