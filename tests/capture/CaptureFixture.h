#pragma once

#include "capture/Clipboard.h"
#include "capture/TypeNames.h"
#include "capture/DuplicatePlugin.h"
#include "capture/HistoryBridge.h"
#include "capture/Plugins.h"
#include "doubles/FakeFrontmostAppTracker.h"
#include "doubles/RecordingKeyEventPoster.h"
#include "doubles/RecordingPasteboard.h"
#include "foundation/UserDefaultsProperties.h"
#include "history/History.h"
#include "store/ManagerFixture.h"

#include <QHash>

#include <gtest/gtest.h>

namespace qvtest {

// A capture over a real store in a private profile, with a pasteboard, frontmost
// application and key poster that the test plays, a manual clock, the duplicate
// plug-in registered (registerPlugins), History.add as the one new-copy hook after a recording hook.
class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qv::UserDefaultsProperties().setEnabledPasteboardTypes(qvtest::TypeNames::supportedTypes);
        historyStore = std::make_unique<qv::History>(*store.manager);
        history = std::make_unique<qv::HistoryBridge>(*historyStore);
        plugins = std::make_unique<qv::Plugins>(*history);
        registerPlugins();
        connectPipeline(true);
        clipboard = std::make_unique<qv::Clipboard>(qv::Clipboard::Services{pasteboard, apps, *history, &keys, plugins.get()});
        clipboard->addNewCopyHook([this](const QList<qv::HistoryItem *> &items) {
            QStringList ids;
            for (qv::HistoryItem *i : items) {
                ids.append(i->persistentId());
                hookedDigests.insert(i->persistentId(), i->contentsMd5());
            }
            hooked.append(ids);
        });
        clipboard->addNewCopyHook([this](const QList<qv::HistoryItem *> &items) { historyStore->add(items); });
        apps.activate(QStringLiteral("org.kde.kate"));
    }
    void TearDown() override
    {
        settle();
        // A copy still made ready on a worker (a test that ended early) uses the store:
        // the store goes after it, as the program waits for it before it exits.
        qv::ContentFileStorage::waitForBackgroundWork();
        qv::History::setServices({});
    }

    // The pipeline's plug-ins; the duplicate merge alone unless a test wants more.
    virtual void registerPlugins() { plugins->registerPlugin(std::make_shared<qv::DuplicatePlugin>(*history)); }

    // History.add starts the pipeline (on), or only saves (off).
    void connectPipeline(bool on)
    {
        qv::History::Services s;
        s.changeCount = [this] { return clipboard ? clipboard->changeCount() : 0; };
        if (on)
            s.pipeline = [this](const QList<qv::ObjectId> &ids) { plugins->process(ids); };
        qv::History::setServices(s);
    }

    // A second later another program copies; the monitor ticks.
    void copy(const QList<qv::PasteboardContent> &contents)
    {
        store.scheduler->advance(1000);
        pasteboard.simulateCopy(contents);
        clipboard->checkForChangesInPasteboard();
        settle();
    }
    void copyText(const QString &text) { copy({{qvtest::TypeNames::string, text.toUtf8()}}); }

    // Lets pipeline runs start (History.add queues them) and finish.
    void settle(int timeoutMs = 5000)
    {
        QCoreApplication::processEvents();
        EXPECT_TRUE(waitUntil([this] { return plugins->runningCount() == 0; }, timeoutMs));
    }
    // How long a split of thousands of lines may take to be all in. The tests of splits
    // check what comes in and in which order, not how soon (the split bench measures
    // that), and a sanitizer build on a busy machine is many times slower.
    static constexpr int kWholeSplitMs = 60000;

    // Every item, newest first.
    QList<qv::HistoryItem *> items()
    {
        qv::FetchRequest r(qv::EntityKind::HistoryItem);
        r.sortDescriptors = {{QStringLiteral("lastCopiedAt"), false}};
        return store.view()->fetch<qv::HistoryItem>(r);
    }
    qint64 contentCount() { return store.view()->count(qv::FetchRequest(qv::EntityKind::HistoryItemContent)); }
    static QStringList typesOf(qv::HistoryItem *item)
    {
        QStringList out;
        for (qv::HistoryItemContent *c : item->contents())
            out.append(c->type());
        out.sort();
        return out;
    }
    static QByteArray dataOf(qv::HistoryItem *item, const QString &type)
    {
        for (qv::HistoryItemContent *c : item->contents())
            if (c->type() == type)
                return c->data().value_or(QByteArray());
        return QByteArray();
    }

    ManagerFixture store;
    RecordingPasteboard pasteboard;
    FakeFrontmostAppTracker apps;
    RecordingKeyEventPoster keys;
    std::unique_ptr<qv::History> historyStore;
    std::unique_ptr<qv::HistoryBridge> history;
    std::unique_ptr<qv::Plugins> plugins;
    std::unique_ptr<qv::Clipboard> clipboard;
    QList<QStringList> hooked;
    QHash<QString, QString> hookedDigests; // the digest each item carried into the hooks
};

} // namespace qvtest
