#pragma once

#include "capture/DuplicatePlugin.h"
#include "capture/HistoryBridge.h"
#include "capture/Plugins.h"
#include "history/History.h"
#include "history/PinRule.h"
#include "store/CoreDataManager.h"
#include "store/HistoryItem.h"
#include "store/SyncManager.h"

#include <QString>

#include <functional>
#include <memory>

namespace qvbench {

// A store in `folder` and the capture's road after the clipboard was read: the history,
// its bridge and the plugins with the duplicate merge, installed as the history's
// pipeline until this goes. `loaded()` is false when the store did not load (nothing
// else is made then).
//
//   CaptureRoad road(dir, [] { return qint64(1); });
//   if (!road.loaded()) { state.SkipWithError("the store did not load"); return; }
struct CaptureRoad {
    CaptureRoad(const QString &folder, std::function<qint64()> changeCount)
    {
        qv::CoreDataManager::Options o;
        o.uiTesting = false;
        o.storePath = folder + QStringLiteral("/Storage.sqlite");
        o.syncManager = &sync;
        store = std::make_unique<qv::CoreDataManager>(o);
        if (!loaded())
            return;
        qv::installHistoryModel(*store);
        history = std::make_unique<qv::History>(*store);
        bridge = std::make_unique<qv::HistoryBridge>(*history);
        plugins = std::make_unique<qv::Plugins>(*bridge);
        plugins->registerPlugin(std::make_shared<qv::DuplicatePlugin>(*bridge));
        qv::History::Services services;
        services.changeCount = std::move(changeCount);
        qv::Plugins *p = plugins.get();
        services.pipeline = [p](const QList<qv::ObjectId> &ids) { p->process(ids); };
        qv::History::setServices(services);
    }
    ~CaptureRoad() { qv::History::setServices({}); }
    CaptureRoad(const CaptureRoad &) = delete;
    CaptureRoad &operator=(const CaptureRoad &) = delete;

    bool loaded() const { return store && store->viewContext(); }

    // What the clipboard's reader does with one copy of `bytes` as `type` from `app`: the
    // item is made and, unless an ignore list takes it, added to the history. Its id.
    qv::ObjectId capture(const QString &type, QByteArray bytes, const QString &app)
    {
        qv::HistoryItemContent *content = bridge->makeContent(type, std::move(bytes));
        qv::HistoryItem *item = bridge->insertNew({content}, app);
        if (!bridge->isIgnoredByList(item))
            history->add({item});
        return item->objectId();
    }

    qv::SyncManager sync;
    std::unique_ptr<qv::CoreDataManager> store;
    std::unique_ptr<qv::History> history;
    std::unique_ptr<qv::HistoryBridge> bridge;
    std::unique_ptr<qv::Plugins> plugins;
};

} // namespace qvbench
