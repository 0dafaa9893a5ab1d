/*
 * Answers where a content's file belongs by looking the content up on its context's thread and
 * passing path and name back through a future.
 */
#include "store/ContentFileInfo.h"

#include "store/ContentFileDataStorage.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"
#include "store/PersistentContainer.h"

#include <QPromise>

#include <memory>

namespace qv {

QFuture<std::optional<ContentFileInfo>> ContentFileInfo::load(const ObjectId &content, ManagedObjectContext &context)
{
    using Result = std::optional<ContentFileInfo>;
    // QPromise cannot be copied, so the closure shares it by pointer; if the closure is destroyed
    // without having run, the last reference goes and the future ends cancelled.
    auto promise = std::make_shared<QPromise<Result>>();
    promise->start();
    QFuture<Result> future = promise->future();
    const ObjectId id = content;
    ManagedObjectContext *ctx = &context;
    // The content is found again by identifier on the context's own thread.
    context.perform([promise, ctx, id] {
        Result result;
        auto *c = ctx->existing<HistoryItemContent>(id);
        const auto storage = std::dynamic_pointer_cast<ContentFileDataStorage>(ctx->container()->contentDataStorage());
        if (c && !c->isDeleted() && storage && storage->files().ensureDirectory()) {
            const auto name = ContentFileDataStorage::fileName(*c);
            const auto path = storage->localFilePath(*c);
            if (name && path && !path->isEmpty())
                result = ContentFileInfo{QUrl::fromLocalFile(*path), *name};
        }
        // Added even when empty, so a finished future holds a result to read in either case.
        promise->addResult(result);
        promise->finish();
    });
    return future;
}

} // namespace qv
