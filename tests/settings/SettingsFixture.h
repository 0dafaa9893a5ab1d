#pragma once

#include "doubles/FakePermissions.h"
#include "testmain/TestSupport.h"

#include "foundation/UserDefaults.h"
#include "history/HistoryItems.h"
#include "settings/SettingsPages.h"
#include "settings/SettingsServices.h"
#include "store/CoreDataManager.h"
#include "store/SyncManager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace qvtest {

// A private profile with a store on file, the permissions a test sets, and the services
// the settings pages are built with.
struct SettingsFixture : ::testing::Test {
    SettingsFixture()
    {
        qv::CoreDataManager::Options o;
        o.uiTesting = false;
        o.storePath = profile.path() + QStringLiteral("/data/store/Storage.sqlite");
        o.syncManager = &sync;
        store = std::make_unique<qv::CoreDataManager>(o);
        services.store = store.get();
        services.permissions = &permissions;
    }
    ~SettingsFixture() override
    {
        QApplication::processEvents();
        store->waitForHistoryProcessing();
        store.reset();
    }

    qv::SettingsPageHost host() { return qv::SettingsPageHost{services, navigation, {}}; }

    // A saved item with one content of each type.
    void addItem(const QStringList &types, const QString &app = QStringLiteral("org.example.editor"))
    {
        QList<QPair<QString, QByteArray>> contents;
        for (const QString &t : types)
            contents.append({t, QByteArray("x")});
        qv::HistoryItems::insertNew(*store->viewContext(), contents, app);
        store->saveViewContext(QStringLiteral("view-context-save"));
    }

    // The settings file as written so far.
    QByteArray settingsFileBytes()
    {
        qv::UserDefaults::standard().sync();
        QFile f(profile.settingsFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    TempProfile profile;
    qv::SyncManager sync;
    std::unique_ptr<qv::CoreDataManager> store;
    FakePermissions permissions;
    qv::SettingsServices services;
    qv::NavigationContext navigation;
};

inline QString renderDir()
{
    const QString dir = QStringLiteral(QV_TEST_OUTPUT_DIR);
    QDir().mkpath(dir);
    return dir;
}

// Shows the widget at a size and leaves its picture in build/test-output/settings.
inline void renderTo(QWidget &w, const QString &name, QSize size = QSize(515, 500))
{
    w.resize(size);
    w.show();
    QApplication::processEvents();
    w.grab().toImage().save(renderDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace qvtest
