// The lists page and the emoji picker as the settings window opens them, offscreen.
#include "foundation/UserDefaults.h"
#include "history/PresetLists.h"
#include "history/Seeding.h"
#include "history/SmartListOption.h"
#include "lists/EmojiManager.h"
#include "lists/EmojiPickerView.h"
#include "lists/ListActions.h"
#include "lists/ListsEnvironment.h"
#include "lists/ListsSettings.h"
#include "lists/ListsTableModel.h"
#include "store/CoreDataManager.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/SmartListOptionItem.h"
#include "store/SyncManager.h"
#include "lib/BenchSize.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <map>
#include <QPixmap>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

namespace {

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

bool waitFor(const std::function<bool()> &done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return done();
}

// range(0) items, a tenth of them images, a twentieth mentioning an invoice; 50 lists as a
// user has them: the presets "all" and "favorite", the six smart lists of the first start
// (images, files, remote copies, notes, links, e-mail addresses), 38 collection lists of
// 500 members each and 4 keyword smart lists of the user's (two also "is not an image").
struct SeededStore {
    QTemporaryDir dir;
    qv::SyncManager sync;
    std::unique_ptr<qv::CoreDataManager> manager;
    std::unique_ptr<qv::UserDefaults> settings;
    explicit SeededStore(int n);
};

// One store for the benchmarks of a size, made on first use.
// The history's length; a smoke run's is short.
const int kItems = int(qvbench::size(100000, 2000));

SeededStore *seededStore(int n)
{
    static std::map<int, std::unique_ptr<SeededStore>> stores;
    auto &s = stores[n];
    if (!s)
        s = std::make_unique<SeededStore>(n);
    return s->manager->viewContext() ? s.get() : nullptr;
}

SeededStore::SeededStore(int n)
{
    qv::CoreDataManager::Options options;
    options.storePath = dir.path() + QStringLiteral("/Storage.sqlite");
    options.uiTesting = false;
    options.syncManager = &sync;
    manager = std::make_unique<qv::CoreDataManager>(options);
    if (!manager->viewContext())
        return;
    qv::CoreDataManager &store = *manager;
    settings = std::make_unique<qv::UserDefaults>(dir.filePath(QStringLiteral("settings.ini")));
    qv::UserDefaults &defaults = *settings;
    qv::Seeding seeding(store, defaults, {});
    qv::PresetLists presets(store);
    presets.ensurePresetLists(false, 1, qv::ListsColors::blue);
    presets.ensurePresetLists(true, 2, qv::ListsColors::orange);
    seeding.createPresetSmartLists();
    qv::ManagedObjectContext &view = *store.viewContext();
    QList<qv::ObjectId> collections;
    for (int l = 0; l < 42; ++l) {
        qv::GroupItem *g = qv::ListActions::insertNewList(view);
        g->setName(QStringLiteral("List %1").arg(l));
        g->setTimestamp(100 - l);
        if (l < 38) {
            collections << g->objectId();
            continue;
        }
        g->setIsSmartList(true);
        g->setMatchAllCases(true);
        qv::SmartListOption keyword;
        keyword.keywordFilterData = {QStringLiteral("invoice %1").arg(l), true, false, qv::KeywordMatchType::Contains};
        keyword.saveTo(*qv::ListActions::insertRule(view, *g));
        if (l % 2) {
            qv::SmartListOption media;
            media.option = qv::FilterType::MediaType;
            media.mediaTypeFilterData = {qv::MediaType::Image, false};
            media.saveTo(*qv::ListActions::insertRule(view, *g));
        }
    }
    store.saveViewContext(QStringLiteral("bench"));
    {
        auto ctx = store.newBackgroundContext(QStringLiteral("bench-seed"));
        ctx->performAndWait([&] {
            const QDateTime start = QDateTime::currentDateTimeUtc();
            QList<qv::GroupItem *> lists;
            for (const qv::ObjectId &id : collections)
                lists << ctx->existing<qv::GroupItem>(id);
            for (int i = 0; i < n; ++i) {
                auto *item = ctx->insert<qv::HistoryItem>();
                item->setPersistentId(newId());
                item->setLastCopiedAt(start.addSecs(-i));
                auto *text = ctx->insert<qv::HistoryItemContent>();
                text->setType(QStringLiteral("public.utf8-plain-text"));
                text->setPersistentId(newId());
                text->setMetadata(i % 20 ? QStringLiteral("meeting notes %1: agenda, budget and the next steps").arg(i)
                                         : QStringLiteral("invoice %1 for March, due in 30 days").arg(i % 97));
                text->setIsMetadataFull(true);
                item->addContentsObject(text);
                if (i % 10 == 0) {
                    auto *image = ctx->insert<qv::HistoryItemContent>();
                    image->setType(QStringLiteral("public.png"));
                    image->setPersistentId(newId());
                    item->addContentsObject(image);
                }
                if (i < 38 * 500)
                    lists[i / 500]->addItemsObject(item);
                if ((i + 1) % 10000 == 0)
                    ctx->save(QStringLiteral("bench-seed"));
            }
            ctx->save(QStringLiteral("bench-seed"));
        });
    }

}

// Opens the page, shows and paints it, and waits for `ready` (a signal of the page).
bool openPage(qv::ListsSettings &page, void (qv::ListsSettings::*ready)(), qsizetype *shown)
{
    QEventLoop loop;
    bool arrived = false;
    QObject::connect(&page, ready, &loop, [&] {
        arrived = true;
        loop.quit();
    });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    page.show();
    page.grab(); // the first paint
    if (!arrived)
        loop.exec();
    *shown = page.model()->rows(qv::ListsTableModel::Presets).size() + page.model()->rows(qv::ListsTableModel::Collection).size() +
             page.model()->rows(qv::ListsTableModel::Smart).size();
    return arrived;
}

void runPageBenchmark(benchmark::State &state, void (qv::ListsSettings::*ready)())
{
    SeededStore *s = seededStore(int(state.range(0)));
    if (!s) {
        state.SkipWithError("store did not load");
        return;
    }
    qv::ListsEnvironment env;
    env.store = s->manager.get();
    env.defaults = s->settings.get();
    // Qt's fonts and style are set up once per process (the settings window has drawn
    // before the page opens); each page below opens its own store connections afresh.
    qsizetype shown = 0;
    {
        qv::ListsSettings warm(env);
        openPage(warm, &qv::ListsSettings::countsReady, &shown);
    }
    for (auto _ : state) {
        auto page = std::make_unique<qv::ListsSettings>(env);
        const bool arrived = openPage(*page, ready, &shown);
        if (!arrived) {
            // No timing call may follow an error.
            state.SkipWithError("counts did not arrive");
            return;
        }
        // Closing is not opening: a page closed early waits for the count in progress.
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
    state.counters["lists"] = double(shown);
}

// The page open: every row painted with its name, colour, switch and rule summary, and
// the counts of the presets and collection lists shown.
void BM_ListsPageOpen(benchmark::State &state) { runPageBenchmark(state, &qv::ListsSettings::memberCountsReady); }
BENCHMARK(BM_ListsPageOpen)->Arg(kItems)->Unit(benchmark::kMillisecond)->UseRealTime();

// Until the last smart list's count has arrived too: each reads the text of every item
// (the seeded "Links" and "E-mail addresses" lists run a pattern over each).
void BM_ListsPageSmartCounts(benchmark::State &state) { runPageBenchmark(state, &qv::ListsSettings::countsReady); }
BENCHMARK(BM_ListsPageSmartCounts)->Arg(kItems)->Unit(benchmark::kMillisecond)->UseRealTime();

// The picker over the whole catalogue (already loaded, as after its first use), built,
// shown and painted.
void BM_EmojiPickerOpen(benchmark::State &state)
{
    QTemporaryDir dir;
    qv::UserDefaults defaults(dir.filePath(QStringLiteral("settings.ini")));
    qv::EmojiManager &catalogue = qv::EmojiManager::shared();
    if (!waitFor([&] { return catalogue.isLoaded(); }) || catalogue.emojis().isEmpty()) {
        state.SkipWithError("no emoji catalogue");
        return;
    }
    for (auto _ : state) {
        qv::EmojiPickerView picker(&catalogue, &defaults);
        picker.show();
        QPixmap painted = picker.grab();
        benchmark::DoNotOptimize(painted);
    }
    state.counters["emoji"] = double(catalogue.emojis().size());
}
BENCHMARK(BM_EmojiPickerOpen)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir profile;
    qputenv("XDG_DATA_HOME", profile.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", profile.path().toLocal8Bit());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
