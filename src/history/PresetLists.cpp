/*
 * Finds, restores or creates the two preset lists. ensurePresetLists tries presetList for an
 * active copy, then for a soft-deleted one, and inserts a new list last, so an existing copy with
 * its members is preferred to an empty one.
 */
#include "history/PresetLists.h"

#include "foundation/Localization.h"
#include "foundation/Trace.h"
#include "history/Lists.h"
#include "store/CoreDataManager.h"
#include "store/GroupItem.h"
#include "store/PresetGroupRepair.h"

#include <QUuid>

#include <algorithm>

namespace qv {

QString PresetLists::titleKey(bool favorite)
{
    return favorite ? QStringLiteral("pin_title_lists_favorite") : QStringLiteral("pin_title_scope_all");
}

bool PresetLists::compareForPresetChoice(const GroupItem &a, const GroupItem &b)
{
    // The order comes from the repair code, so the copy chosen here is the one that ranks first
    // there too.
    return PresetGroupRepair::presetGroupPrecedes(a, b);
}

GroupItem *PresetLists::presetList(bool favorite, bool includeDeleted) const
{
    ManagedObjectContext *ctx = store_.viewContext();
    if (!ctx)
        return nullptr;
    const QString preset = QString::fromLatin1(favorite ? Lists::kPresetFavorite : Lists::kPresetAll);
    FetchRequest r(EntityKind::GroupItem);
    r.predicate = Predicate::equals(QStringLiteral("presetId"), preset);
    // Without this condition soft-deleted copies take part, but an active copy still wins by the
    // order used below.
    if (!includeDeleted)
        r.predicate = r.predicate && Predicate::notEquals(QStringLiteral("softDeleted"), true);
    StoreError error;
    QList<GroupItem *> found = ctx->fetch<GroupItem>(r, &error);
    if (!error.isNull()) {
        printTrace(QStringLiteral("Failed to fetch preset list ") + preset + QStringLiteral(": ") + error.toString());
        return nullptr;
    }
    if (found.isEmpty())
        return nullptr;
    // Only the first copy in the order is needed, so no sort is done. The range is not empty here,
    // which makes the dereference valid.
    return *std::min_element(found.begin(), found.end(),
                             [](GroupItem *a, GroupItem *b) { return compareForPresetChoice(*a, *b); });
}

GroupItem *PresetLists::ensurePresetLists(bool favorite, qint32 pin, ListsColors color)
{
    if (GroupItem *active = presetList(favorite, false))
        return active;
    const QString title = Localization::localized(titleKey(favorite));
    // Only reached when no active copy was found. If several deleted ones remain, the one with the
    // oldest createdAt is restored.
    if (GroupItem *deleted = presetList(favorite, true)) {
        deleted->setSoftDeleted(false);
        // The title is written anew because the language may have changed since the deletion.
        deleted->setName(title);
        deleted->setPin(pin);
        deleted->setIconBgColor(rawValue(color));
        store_.saveViewContext(QStringLiteral("preset-group-restored"));
        return deleted;
    }
    ManagedObjectContext *ctx = store_.viewContext();
    if (!ctx)
        return nullptr;
    auto *list = ctx->insert<GroupItem>();
    list->setName(title);
    list->setPersistentId(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    list->setPresetId(QString::fromLatin1(favorite ? Lists::kPresetFavorite : Lists::kPresetAll));
    list->setIsSmartList(false);
    list->setPin(pin);
    list->setIconBgColor(rawValue(color));
    // createdAt also decides between copies later: the older one wins.
    list->setCreatedAt(QDateTime::currentDateTimeUtc());
    // A failed save leaves this one list pending in the context; inserting a second
    // copy would only make a duplicate for the repair to merge later.
    store_.save(ctx, QStringLiteral("preset-group-created"));
    return list;
}

} // namespace qv
