// Where the migration window comes up when nobody asked for it (a data upgrade that runs
// long): centred on the screen the pointer is on, at each showing.
#include "testmain/TestSupport.h"

#include "migrations/MigrateWindow.h"
#include "migrations/MigrateWindowController.h"
#include "migrations/Migrations.h"
#include "store/CoreDataManager.h"
#include "store/SyncManager.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

using namespace qv;

TEST(MigrateWindowPlacement, ItOpensCentredOnTheScreenWithThePointer)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the test's main gives two screens";
    qvtest::TempProfile profile;
    SyncManager sync;
    CoreDataManager::Options o;
    o.uiTesting = false;
    o.storePath = profile.path() + QStringLiteral("/data/Storage.sqlite");
    o.syncManager = &sync;
    CoreDataManager store(o);
    Migrations migrations(Migrations::Services{store});
    MigrateWindowController &controller = migrations.migrationWindow();

    for (QScreen *screen : {QGuiApplication::screens().at(1), QGuiApplication::screens().at(0), QGuiApplication::screens().at(1)}) {
        SCOPED_TRACE(screen->name().toStdString());
        // The pointer near a corner of the screen, not at its centre.
        QCursor::setPos(screen->geometry().topLeft() + QPoint(40, 60));
        controller.showWindow();
        ASSERT_TRUE(controller.isVisible());
        const QRect frame = controller.window().frameGeometry();
        EXPECT_TRUE(screen->availableGeometry().contains(frame));
        EXPECT_LE((frame.center() - screen->availableGeometry().center()).manhattanLength(), 2);
        controller.close();
    }
}
