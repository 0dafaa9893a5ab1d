/*
 * Passes the capture layer's adds, removals, replacements and twin lookups on to the History. In
 * the other direction it installs the static History services, whose pipeline closure turns item
 * ids back into live items and gives them to the plug-ins.
 */
#include "app/ShellHistoryBridge.h"

#include "capture/Plugins.h"
#include "history/History.h"
#include "store/HistoryItem.h"
#include "store/ManagedObjectContext.h"

#include <QPointer>

namespace qv {

ShellHistoryBridge::ShellHistoryBridge(CoreDataManager &store, History &history) : HistoryBridge(store), history_(history) {}

ShellHistoryBridge::~ShellHistoryBridge()
{
    // Expired first, so that a copy of the pipeline closure held elsewhere returns before it
    // touches the destroyed bridge.
    alive_.reset();
    History::setServices({});
}

void ShellHistoryBridge::setPlugins(Plugins *plugins, std::function<qint64()> changeCount)
{
    // Turns null by itself when the plug-ins are destroyed before the closure runs.
    QPointer<Plugins> p(plugins);
    ShellHistoryBridge *self = this;
    std::weak_ptr<bool> alive = alive_;
    History::Services services;
    services.pipeline = [p, self, alive](const QList<ObjectId> &ids) {
        if (alive.expired())
            return;
        ManagedObjectContext *ctx = self->viewContext();
        if (!p || !ctx)
            return;
        // The closure gets ids, not pointers: an item deleted in the meantime is skipped here, and
        // an empty rest starts no plug-in run.
        QList<HistoryItem *> items;
        for (const ObjectId &id : ids)
            if (auto *item = ctx->existing<HistoryItem>(id); item && !item->isDeleted())
                items << item;
        if (!items.isEmpty())
            p->process(items);
    };
    services.changeCount = std::move(changeCount);
    History::setServices(std::move(services));
}

void ShellHistoryBridge::add(const QList<HistoryItem *> &items)
{
    history_.add(items);
}

void ShellHistoryBridge::remove(HistoryItem *item)
{
    if (item)
        history_.remove(*item);
}

void ShellHistoryBridge::notifyItemReplaced(const QString &removedId, const QString &keptId)
{
    history_.notifyItemReplaced(removedId, keptId);
}

HistoryItem *ShellHistoryBridge::findSimilarItem(HistoryItem *item)
{
    return item ? History::findSimilarItem(*item) : nullptr;
}

} // namespace qv
