/*
 * Simulates several computers inside one test process. Each device has its own home folder, store,
 * content files, clock and sync engine, and the devices of one world meet only in its shared
 * folder. A test changes objects through a device's view context, calls save() to put them in the
 * store and sync() to run a pass, then does the same sync() on another device. Results are read
 * back by persistent id, from the content files on disk, or by SQL against the store.
 */
#pragma once

#include "store/ContentFileDataStorage.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"
#include "store/PersistentContainer.h"
#include "store/SedItem.h"
#include "store/SmartListOptionItem.h"
#include "store/SqliteDatabase.h"
#include "sync/SyncEngine.h"
#include "sync/SyncFolderMirror.h"
#include "testmain/ManualScheduler.h"
#include "testmain/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QUuid>

#include <functional>
#include <memory>

namespace qvtest {

// Upper-case UUID text without braces, 36 characters long.
inline QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// Files under a folder that hold the bytes, relative to it.
inline QStringList filesHolding(const QString &folder, const QByteArray &needle)
{
    // Hidden files are searched too. A file that cannot be opened is skipped, so an empty result
    // speaks only for the readable ones. An empty needle matches every readable file.
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle))
            out << QDir(folder).relativeFilePath(f.fileName());
    }
    return out;
}

// Whether any file under the folder holds the bytes.
inline bool anyFileHolds(const QString &folder, const QByteArray &needle) { return !filesHolding(folder, needle).isEmpty(); }

// One computer: a store in its own folder, its content files beside it, and the sync engine
// on a worker whose time the test moves. Every device of a test shares one sync folder.
struct SyncDevice {
    // `tune` changes the engine's options before it is made.
    SyncDevice(const QString &home, const QString &syncFolder, qint64 startOffsetMs = 0,
               const std::function<void(qv::SyncEngine::Options &)> &tune = {})
        : home(home), syncFolder(syncFolder)
    {
        QDir().mkpath(home);
        // The offset is applied before the container or the engine can read the clock. A device
        // given 5000 therefore starts 5 s ahead of one given 0.
        worker.advance(startOffsetMs);
        contentDir = home + QStringLiteral("/HistoryItemContents");
        // One mirror object is shared by the content storage and the engine; both must get this
        // same instance.
        mirror = std::make_shared<qv::SyncFolderMirror>(contentDir);
        qv::PersistentContainer::Options o;
        o.storePath = home + QStringLiteral("/Storage.sqlite");
        container = std::make_unique<qv::PersistentContainer>(o);
        container->setContentDataStorage(std::make_shared<qv::ContentFileDataStorage>(qv::ContentFileStorage(contentDir, mirror)));
        // The container's clock and the engine both keep a pointer to this member, and the
        // callbacks below capture this, so a device must stay at one address. SyncWorld hands it
        // out in a unique_ptr for that reason to hold.
        ManualScheduler *w = &worker;
        container->setClock([w] { return w->wallClock(); });
        qv::StoreError err;
        // A failed load is recorded without stopping, as the fatal gtest assertions cannot be used
        // in a constructor.
        EXPECT_TRUE(container->loadPersistentStores(&err)) << err.toString().toStdString();
        view()->setTransactionAuthor(QStringLiteral("Quorvella.local"));
        qv::SyncEngine::Options eo;
        eo.folder = syncFolder;
        eo.mirror = mirror;
        eo.worker = &worker;
        eo.deviceName = home;
        eo.trace = [this](const QString &line) { traces << line; };
        eo.events = [this](const QString &type, bool ended, const std::optional<QString> &error) {
            events << QStringLiteral("%1 %2%3").arg(type, ended ? QStringLiteral("end") : QStringLiteral("start"),
                                                  error ? QStringLiteral(" error") : QString());
        };
        // Runs after the defaults are set, so a test can replace any of them, the callbacks
        // included. An empty function is skipped.
        if (tune)
            tune(eo);
        engine = std::make_unique<qv::SyncEngine>(*container, eo);
    }
    ~SyncDevice()
    {
        // The engine goes first because its callbacks append to events and traces. Those are
        // declared after it, so plain member destruction would remove them while the engine still
        // existed. The wait then happens while the container and the mirror are still alive.
        engine.reset();
        qv::ContentFileStorage::waitForBackgroundWork();
    }

    bool attach()
    {
        QString error;
        const bool ok = engine->attach(&error);
        EXPECT_TRUE(ok) << error.toStdString();
        return ok;
    }
    // Runs one pass directly on the calling thread once background file work has finished. One
    // call is one pass: if the result has moreToExport set, the rest needs further calls.
    qv::SyncEngine::PassResult sync()
    {
        qv::ContentFileStorage::waitForBackgroundWork();
        const auto r = engine->runPass(false);
        QCoreApplication::processEvents(); // the view context takes the import in
        return r;
    }
    // Moves this device's time only; the others keep theirs.
    void advance(qint64 ms) { worker.advance(ms); }

    qv::ManagedObjectContext *view() const { return container->viewContext(); }
    void save()
    {
        // Handling events may itself change objects in the view context. Events are therefore run
        // before the save, and again after it, and a second save stores whatever that left
        // changed.
        QCoreApplication::processEvents(); // summaries of new bytes follow as a later step
        const qv::SaveResult r = view()->save(QStringLiteral("view-context-save"));
        EXPECT_FALSE(r.failed()) << r.error.toString().toStdString();
        QCoreApplication::processEvents();
        if (view()->hasChanges())
            view()->save(QStringLiteral("view-context-save"));
        qv::ContentFileStorage::waitForBackgroundWork();
    }

    // An item with one content per (type, bytes).
    qv::HistoryItem *addItem(const QList<std::pair<QString, QByteArray>> &contents, const QString &title = {})
    {
        // Nothing is saved here, so the caller follows up with save(). Both copy times come from
        // the device's own clock and not from the system's.
        auto *item = view()->insert<qv::HistoryItem>();
        item->setPersistentId(newId());
        item->setFirstCopiedAt(worker.wallClock());
        item->setLastCopiedAt(worker.wallClock());
        item->setNumberOfCopies(1);
        item->setTitle(title);
        for (const auto &[type, bytes] : contents) {
            auto *c = view()->insert<qv::HistoryItemContent>();
            c->setType(type);
            item->addContentsObject(c);
            c->setCachingData(bytes);
        }
        return item;
    }
    // The text serves as both title and content: "abc" gives the title abc and one content of 3
    // bytes.
    qv::HistoryItem *addText(const QString &text) { return addItem({{QStringLiteral("public.utf8-plain-text"), text.toUtf8()}}, text); }

    // Returns null when this device has no item with the id. With duplicates it returns just the
    // first, so a test for duplicates should use count(). Objects belong to one device's context;
    // look the id up again on the other device after a sync.
    qv::HistoryItem *item(const QString &id) const
    {
        qv::FetchRequest r(qv::EntityKind::HistoryItem);
        r.predicate = qv::Predicate::equals(QStringLiteral("persistentId"), id);
        const auto items = view()->fetch<qv::HistoryItem>(r);
        return items.isEmpty() ? nullptr : items.first();
    }
    // Same lookup as item(), for lists: null when there is none.
    qv::GroupItem *list(const QString &id) const
    {
        qv::FetchRequest r(qv::EntityKind::GroupItem);
        r.predicate = qv::Predicate::equals(QStringLiteral("persistentId"), id);
        const auto lists = view()->fetch<qv::GroupItem>(r);
        return lists.isEmpty() ? nullptr : lists.first();
    }
    qint64 count(qv::EntityKind entity) const { return view()->count(qv::FetchRequest(entity)); }
    // The bytes of an item's content of a type, from its file.
    std::optional<QByteArray> bytes(const QString &itemId, const QString &type) const
    {
        // Reads the file and not the object's cached data, so it shows what really reached the
        // disk. The first content of the type decides. No item, no such content or an unopenable
        // file gives nullopt, whereas an empty file gives an empty array.
        qv::HistoryItem *i = item(itemId);
        if (!i)
            return std::nullopt;
        for (qv::HistoryItemContent *c : i->contents()) {
            if (c->type() != type)
                continue;
            QFile f(contentDir + QLatin1Char('/') + *qv::ContentFileDataStorage::fileName(*c));
            if (!f.open(QIODevice::ReadOnly))
                return std::nullopt;
            return f.readAll();
        }
        return std::nullopt;
    }
    // Rows of a store table (the sync tables included), by SQL on a connection of its own.
    qint64 scalar(const QString &sql) const
    {
        // A separate connection sees committed rows only, so unsaved changes in the view context
        // do not count. The first column of the first row is returned, or -1 when there is no row.
        auto db = container->openConnection();
        qv::SqlStatement s = db->prepare(sql);
        return s.step() ? s.int64(0) : -1;
    }

    QString home;
    QString syncFolder;
    QString contentDir;
    // Declared before the container and the engine, which point to it, so that it is destroyed
    // after them.
    ManualScheduler worker;
    std::shared_ptr<qv::SyncFolderMirror> mirror;
    std::unique_ptr<qv::PersistentContainer> container;
    std::unique_ptr<qv::SyncEngine> engine;
    // One entry per event, in order: "import start", "import end" or "import end error". The
    // error's text is not kept.
    QStringList events;
    QStringList traces;
};

// A sync folder and a temporary home for each device.
struct SyncWorld {
    // The shared folder exists before any device attaches to it.
    SyncWorld() { QDir().mkpath(folder()); }
    QString folder() const { return profile.path() + QStringLiteral("/shared"); }
    QString base() const { return folder() + QStringLiteral("/quorvella-sync/v1"); }
    std::unique_ptr<SyncDevice> device(const QString &name, qint64 startOffsetMs = 0,
                                       const std::function<void(qv::SyncEngine::Options &)> &tune = {})
    {
        // The home is derived from the name, so asking for the same name again, once the first
        // device is gone, reopens the same store like a restart. The name "shared" is taken by the
        // sync folder.
        auto d = std::make_unique<SyncDevice>(profile.path() + QLatin1Char('/') + name, folder(), startOffsetMs, tune);
        d->attach();
        return d;
    }
    TempProfile profile;
};

} // namespace qvtest
