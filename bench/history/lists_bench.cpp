// Smart lists in the store and ignore lists in memory; run by the main in history_bench.cpp,
// which sets up the private profile these need.
#include "history/ItemContents.h"
#include "history/Lists.h"
#include "history/SmartListOption.h"
#include "store/CoreDataManager.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/SmartListOptionItem.h"
#include "store/SyncManager.h"
#include "lib/BenchSize.h"

#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

namespace {

// A random UUID in upper case without braces, 36 characters, new on each call, so no two seeded
// rows share a persistent id.
QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// Member order matters: members are destroyed in reverse, so the manager goes first, while the
// sync manager it was handed by address and the directory holding its database file still exist.
struct BenchStore {
    QTemporaryDir dir;
    qv::SyncManager sync;
    std::unique_ptr<qv::CoreDataManager> manager;

    BenchStore()
    {
        // Set before the manager is constructed, so that whatever looks up the data directory from
        // then on finds the temporary one. The variable belongs to the whole process and is
        // overwritten by the next BenchStore.
        qputenv("XDG_DATA_HOME", dir.path().toLocal8Bit());
        qv::CoreDataManager::Options options;
        options.storePath = dir.path() + QStringLiteral("/Storage.sqlite");
        options.uiTesting = false;
        options.syncManager = &sync;
        manager = std::make_unique<qv::CoreDataManager>(options);
    }
};

// Copies the rule's values into a new row of ctx and links it to the list. Nothing is saved here:
// callers add all their rules, then save the view context once.
qv::SmartListOptionItem *addRule(qv::ManagedObjectContext &ctx, qv::GroupItem *list, const qv::SmartListOption &rule)
{
    auto *stored = ctx.insert<qv::SmartListOptionItem>();
    rule.saveTo(*stored);
    list->addSmartListOptionsObject(stored);
    return stored;
}

// Leaves the option as a new SmartListOption has it; the other kinds of rule in these benchmarks
// set it themselves.
qv::SmartListOption keyword(const QString &k, qv::KeywordMatchType t)
{
    qv::SmartListOption r;
    r.keywordFilterData = {k, true, false, t};
    return r;
}

// range(0) items, one in twenty an invoice; one in ten also carries an image, one in
// fifty is an image alone. The list wants text items that mention "invoice" (AND).
void BM_SmartListFetch(benchmark::State &state)
{
    BenchStore s;
    if (!s.manager->viewContext()) {
        state.SkipWithError("store did not load");
        return;
    }
    {
        auto ctx = s.manager->newBackgroundContext(QStringLiteral("bench-seed"));
        // Blocks until the seeding is done, so the captured references stay valid and the rows are
        // saved before the list is made and timed.
        ctx->performAndWait([&] {
            const int n = int(state.range(0));
            const QDateTime start = QDateTime::currentDateTimeUtc();
            for (int i = 0; i < n; ++i) {
                auto *item = ctx->insert<qv::HistoryItem>();
                item->setPersistentId(newId());
                // One second older per item: item 0 is the newest and no two times are equal.
                item->setLastCopiedAt(start.addSecs(-i));
                // Leaves out the text for 7, 57, 107 and so on. These are odd, so they never meet
                // the multiples of 20 or 10 below: each invoice keeps its text, and also gets an
                // image. Of 2000 items, 100 are invoices.
                if (i % 50 != 7) {
                    auto *text = ctx->insert<qv::HistoryItemContent>();
                    text->setType(QStringLiteral("public.utf8-plain-text"));
                    text->setPersistentId(newId());
                    text->setMetadata(i % 20 == 0 ? QStringLiteral("Invoice %1 for March, due in 30 days").arg(i)
                                                  : QStringLiteral("meeting notes %1: agenda, budget and the next steps").arg(i));
                    text->setIsMetadataFull(true);
                    item->addContentsObject(text);
                }
                if (i % 10 == 0 || i % 50 == 7) {
                    auto *image = ctx->insert<qv::HistoryItemContent>();
                    image->setType(QStringLiteral("public.png"));
                    image->setPersistentId(newId());
                    item->addContentsObject(image);
                }
                // Saves in batches so that pending inserts don't pile up for the whole history.
                // With 2000 items this never fires, and the save after the loop writes everything.
                if ((i + 1) % 10000 == 0)
                    ctx->save(QStringLiteral("bench-seed"));
            }
            ctx->save(QStringLiteral("bench-seed"));
        });
    }
    qv::ManagedObjectContext &view = *s.manager->viewContext();
    auto *list = view.insert<qv::GroupItem>();
    list->setIsSmartList(true);
    list->setMatchAllCases(true);
    addRule(view, list, keyword(QStringLiteral("invoice"), qv::KeywordMatchType::Contains));
    qv::SmartListOption text;
    text.option = qv::FilterType::MediaType;
    text.mediaTypeFilterData = {qv::MediaType::Text, true};
    addRule(view, list, text);
    // Done before the loop, so the timing covers the fetch alone.
    s.manager->saveViewContext(QStringLiteral("bench"));

    const qv::Lists lists(*s.manager);
    qsizetype found = 0;
    for (auto _ : state) {
        const QList<qv::HistoryItem *> items = lists.fetchItems(*list);
        found = items.size();
        benchmark::DoNotOptimize(found);
    }
    // Taken from the last fetch; shows beside the time how many items the rules let through.
    state.counters["members"] = double(found);
}
// Real time counts waiting and work on other threads too, which the main thread's CPU time would
// miss.
BENCHMARK(BM_SmartListFetch)->Arg(qvbench::size(100000, 2000))->Unit(benchmark::kMillisecond)->UseRealTime();

// Five ignore lists of two or three rules each (keyword kinds, a pattern, an application,
// a media kind), none of which matches, checked against one new, unsaved copy: the path
// the capture takes for every copy.
void BM_IgnoreListCheck(benchmark::State &state)
{
    BenchStore s;
    if (!s.manager->viewContext()) {
        state.SkipWithError("store did not load");
        return;
    }
    qv::ManagedObjectContext &view = *s.manager->viewContext();
    qv::Lists lists(*s.manager);
    for (int n = 0; n < 5; ++n) {
        qv::GroupItem *list = lists.createIgnoreList(n);
        // Starts from the rule the new list already has and changes only the keyword, keeping its
        // other settings. This relies on createIgnoreList supplying one, as value(0) of an empty
        // list is null. The four rules added below bring the list to five if it started with one.
        qv::SmartListOption first(*list->smartListOptions().value(0));
        first.keywordFilterData.keyword = QStringLiteral("password %1").arg(n);
        first.saveTo(*list->smartListOptions().value(0));
        // For n = 3 the pattern is ^[0-9]{6}-3$, which fits a text such as 123456-3 but not the
        // report sentence copied below.
        addRule(view, list, keyword(QStringLiteral("^[0-9]{6}-%1$").arg(n), qv::KeywordMatchType::Regex));
        addRule(view, list, keyword(QStringLiteral("secret%1").arg(n), qv::KeywordMatchType::MatchesWord));
        qv::SmartListOption app;
        app.option = qv::FilterType::SourceApp;
        app.sourceAppFilterData = {QStringLiteral("org.keepassxc.KeePassXC%1").arg(n), true};
        addRule(view, list, app);
        qv::SmartListOption image;
        image.option = qv::FilterType::MediaType;
        image.mediaTypeFilterData = {qv::MediaType::Image, true};
        addRule(view, list, image);
    }
    s.manager->saveViewContext(QStringLiteral("bench"));

    // Inserted after the save, so the copy is still pending in the view context while the lists
    // are checked.
    auto *copy = view.insert<qv::HistoryItem>();
    copy->setPersistentId(newId());
    copy->setApplication(QStringLiteral("org.kde.kate"));
    copy->setLastCopiedAt(QDateTime::currentDateTimeUtc());
    copy->addContentsObject(qv::ItemContents::newContent(
        view, QStringLiteral("public.utf8-plain-text"),
        QByteArray("Quarterly report draft: revenue grew in every region, see the attached figures.")));

    for (auto _ : state) {
        qv::GroupItem *hit = lists.firstMatchingIgnoreList(*copy);
        benchmark::DoNotOptimize(hit);
        // A match would mean the benchmark no longer times the case it is built for, so it is
        // reported as an error instead of a result.
        if (hit)
            state.SkipWithError("an ignore list matched");
    }
}
BENCHMARK(BM_IgnoreListCheck)->Unit(benchmark::kMicrosecond);

} // namespace
