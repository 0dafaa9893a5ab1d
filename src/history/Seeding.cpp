/*
 * Puts the built-in lists into a store at start-up. initCoreData is the entry: it ensures two
 * presets through PresetLists, then reads and sets the first-launch flag, and runs the smart-list
 * step and the tutorial step only when the flag was unset. Both steps work in the store's view
 * context, build lists with insertList and save them themselves. The preset id decides whether a
 * list is already there, so a list that exists is left as it is. Sample items arrive through a
 * callback, which looks the tutorial list up again before adding them.
 */
#include "history/Seeding.h"

#include "foundation/Localization.h"
#include "foundation/Trace.h"
#include "foundation/UserDefaults.h"
#include "history/Lists.h"
#include "history/ListsColors.h"
#include "history/PresetLists.h"
#include "history/RuleTypes.h"
#include "platform/AppIdentity.h"
#include "store/CoreDataManager.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/SmartListOptionItem.h"

#include <QUuid>

namespace qv {

namespace {

// One row of the seeding table. nameKey is a localization key, not the shown name, and rule sets
// only what differs from the include flags that includeEverything has already set.
struct PresetSmartList {
    const char *presetId;
    const char *nameKey;
    qint32 pin;
    ListsColors color;
    std::function<void(SmartListOptionItem &)> rule;
};

// Every include flag is set explicitly: the store's model defaults Booleans to false,
// and a preset list must select what its name says.
void includeEverything(SmartListOptionItem &r)
{
    r.setKeywordInclude(true);
    r.setMediaTypeInclude(true);
    r.setSourceAppInclude(true);
    r.setGroupInclude(true);
}

// Row order is creation order. Pins run from 3 to 8, between the two presets of initCoreData (1
// and 2) and the tutorial list (9), so a new row needs a pin that does not collide with these.
const std::vector<PresetSmartList> &presetSmartLists()
{
    static const std::vector<PresetSmartList> table{
        {"image", "pin_title_lists_image", 3, ListsColors::green,
         [](SmartListOptionItem &r) {
             r.setType(FilterTypes::rawValue(FilterType::MediaType));
             r.setMediaType(QStringLiteral("image"));
         }},
        {"file", "pin_title_lists_file", 4, ListsColors::blue,
         [](SmartListOptionItem &r) {
             r.setType(FilterTypes::rawValue(FilterType::MediaType));
             r.setMediaType(QStringLiteral("file"));
         }},
        {"remote", "pin_title_lists_remote", 5, ListsColors::purple,
         [](SmartListOptionItem &r) {
             r.setType(FilterTypes::rawValue(FilterType::IsRemote));
             r.setIsRemote(true);
         }},
        {"notes", "pin_title_lists_notes", 6, ListsColors::pink,
         [](SmartListOptionItem &r) {
             r.setType(FilterTypes::rawValue(FilterType::SourceApp));
             r.setSourceApp(QString::fromLatin1(Seeding::kNotesApplication));
         }},
        {"link", "pin_title_lists_link", 7, ListsColors::yellow,
         [](SmartListOptionItem &r) {
             r.setType(FilterTypes::rawValue(FilterType::IsLink));
             r.setIsLink(true);
         }},
        {"email", "pin_title_lists_email", 8, ListsColors::yellow,
         [](SmartListOptionItem &r) {
             r.setType(FilterTypes::rawValue(FilterType::Keyword));
             r.setKeywordMatchType(KeywordMatchTypes::rawValue(KeywordMatchType::Regex));
             r.setKeyword(QStringLiteral("^[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}$"));
         }},
    };
    return table;
}

// Builds a list in the context without saving it; the caller saves. The name is translated here
// and stored as text, so a later change of language does not reach it, while presetId stays the
// same in every language.
GroupItem *insertList(ManagedObjectContext &ctx, const QString &presetId, const QString &nameKey, bool smart,
                      qint32 pin, ListsColors color)
{
    auto *list = ctx.insert<GroupItem>();
    list->setName(Localization::localized(nameKey));
    list->setPersistentId(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    list->setPresetId(presetId);
    list->setIsSmartList(smart);
    list->setPin(pin);
    list->setIconBgColor(rawValue(color));
    list->setCreatedAt(QDateTime::currentDateTimeUtc());
    return list;
}

} // namespace

Seeding::Seeding(CoreDataManager &store, UserDefaults &defaults, SplitAndStore splitAndStore)
    : store_(store), defaults_(defaults), splitAndStore_(std::move(splitAndStore))
{
}

void Seeding::initCoreData()
{
    printTrace(QStringLiteral("initCoreData"));
    PresetLists presets(store_);
    presets.ensurePresetLists(false, 1, ListsColors::blue);
    presets.ensurePresetLists(true, 2, ListsColors::orange);
    const QString key = QString::fromLatin1(kFirstLaunchedKey);
    // Must be read before the next line overwrites it, or no start would count as the first.
    const bool launchedBefore = defaults_.boolValue(key);
    defaults_.setDurably(key, true);
    if (!launchedBefore) {
        createPresetSmartLists();
        createPresetLists();
    }
}

void Seeding::createPresetSmartLists()
{
    ManagedObjectContext *ctx = store_.viewContext();
    if (!ctx)
        return;
    Lists lists(store_);
    for (const PresetSmartList &row : presetSmartLists()) {
        const QString presetId = QString::fromLatin1(row.presetId);
        // Makes a repeated call harmless for lists that are already there: their name, pin and
        // rule are not touched.
        if (lists.presetListExists(presetId))
            continue;
        GroupItem *list = insertList(*ctx, presetId, QString::fromLatin1(row.nameKey), true, row.pin, row.color);
        // Each list is saved before its rule is built, and a failed save does not stop the loop,
        // so the remaining rows still get their turn.
        if (!store_.save(ctx, QStringLiteral("preset-group-created")))
            list = nullptr; // left out of this run: its rule is not attached
        auto *rule = ctx->insert<SmartListOptionItem>();
        // Comes before the row's own rule so that a row could still switch a flag off.
        includeEverything(*rule);
        row.rule(*rule);
        if (list)
            list->addSmartListOptionsObject(rule);
        if (presetId == QLatin1String("notes"))
            printTrace(QStringLiteral("notes ") + (list ? list->name() : QStringLiteral("nil")));
    }
    // Rules are attached after their list's own save, so the last row's rule depends on this final
    // save.
    store_.saveViewContext(QStringLiteral("mac-smart-presets-initialized"));
}

void Seeding::createPresetLists()
{
    ManagedObjectContext *ctx = store_.viewContext();
    if (!ctx)
        return;
    // Only the list is guarded by this check. The sample items below are stored on every call, so
    // it is the first-launch flag that keeps them from being added again.
    if (!Lists(store_).presetListExists(QString::fromLatin1(Lists::kPresetTutorial))) {
        insertList(*ctx, QString::fromLatin1(Lists::kPresetTutorial), QStringLiteral("pin_title_lists_tutorial"), false, 9,
                   ListsColors::orange);
        store_.saveViewContext(QStringLiteral("preset-group-created"));
    }
    // Calling an empty std::function would throw; without a splitter the tutorial list simply
    // stays without samples.
    if (!splitAndStore_)
        return;
    // The callback captures the store's address and not this object, so it may run after the
    // Seeding is gone, but the store must still exist by then.
    CoreDataManager *store = &store_;
    splitAndStore_(Localization::localized(QStringLiteral("preset_resources")), QString::fromLatin1(kBundleIdentifier),
                   [store](const QList<HistoryItem *> &items) {
        // Looked up at the time of the callback rather than captured, since the list may have been
        // deleted in between; the items then stay stored without a list.
        GroupItem *tutorial = Lists(*store).tutorialList();
        if (!tutorial)
            return;
        for (HistoryItem *item : items)
            tutorial->addItemsObject(item);
        store->saveViewContext(CoreDataManager::kViewContextSaveReason);
    });
}

} // namespace qv
