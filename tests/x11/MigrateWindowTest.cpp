// The migration window against the real window manager. Nobody asks for it (a data upgrade
// that runs long, or the text recognition started from a settings page): it comes up on
// top, centred on the screen with the pointer, without taking the keys from the window the
// user types in, and its button still works with a click. Once the work is done it closes
// as a window does: the window manager's close, or Escape, Return or Space once a click has
// given it the keys, which then go back to the window the user typed in.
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

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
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

// A store an earlier start made, with an item still to upgrade.
std::unique_ptr<qv::CoreDataManager> storeWithAnItemToUpgrade(const QString &path, qv::SyncManager &sync)
{
    EXPECT_NE(openStore(path, sync)->viewContext(), nullptr);
    auto store = openStore(path, sync);
    EXPECT_NE(store->viewContext(), nullptr);
    EXPECT_FALSE(store->persistentContainer()->isNewStore());
    auto *item = store->viewContext()->insert<qv::HistoryItem>();
    item->setLastCopiedAt(QDateTime::currentDateTimeUtc());
    auto *content = store->viewContext()->insert<qv::HistoryItemContent>();
    content->setType(QStringLiteral("public.utf8-plain-text"));
    content->setValue("from before");
    item->addContentsObject(content);
    EXPECT_TRUE(store->saveViewContext(QStringLiteral("test")));
    return store;
}

// The upgrade of a store, held after its first page (`entered`) for as long as the test
// needs it running (until `gate` is released); its window shows once the scheduler is
// advanced past the window's delay.
struct HeldUpgrade {
    explicit HeldUpgrade(qv::CoreDataManager &store) : migrations(services(store)) {}
    qv::Migrations::Services services(qv::CoreDataManager &store)
    {
        qv::Migrations::Services s{store};
        s.scheduler = scheduler.get();
        s.pageDone = [this](const QString &, int) {
            if (!std::exchange(held, true)) {
                entered.release();
                gate.acquire();
            }
        };
        return s;
    }
    QSemaphore entered, gate;
    bool held = false;
    std::shared_ptr<qvtest::ManualScheduler> scheduler = std::make_shared<qvtest::ManualScheduler>();
    qv::Migrations migrations;
};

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
    auto store = storeWithAnItemToUpgrade(path, sync);
    ASSERT_FALSE(HasFailure());
    HeldUpgrade upgrade(*store);
    QSemaphore &entered = upgrade.entered, &gate = upgrade.gate;
    const auto &scheduler = upgrade.scheduler;
    qv::Migrations &migrations = upgrade.migrations;
    qv::MigrateWindow &window = migrations.migrationWindow().window();
    const auto typedReachesTarget = [&](const QString &text, const QString &fieldHolds) {
        EXPECT_TRUE(qvx::type(text));
        EXPECT_TRUE(qvtest::waitUntil([&] { return target.output().contains("text:" + fieldHolds.toUtf8() + "\n"); }))
            << target.output().constData();
    };
    // Until the user clicks the finished window, the keys stay with the field; the click
    // may give the window the keys, and they go back to the field as it closes.
    qsizetype activeSeen = 0;
    const auto clickButton = [&] {
        const QList<uint32_t> active = watch.activeValues();
        for (qsizetype i = activeSeen; i < active.size(); ++i)
            EXPECT_EQ(active[i], targetWindow) << "the active window changed";
        QPushButton *button = window.startButton();
        const QPoint centre = button->mapTo(&window, button->rect().center());
        EXPECT_TRUE(qvx::xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window.winId()),
                                  QString::number(centre.x()), QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("1")}));
        EXPECT_TRUE(qvtest::waitUntil([&] { return !window.isVisible(); }));
        EXPECT_TRUE(qvtest::waitUntil([&] { return watch.activeWindow() == targetWindow; }));
        activeSeen = watch.activeValues().size();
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
    typedReachesTarget(QStringLiteral(" again"), QStringLiteral("typed on and on again"));
}

TEST(MigrateWindow, OpensCentredUnderThePointerAndOnceDoneClosesWithTheWindowManagerOrItsKeys)
{
    qvtest::TempProfile profile;
    qvx::Helper target;
    ASSERT_TRUE(target.startAndWaitReady(qvx::toolPath("qv_paste_target"), {QStringLiteral("qv-migrate-keys-target")}));
    ASSERT_TRUE(qvx::activateWindow(qvx::WindowQuery::byName(QStringLiteral("^qv-migrate-keys-target$"))));
    qvx::WindowWatch watch;
    const uint32_t targetWindow = watch.activeWindow();
    QString typed;
    const auto typedReachesTarget = [&](const QString &text) {
        typed += text;
        EXPECT_TRUE(qvx::type(text));
        EXPECT_TRUE(qvtest::waitUntil([&] { return target.output().contains("text:" + typed.toUtf8() + "\n"); }))
            << target.output().constData();
    };

    const QString path = profile.path() + QStringLiteral("/data/com.pelmoris.quorvella.mac/Storage.sqlite");
    qv::SyncManager sync;
    auto store = storeWithAnItemToUpgrade(path, sync);
    ASSERT_FALSE(HasFailure());
    HeldUpgrade upgrade(*store);
    QSemaphore &entered = upgrade.entered, &gate = upgrade.gate;
    const auto &scheduler = upgrade.scheduler;
    qv::Migrations &migrations = upgrade.migrations;
    qv::MigrateWindow &window = migrations.migrationWindow().window();
    const QString id = QString::number(window.winId());
    const auto clickWindow = [&] {
        // On the window, away from its button: the window manager gives it the keys.
        EXPECT_TRUE(qvx::xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), id, QStringLiteral("12"), QStringLiteral("12"),
                                  QStringLiteral("click"), QStringLiteral("1")}));
    };

    // The pointer in the lower right part of the screen; the upgrade still runs after its 2 s.
    ASSERT_TRUE(qvx::xdotool({QStringLiteral("mousemove"), QStringLiteral("1000"), QStringLiteral("640")}));
    migrations.startIfNeeded();
    ASSERT_TRUE(entered.tryAcquire(1, 30000));
    scheduler->advance(qv::Migrations::kWindowDelay);
    ASSERT_TRUE(qvtest::waitUntil([&] { return window.windowHandle()->isExposed(); }));
    const QRect area = QGuiApplication::screenAt(QPoint(1000, 640))->availableGeometry();
    std::optional<QRect> placed;
    ASSERT_TRUE(qvtest::waitUntil([&] { return (placed = qvx::geometryOf(id)) && placed->size() == window.size(); }));
    qvx::screenshot(QStringLiteral("migrate-window-running.png"));
    EXPECT_LE(std::abs(placed->center().x() - area.center().x()), 8) << "client at " << placed->x() << "," << placed->y();
    EXPECT_LE(std::abs(placed->center().y() - area.center().y()), 40) << "client at " << placed->x() << "," << placed->y();

    // While it runs a click on it changes nothing: the keys stay with the field, and neither
    // they nor the window manager close it.
    clickWindow();
    typedReachesTarget(QStringLiteral("running"));
    ASSERT_TRUE(qvx::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    watch.requestClose(uint32_t(window.winId()));
    QTest::qWait(300);
    EXPECT_TRUE(window.isVisible());
    for (uint32_t w : watch.activeValues())
        EXPECT_EQ(w, targetWindow) << "the running window took the keys";

    gate.release();
    ASSERT_TRUE(qvtest::waitUntil([&] { return window.shownState() == qv::Migrations::MigationState::done; }, 30000));
    // Done, and not yet clicked: the keys still go to the field.
    typedReachesTarget(QStringLiteral(" done"));
    qvx::screenshot(QStringLiteral("migrate-window-done.png"));
    // The window manager's close.
    watch.requestClose(uint32_t(window.winId()));
    EXPECT_TRUE(qvtest::waitUntil([&] { return !window.isVisible(); }));
    EXPECT_EQ(migrations.migrationState(), qv::Migrations::MigationState::none);
    typedReachesTarget(QStringLiteral(" a"));

    // Escape, Return and Space (the button has the keys) once a click gave it the keys;
    // then the keys are the field's again. The text recognition shows the same window.
    for (const char *key : {"Escape", "Return", "space"}) {
        SCOPED_TRACE(key);
        migrations.runOCRReindex();
        ASSERT_TRUE(qvtest::waitUntil([&] { return window.windowHandle()->isExposed(); }));
        ASSERT_TRUE(qvtest::waitUntil([&] { return window.shownState() == qv::Migrations::MigationState::done; }, 30000));
        EXPECT_EQ(watch.activeWindow(), targetWindow) << "the window took the keys by itself";
        clickWindow();
        ASSERT_TRUE(qvtest::waitUntil([&] { return watch.activeWindow() == uint32_t(window.winId()); }))
            << "a click did not give the finished window the keys";
        ASSERT_TRUE(qvx::xdotool({QStringLiteral("key"), QString::fromLatin1(key)}));
        EXPECT_TRUE(qvtest::waitUntil([&] { return !window.isVisible(); }));
        EXPECT_TRUE(qvtest::waitUntil([&] { return watch.activeWindow() == targetWindow; }));
        typedReachesTarget(QStringLiteral(" b"));
    }
}
