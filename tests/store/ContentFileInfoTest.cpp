/*
 * Asks for the name and place of a content's data file and checks the answer from a view context
 * and a background context. The answer comes as a future holding an optional: it is empty when the
 * content has no identifier or the folder cannot be made, and filled even when no file has been
 * written yet. The tests build an item with one content, start the load with that content's object
 * id and its context, and wait for the future to finish before reading it.
 */
#include "store/ContentFileInfo.h"

#include "store/ContentFileDataStorage.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"
#include "store/ManagerFixture.h"
#include "store/PersistentContainer.h"

#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

using namespace qv;
using qvtest::waitUntil;

namespace {

// An item with one PNG content, as a copy makes it.
HistoryItem *pngItem(ManagedObjectContext &ctx)
{
    auto *item = ctx.insert<HistoryItem>();
    auto *c = ctx.insert<HistoryItemContent>();
    c->setType(QStringLiteral("public.png"));
    c->setPersistentId(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    c->setCachingData(QByteArray("png"));
    item->addContentsObject(c);
    return item;
}

// Waits with a limit instead of blocking on the future. The result count is checked before
// reading, so a load that times out or finishes without a result gives an empty optional after the
// failed expectation.
std::optional<ContentFileInfo> loadNow(HistoryItemContent &c, ManagedObjectContext &ctx)
{
    auto f = ContentFileInfo::load(c.objectId(), ctx);
    EXPECT_TRUE(waitUntil([&] { return f.isFinished(); }));
    return f.isFinished() && f.resultCount() ? f.result() : std::nullopt;
}

} // namespace

TEST(ContentFileInfo, TellsWhereTheDataFileBelongsOnTheContextsThread)
{
    qvtest::ManagerFixture store;
    ManagedObjectContext &ctx = *store.view();
    HistoryItem *item = pngItem(ctx);
    HistoryItemContent *c = item->contents().first();

    // Before any save the file does not exist yet: its place is told all the same.
    auto info = loadNow(*c, ctx);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->fileName, c->persistentId() + QStringLiteral(".public.png"));
    EXPECT_TRUE(info->url.isLocalFile());
    // Only the end of the path is compared, because the part before it depends on the test's own
    // profile folder.
    EXPECT_TRUE(info->url.toLocalFile().endsWith(QStringLiteral("/PrivateData/HistoryItemContents/") + info->fileName));
    EXPECT_FALSE(QFile::exists(info->url.toLocalFile()));

    // A type that is no plain file name part still gives one plain name.
    c->setType(QStringLiteral("a/b c"));
    // The content still has unsaved changes here, so the load has to answer from the object's
    // current type in the context, not from a stored row.
    info = loadNow(*c, ctx);
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->fileName.contains(QLatin1Char('/')));

    // Without an identifier of its own a content has no file.
    c->setPersistentId(QString());
    EXPECT_FALSE(loadNow(*c, ctx));
}

TEST(ContentFileInfo, NoneWhenTheFolderCannotBeHad)
{
    qvtest::ManagerFixture store;
    ManagedObjectContext &ctx = *store.view();
    HistoryItem *item = pngItem(ctx);
    // The original storage is kept so that it can be put back once the blocked one has been tried.
    const auto storage = std::dynamic_pointer_cast<ContentFileDataStorage>(ctx.container()->contentDataStorage());
    ASSERT_TRUE(storage);
    // A plain file stands where the folder should be made.
    const QString blocked = store.profile.path() + QStringLiteral("/blocked");
    // A directory cannot be created below a regular file, so making "blocked/contents" fails on
    // every platform, without relying on permissions.
    QFile f(blocked);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ctx.container()->setContentDataStorage(
        std::make_shared<ContentFileDataStorage>(ContentFileStorage(blocked + QStringLiteral("/contents"))));
    EXPECT_FALSE(loadNow(*item->contents().first(), ctx));
    ctx.container()->setContentDataStorage(storage);
}

TEST(ContentFileInfo, ABackgroundContextAnswersOnItsOwnQueue)
{
    qvtest::ManagerFixture store;
    HistoryItem *item = pngItem(*store.view());
    // The save must come before the id is read and used: another context can find the item's
    // content only once its row is in the store.
    ASSERT_TRUE(store.manager->saveViewContext(QStringLiteral("test")));
    const ObjectId id = item->contents().first()->objectId();
    const QString persistentId = item->contents().first()->persistentId();

    auto background = store.manager->newBackgroundContext(QStringLiteral("test"));
    QFuture<std::optional<ContentFileInfo>> f;
    background->performAndWait([&] {
        auto *c = background->existing<HistoryItemContent>(id);
        ASSERT_TRUE(c);
        f = ContentFileInfo::load(c->objectId(), *background);
    });
    // The wait happens after performAndWait has returned, leaving the background queue free to
    // deliver the answer.
    ASSERT_TRUE(waitUntil([&] { return f.isFinished(); }));
    ASSERT_TRUE(f.result());
    EXPECT_TRUE(f.result()->fileName.startsWith(persistentId));
}
