/*
 * Connects the history layer to the store: a validator refuses a pin that another item holds, and
 * a hook refreshes an item through HistoryItems::update. The validator is registered once and
 * stays, while the hook can be removed.
 */
#include "history/PinRule.h"

#include "history/HistoryItems.h"
#include "history/ItemFetches.h"

#include "foundation/Localization.h"
#include "store/ContentFileDataStorage.h"
#include "store/CoreDataManager.h"
#include "store/HistoryItem.h"
#include "store/ModelHooks.h"

#include <QCoreApplication>
#include <QPointer>

#include <mutex>

namespace qv {

std::optional<StoreError> PinRule::validatePin(const HistoryItem &item, const QString &pin)
{
    if (pin.isEmpty())
        return std::nullopt;
    ManagedObjectContext *ctx = item.managedObjectContext();
    // The item's own id is passed along so that it does not clash with itself. An item without a
    // context has nothing to be compared with and passes.
    if (!ctx || !ItemFetches::isPinUsed(*ctx, pin, item.objectId()))
        return std::nullopt;
    return StoreError{QString::fromLatin1(kDomain), kCode,
                      Localization::localized(QStringLiteral("key_used_error")), QStringLiteral("pin")};
}

void PinRule::install()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ModelHooks::shared().addValidator(EntityKind::HistoryItem, [](const ManagedObject &o) -> std::optional<StoreError> {
            const auto &item = static_cast<const HistoryItem &>(o);
            // A stored item whose pin did not change needs no query on this save.
            if (!item.isPropertyChanged(HistoryItem::Pin) && !item.isInserted())
                return std::nullopt;
            return validatePin(item, item.pin());
        });
    });
}

void installHistoryModel(CoreDataManager &store)
{
    PinRule::install();
    ContentFileDataStorage::setItemUpdateHook([&store](HistoryItem &item) { HistoryItems::update(item, store); });
}

void removeHistoryModel()
{
    ContentFileDataStorage::setItemUpdateHook({});
}

} // namespace qv
