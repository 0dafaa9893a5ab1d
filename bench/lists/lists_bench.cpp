// The lists page and the emoji picker as the settings window opens them, offscreen.
#include "foundation/UserDefaults.h"
#include "history/RuleSqlFunctions.h"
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

#include <QApplication>
#include <QElapsedTimer>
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
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// range(0) items, a tenth of them images; 50 lists: the two presets, 38 collection lists
// of 500 members each (favorite too), and 10 smart lists of one or two rules.
void BM_ListsPageOpen(benchmark::State &state)
{
    QTemporaryDir dir;
    qv::SyncManager sync;
    qv::RuleSqlFunctions::install();
    qv::CoreDataManager::Options options;
    options.storePath = dir.path() + QStringLiteral("/Storage.sqlite");
    options.uiTesting = false;
    options.syncManager = &sync;
    qv::CoreDataManager store(options);
    if (!store.viewContext()) {
        state.SkipWithError("store did not load");
        return;
    }
    const int n = int(state.range(0));
    {
        auto ctx = store.newBackgroundContext(QStringLiteral("bench-seed"));
        ctx->performAndWait([&] {
            const QDateTime start = QDateTime::currentDateTimeUtc();
            QList<qv::GroupItem *> lists;
            for (int l = 0; l < 48; ++l) {
                auto *g = ctx->insert<qv::GroupItem>();
                g->setPersistentId(newId());
                g->setTimestamp(100 - l);
                g->setIconBgColor(QStringLiteral("blue"));
                g->setName(QStringLiteral("List %1").arg(l));
                if (l == 0)
                    g->setPresetId(QStringLiteral("all"));
                else if (l == 1)
                    g->setPresetId(QStringLiteral("favorite"));
                g->setIsSmartList(l >= 38);
                if (l >= 38) {
                    qv::SmartListOption keyword;
                    keyword.keywordFilterData = {QStringLiteral("invoice %1").arg(l), true, false, qv::KeywordMatchType::Contains};
                    auto *rule = ctx->insert<qv::SmartListOptionItem>();
                    keyword.saveTo(*rule);
                    g->addSmartListOptionsObject(rule);
                    if (l % 2) {
                        qv::SmartListOption media;
                        media.option = qv::FilterType::MediaType;
                        media.mediaTypeFilterData = {qv::MediaType::Image, false};
                        auto *second = ctx->insert<qv::SmartListOptionItem>();
                        media.saveTo(*second);
                        g->addSmartListOptionsObject(second);
                        g->setMatchAllCases(true);
                    }
                }
                lists << g;
            }
            for (int i = 0; i < n; ++i) {
                auto *item = ctx->insert<qv::HistoryItem>();
                item->setPersistentId(newId());
                item->setLastCopiedAt(start.addSecs(-i));
                auto *text = ctx->insert<qv::HistoryItemContent>();
                text->setType(QStringLiteral("public.utf8-plain-text"));
                text->setPersistentId(newId());
                text->setMetadata(QStringLiteral("invoice %1 for March, notes and the next steps").arg(i % 97));
                text->setIsMetadataFull(true);
                item->addContentsObject(text);
                if (i % 10 == 0) {
                    auto *image = ctx->insert<qv::HistoryItemContent>();
                    image->setType(QStringLiteral("public.png"));
                    image->setPersistentId(newId());
                    item->addContentsObject(image);
                }
                if (i < 38 * 500)
                    lists[1 + i / 500]->addItemsObject(item);
                if ((i + 1) % 10000 == 0)
                    ctx->save(QStringLiteral("bench-seed"));
            }
            ctx->save(QStringLiteral("bench-seed"));
        });
    }
    // Two more lists made the way the page makes them: 50 in all.
    for (int l = 0; l < 2; ++l) {
        qv::GroupItem *g = qv::ListActions::insertNewList(*store.viewContext());
        g->setName(QStringLiteral("New %1").arg(l));
    }
    store.saveViewContext(QStringLiteral("bench"));

    qv::ListsEnvironment env;
    env.store = &store;
    qsizetype shown = 0;
    for (auto _ : state) {
        qv::ListsSettings page(env);
        bool counted = false;
        QObject::connect(&page, &qv::ListsSettings::countsReady, [&] { counted = true; });
        page.show();
        page.grab(); // the first paint
        if (!waitFor([&] { return counted; })) {
            state.SkipWithError("counts did not arrive");
            return;
        }
        shown = page.model()->rows(qv::ListsTableModel::Presets).size() + page.model()->rows(qv::ListsTableModel::Collection).size() +
                page.model()->rows(qv::ListsTableModel::Smart).size();
    }
    state.counters["lists"] = double(shown);
}
BENCHMARK(BM_ListsPageOpen)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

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
