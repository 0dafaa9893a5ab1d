// The content-file pass: pages by key, pauses after every tenth file, can be cancelled, and
// ends in an error with a count when files failed.
#include "store/ContentFileDataStorage.h"
#include "store/ContentFileStorage.h"
#include "store/ContentFileSyncPass.h"
#include "store/CoreDataManager.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"
#include "store/PersistentContainer.h"
#include "store/SqliteDatabase.h"
#include "store/SyncManager.h"
#include "store/SyncState.h"
#include "testmain/ManualScheduler.h"
#include "testmain/TestSupport.h"

#include <gtest/gtest.h>

#include <QUuid>

using namespace qv;
using namespace qvtest;

namespace {

// A mirror that records the files it is asked about and fails the ones it is told to.
struct RecordingMirror : ContentCloudMirror {
    bool isEnabled() const override { return true; }
    Result retrieveFile(const QString &) override { return {Error::fileNotFound, {}, {}}; }
    Result syncFileIfNeeded(const QString &path, const QString &name, bool, bool) override
    {
        // Held for the whole call, onSync included, so that callback must not lock the mirror
        // again: std::mutex is not recursive.
        std::lock_guard lock(mutex);
        asked << name;
        paths << path;
        // The name is already in the list, so the callback and the failure check both see this
        // file's position, starting at 1. A file that fails still counts as asked for.
        if (onSync)
            onSync(int(asked.size()));
        if (failing.contains(int(asked.size())))
            return {Error::copyFailed, {}, QStringLiteral("simulated")};
        return {};
    }
    Result removeFile(const QString &) override { return {}; }
    std::mutex mutex;
    QStringList asked;
    QStringList paths;
    QSet<int> failing; // 1-based positions that fail
    std::function<void(int)> onSync;
};

// A store with `count` contents, some rows of which cannot name a file; their files
// belong in `folder`.
std::unique_ptr<PersistentContainer> storeWithContents(int count, int withoutId, const QString &folder)
{
    auto c = std::make_unique<PersistentContainer>(PersistentContainer::Options{{}, true});
    c->loadPersistentStores();
    // The folder given here is the one the paths passed to the mirror are compared with.
    c->setContentDataStorage(std::make_shared<ContentFileDataStorage>(ContentFileStorage(folder)));
    ManagedObjectContext *ctx = c->viewContext();
    auto *item = ctx->insert<HistoryItem>();
    // `count` is the number of contents that can name a file; the others come on top of it.
    for (int i = 0; i < count + withoutId; ++i) {
        auto *content = ctx->insert<HistoryItemContent>();
        content->setType(QStringLiteral("public.utf8-plain-text"));
        // Spreads the unusable rows among the good ones instead of putting them at one end: every
        // third row from 0 until `withoutId` are placed, with an empty id on even rows and a
        // malformed one on odd rows. For 40 and 12 these are rows 0, 3, 6 up to 33 of 52.
        if (i % 3 == 0 && withoutId > 0 && i / 3 < withoutId)
            content->setPersistentId(i % 2 ? QStringLiteral("not-a-uuid") : QString());
        else
            content->setPersistentId(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        item->addContentsObject(content);
    }
    EXPECT_FALSE(ctx->save().failed());
    return c;
}

} // namespace

TEST(ContentFilePass, PagesByKeyAndPausesAfterEveryTenthFile)
{
    struct Case {
        int contents;
        int withoutId;
        int pages;
        int pauses;
    };
    // Pauses are the contents divided by ten, rounded down: 25 gives 2 and 95 gives 9, while 80
    // gives 8, so the tenth file is followed by a pause even when it is the last. Rows without a
    // usable id do not count towards them: 52 rows with 40 good ones give 4, not 5. An empty store
    // still takes one page.
    for (const Case &c : {Case{0, 0, 1, 0}, Case{25, 0, 1, 2}, Case{95, 0, 3, 9}, Case{80, 0, 3, 8}, Case{40, 12, 2, 4}}) {
        SCOPED_TRACE(c.contents);
        TempProfile profile;
        const QString folder = profile.path() + QStringLiteral("/contents");
        auto store = storeWithContents(c.contents, c.withoutId, folder);
        auto context = store->newBackgroundContext();
        RecordingMirror mirror;
        std::atomic<bool> cancelled{false};
        int pauses = 0;
        // The pass leaves the waiting to this callback, so the test can check the length and
        // number of the pauses without spending the time.
        const auto r = ContentFileSyncPass::run(*context, mirror, cancelled, [&](std::chrono::milliseconds d) {
            EXPECT_EQ(d.count(), 120);
            ++pauses;
        });
        EXPECT_EQ(r.processed, c.contents);
        EXPECT_EQ(r.pages, c.pages);
        EXPECT_EQ(pauses, c.pauses);
        // The set drops repeated names, so together with the processed count it shows that no file
        // was passed over in favour of another.
        EXPECT_EQ(int(QSet<QString>(mirror.asked.begin(), mirror.asked.end()).size()), c.contents); // each file once
        // Each in its place in the content folder.
        for (qsizetype i = 0; i < mirror.asked.size(); ++i)
            EXPECT_EQ(mirror.paths[i], folder + QLatin1Char('/') + mirror.asked[i]);
        EXPECT_EQ(r.failed, 0);
    }
}

TEST(ContentFilePass, CancellingStopsBeforeTheNextFileAndFailuresAreCounted)
{
    TempProfile profile;
    auto store = storeWithContents(60, 0, profile.path());
    auto context = store->newBackgroundContext();
    RecordingMirror mirror;
    // Both positions come before the cancellation at 15, so both failures belong in the result.
    mirror.failing = {3, 7};
    std::atomic<bool> cancelled{false};
    mirror.onSync = [&](int n) {
        // The flag is set in the middle of the fifteenth call. That file is still finished and
        // counted, and the sixteenth is not begun.
        if (n == 15)
            cancelled = true;
    };
    const auto r = ContentFileSyncPass::run(*context, mirror, cancelled, [](std::chrono::milliseconds) {});
    EXPECT_TRUE(r.cancelled);
    // Failed files are part of this number: 13 that went well and 2 that did not.
    EXPECT_EQ(r.processed, 15);
    EXPECT_EQ(r.failed, 2);
    EXPECT_EQ(ContentFileSyncPass::failureText(2), QStringLiteral("2 content files could not be synced"));
}

namespace {
// A sync folder that attaches at once and does nothing else.
struct AttachingMirror : StoreMirror {
    // Together with attach() this lets a store take up the mirror without a real sync folder
    // behind it.
    bool canAttach() const override { return true; }
    bool attach(PersistentContainer &, QString *) override { return true; }
    void detach() override {}
    void wake(const QString &) override {}
    bool watchFolder(QString *) override { return true; }
};
} // namespace

TEST(ContentFilePass, TheStoreShowsFailedFilesAsAnErrorWithTheirCount)
{
    TempProfile profile;
    auto mirror = std::make_shared<RecordingMirror>();
    mirror->failing = {1, 2, 3};
    // This mirror is shared by the whole process, so the test takes it back at its end; otherwise
    // later tests would get this one with its failing positions.
    ContentCloudMirror::setShared(mirror);
    auto scheduler = std::make_shared<ManualScheduler>();
    CoreDataManager::Options o;
    o.storePath = profile.path() + QStringLiteral("/Storage.sqlite");
    o.uiTesting = false;
    o.scheduler = scheduler;
    // Declared before the store, which is given its address, so that it is destroyed after the
    // store.
    SyncManager sync;
    o.syncManager = &sync;
    CoreDataManager store(o);
    // Handed over before the container is first asked for, so the mirror is in place when the
    // checks below look at the store.
    store.setStoreMirror(std::make_shared<AttachingMirror>());
    ASSERT_EQ(store.persistentContainer()->isLoaded(), true);
    ASSERT_TRUE(store.isCloudKitStoreConfigured());
    auto *item = store.viewContext()->insert<HistoryItem>();
    for (int i = 0; i < 5; ++i) {
        auto *c = store.viewContext()->insert<HistoryItemContent>();
        c->setType(QStringLiteral("public.utf8-plain-text"));
        c->setPersistentId(QUuid::createUuid().toString(QUuid::WithoutBraces));
        item->addContentsObject(c);
    }
    store.saveViewContext(QStringLiteral("view-context-save"));
    store.startContentFileSync();
    // The order counts: run what the start scheduled, wait for the pass itself, then run what was
    // scheduled by its end. The state is read only after the second run, when the result has had
    // its chance to arrive.
    scheduler->runPending();
    store.waitForContentFileSync();
    scheduler->runPending();
    const SyncStateValue state = store.syncState().current();
    EXPECT_TRUE(state.isError());
    EXPECT_EQ(state.error, QStringLiteral("3 content files could not be synced"));
    // A failure does not end the pass: after three failed files the remaining two are asked for as
    // well.
    EXPECT_EQ(mirror->asked.size(), 5);
    ContentCloudMirror::setShared(nullptr);
}
