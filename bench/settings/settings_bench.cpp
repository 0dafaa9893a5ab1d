// The settings window at scale: opening it on its first page, and the ignore page's
// pasteboard-type rows, each over a store of N items.
#include "lib/SeedStoreFile.h"
#include "lib/BenchSize.h"

#include "foundation/UserDefaults.h"
#include "settings/IgnoreSettings.h"
#include "store/ContentFileDataStorage.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWindowPresenter.h"
#include "store/CoreDataManager.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"
#include "store/SyncManager.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace qv;

// A store of n items: each has plain text, every third HTML as well, every seventh an
// image, every eleventh a password manager's hint in one of two spellings.
QString seedStore(int n)
{
    return qvbench::seedStoreFile(n, [](ManagedObjectContext &bg, int i, const QDateTime &base) {
        auto *item = bg.insert<HistoryItem>();
        item->setFirstCopiedAt(base.addSecs(i));
        item->setLastCopiedAt(base.addSecs(i));
        item->setNumberOfCopies(1);
        item->setApplication(QStringLiteral("org.example.app%1").arg(i % 13));
        item->setPersistentId(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        auto content = [&](const char *type) {
            auto *cnt = bg.insert<HistoryItemContent>();
            cnt->setType(QString::fromLatin1(type));
            cnt->setPersistentId(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
            cnt->setMetadata(QStringLiteral("seeded %1").arg(item->persistentId()));
            item->addContentsObject(cnt);
        };
        content("public.utf8-plain-text");
        if (i % 3 == 0)
            content("public.html");
        if (i % 7 == 0)
            content("public.png");
        if (i % 11 == 0)
            content(i % 2 ? "x-kde-passwordManagerHint" : "X-KDE-PasswordManagerHint");
    });
}

struct Fixture {
    explicit Fixture(int n)
    {
        CoreDataManager::Options o;
        o.uiTesting = false;
        o.storePath = seedStore(n);
        o.syncManager = &sync;
        store = std::make_unique<CoreDataManager>(o);
        store->viewContext();
        services.store = store.get();
    }
    SyncManager sync;
    std::unique_ptr<CoreDataManager> store;
    SettingsServices services;
};

void BM_SettingsWindowOpen(benchmark::State &state)
{
    Fixture f(int(state.range(0)));
    for (auto _ : state) {
        SettingsPages pages;
        SettingsWindowPresenter presenter(f.services, pages);
        presenter.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(presenter.window()->view()->currentPage());
        if (presenter.window()->view()->shownPage() != SettingsViewKeys::Page::general) {
            // No timing call may follow an error.
            state.SkipWithError("the window did not show its first page");
            break;
        }
        state.PauseTiming();
        presenter.window()->hide();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SettingsWindowOpen)->Arg(qvbench::size(100000, 1000))->Unit(benchmark::kMillisecond);

// From the page coming on screen to its type rows: the aggregate on its worker, the
// rows merged and filled in.
void BM_IgnorePageTypes(benchmark::State &state)
{
    Fixture f(int(state.range(0)));
    NavigationContext navigation;
    qint64 rows = 0;
    for (auto _ : state) {
        IgnoreSettings page(SettingsPageHost{f.services, navigation, {}});
        while (!page.pasteTypesLoaded())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        rows = page.pasteTypes().size();
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_IgnorePageTypes)->Arg(qvbench::size(100000, 1000))->Unit(benchmark::kMillisecond);

// The aggregate alone, on the GUI thread's own connection.
void BM_TypeCounts(benchmark::State &state)
{
    Fixture f(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ContentFileDataStorage::allTypes(*f.store->viewContext()));
}
BENCHMARK(BM_TypeCounts)->Arg(qvbench::size(100000, 1000))->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir profile;
    qputenv("XDG_CONFIG_HOME", profile.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", profile.path().toLocal8Bit());
    UserDefaults::useFile(profile.path() + QStringLiteral("/settings.ini"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
