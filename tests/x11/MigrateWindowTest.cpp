// The migration window against the real window manager. Nobody asks for it (a data upgrade
// that runs long, or the text recognition started from a settings page): it comes up on
// top without taking the keys from the window the user types in, and its button still
// works with a click.
#include "WindowWatch.h"
#include "X11Helpers.h"

#include "testmain/ManualScheduler.h"

#include "migrations/MigrateWindow.h"
#include "migrations/MigrateWindowController.h"
#include "migrations/Migrations.h"
#include "store/CoreDataManager.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"
#include "store/SyncManager.h"

#include <QPushButton>
#include <QSemaphore>

#include <gtest/gtest.h>

#include <memory>

namespace {

std::unique_ptr<qv::CoreDataManager> openStore(const QString &path, qv::SyncManager &sync)
{
    qv::CoreDataManager::Options o;
    o.uiTesting = false;
    o.storePath = path;
    o.syncManager = &sync;
    return std::make_unique<qv::CoreDataManager>(o);
}

} // namespace

TEST(MigrateWindow, ComesUpOnTopWithoutTakingTheKeysAndItsButtonWorksWithAClick)
{
    qvtest::TempProfile profile;
    qvx::Helper target;
    ASSERT_TRUE(target.startAndWaitReady(qvx::toolPath("qv_paste_target"), {QStringLiteral("qv-migrate-target")}));
    ASSERT_TRUE(qvx::activateWindow(qvx::WindowQuery::byName(QStringLiteral("^qv-migrate-target$"))));
    qvx::WindowWatch watch;
    const uint32_t targetWindow = watch.activeWindow();

    // A store an earlier start made, with an item still to upgrade.
    const QString path = profile.path() + QStringLiteral("/data/com.pelmoris.quorvella.mac/Storage.sqlite");
    qv::SyncManager sync;
    ASSERT_NE(openStore(path, sync)->viewContext(), nullptr);
    auto store = openStore(path, sync);
    ASSERT_NE(store->viewContext(), nullptr);
    ASSERT_FALSE(store->persistentContainer()->isNewStore());
    auto *item = store->viewContext()->insert<qv::HistoryItem>();
    item->setLastCopiedAt(QDateTime::currentDateTimeUtc());
    auto *content = store->viewContext()->insert<qv::HistoryItemContent>();
    content->setType(QStringLiteral("public.utf8-plain-text"));
    content->setValue("from before");
    item->addContentsObject(content);
    ASSERT_TRUE(store->saveViewContext(QStringLiteral("test")));

    // The upgrade holds after its first page for as long as the test needs it running.
    QSemaphore entered, gate;
    bool held = false;
    auto scheduler = std::make_shared<qvtest::ManualScheduler>();
    qv::Migrations::Services services{*store};
    services.scheduler = scheduler.get();
    services.pageDone = [&](const QString &, int) {
        if (!std::exchange(held, true)) {
            entered.release();
            gate.acquire();
        }
    };
    qv::Migrations migrations(std::move(services));
    qv::MigrateWindow &window = migrations.migrationWindow().window();
    const auto typedReachesTarget = [&](const QString &text, const QString &fieldHolds) {
        EXPECT_TRUE(qvx::type(text));
        EXPECT_TRUE(qvtest::waitUntil([&] { return target.output().contains("text:" + fieldHolds.toUtf8() + "\n"); }))
            << target.output().constData();
    };
    const auto clickButton = [&] {
        QPushButton *button = window.startButton();
        const QPoint centre = button->mapTo(&window, button->rect().center());
        EXPECT_TRUE(qvx::xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window.winId()),
                                  QString::number(centre.x()), QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("1")}));
        EXPECT_TRUE(qvtest::waitUntil([&] { return !window.isVisible(); }));
    };
    const auto onTop = [&] {
        return watch.property32(uint32_t(window.winId()), "_NET_WM_STATE").contains(watch.atom("_NET_WM_STATE_ABOVE"));
    };

    // The upgrade still runs when its 2 s are up: the window comes up.
    migrations.startIfNeeded();
    ASSERT_TRUE(entered.tryAcquire(1, 30000));
    scheduler->advance(qv::Migrations::kWindowDelay);
    ASSERT_TRUE(migrations.migrationWindow().isVisible());
    ASSERT_TRUE(qvtest::waitUntil([&] { return window.windowHandle()->isExposed(); }));
    EXPECT_TRUE(qvtest::waitUntil(onTop));
    typedReachesTarget(QStringLiteral("typed on"), QStringLiteral("typed on"));

    gate.release();
    ASSERT_TRUE(qvtest::waitUntil([&] { return window.shownState() == qv::Migrations::MigationState::done; }, 30000));
    clickButton();
    EXPECT_EQ(migrations.migrationState(), qv::Migrations::MigationState::none);

    // The text recognition over the stored images shows the same window at once.
    migrations.runOCRReindex();
    ASSERT_TRUE(qvtest::waitUntil([&] { return window.windowHandle()->isExposed(); }));
    typedReachesTarget(QStringLiteral(" and on"), QStringLiteral("typed on and on"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return window.shownState() == qv::Migrations::MigationState::done; }, 30000));
    clickButton();

    for (uint32_t w : watch.activeValues())
        EXPECT_EQ(w, targetWindow) << "the active window changed";
}
