#pragma once

#include "history/ListsFixture.h"

#include "foundation/UserDefaults.h"
#include "history/Lists.h"
#include "lists/ListsEnvironment.h"
#include "store/CoreDataManager.h"
#include "store/PersistentContainer.h"
#include "store/SqliteDatabase.h"

#include <QDir>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

namespace qvtest {

// A private store with the lists layer's environment installed over it: the hot-key
// registration, the recorded applications and the last active one are recorded or set
// by the test.
struct ListsEnvFixture : ListsFixture, ::testing::Test {
    ListsEnvFixture()
    {
        env.store = &store();
        env.registerHotKeys = [this] { ++registrations; };
        env.applications = [this] { return applications; };
        env.activeApp = [this] { return activeApp; };
        qv::ListsEnvironment::install(env);
        qv::Lists::setShortcutDisabler([this](const QString &name) { disabled << name; });
    }
    ~ListsEnvFixture()
    {
        qv::Lists::setShortcutDisabler({});
        qv::ListsEnvironment::install({});
    }

    // Every GroupItem / SmartListOptionItem row in the store file.
    qint64 storedCount(qv::EntityKind entity)
    {
        qv::FetchRequest r(entity);
        r.includesPendingChanges = false;
        return view()->count(r);
    }
    // Makes the store refuse new lists until allowLists().
    void refuseLists()
    {
        conn = store().persistentContainer()->openConnection();
        ASSERT_TRUE(conn);
        ASSERT_TRUE(conn->exec(QStringLiteral(
            "CREATE TRIGGER refuse_lists BEFORE INSERT ON GroupItem BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    }
    void allowLists() { ASSERT_TRUE(conn->exec(QStringLiteral("DROP TRIGGER refuse_lists"))); }

    qv::ListsEnvironment env;
    int registrations = 0;
    QList<qv::ListsApplication> applications;
    QString activeApp;
    QStringList disabled;
    std::unique_ptr<qv::SqliteDatabase> conn;
};

// Leaves a picture of a widget in build/test-output/lists/<name>.png for people to look at.
inline void saveRender(QWidget &w, const QString &name)
{
    const QString dir = QStringLiteral(QV_TEST_OUTPUT_DIR) + QStringLiteral("/lists");
    QDir().mkpath(dir);
    w.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace qvtest
