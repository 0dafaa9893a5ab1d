#pragma once

#include "history/HistoryFixture.h"
#include "history/Lists.h"
#include "history/PasteboardType.h"
#include "history/PresetLists.h"
#include "quickmenu/QuickMenuViewState.h"
#include "testmain/ManualScheduler.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace qvtest {

// The whole history's index, read newest first in batches of `batch` items; its read
// stops after each of its first `held` batches until letGo() lets it on.
struct HeldSearchIndex {
    HeldSearchIndex(qv::PersistentContainer &container, int batch, int held)
        : index(container)
    {
        index.setBatching(batch, [this, held] {
            std::unique_lock lock(m);
            ++batches;
            cv.notify_all();
            cv.wait(lock, [&] { return allowed >= batches || batches > held; });
        });
    }
    ~HeldSearchIndex()
    {
        letGo(1 << 20);
        index.waitForIdle();
    }
    void waitForBatches(int n)
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return batches >= n; });
    }
    void letGo(int more)
    {
        std::lock_guard lock(m);
        allowed += more;
        cv.notify_all();
    }

    std::mutex m;
    std::condition_variable cv;
    int batches = 0;
    int allowed = 0;
    qv::SearchIndex index;
};

// A store on a manual clock with a quick-menu view state over it; copies and pastes are
// recorded instead of reaching the clipboard.
struct QuickMenuFixture : HistoryFixture {
    QuickMenuFixture()
        : HistoryFixture(withClock())
    {
        qv::PresetLists(*manager).ensurePresetLists(false, 1, qv::ListsColors::blue);
        qv::PresetLists(*manager).ensurePresetLists(true, 2, qv::ListsColors::orange);
    }
    ~QuickMenuFixture() override
    {
        // The view state goes before the index it searches in.
        state.reset();
        heldIndex.reset();
    }

    // The scheduler the store and the view state share.
    static std::shared_ptr<ManualScheduler> &clock()
    {
        static std::shared_ptr<ManualScheduler> c;
        return c;
    }
    static std::shared_ptr<qv::Scheduler> withClock()
    {
        clock() = std::make_shared<ManualScheduler>();
        return clock();
    }
    ManualScheduler &time() { return *clock(); }

    qv::QuickMenuViewState &makeState(bool canPreview = true)
    {
        qv::QuickMenuViewState::Services s(*manager);
        s.scheduler = clock().get();
        s.copy = [this](const qv::QuickMenuCopy &c) { copies.push_back(c); };
        s.enabledFormatters = [this] { return formatters; };
        s.report.log = [this](const QString &line) { reportLines << line; };
        s.report.setCustomValue = [this](const QString &key, const QVariant &v) { reportValues.insert(key, v); };
        s.canPreview = canPreview;
        s.searchIndex = searchIndex;
        state = std::make_unique<qv::QuickMenuViewState>(s);
        state->popupShowing = [this] { return showing; };
        state->onSelected = [this](const qv::ObjectId &id) { selected.push_back(id); };
        state->close = [this] { ++closes; };
        time().runPending(); // the first load of "all"
        return *state;
    }

    // n text items "item 0" (oldest) ... "item n-1" (newest), saved.
    QList<qv::ObjectId> addTexts(int n, const QString &prefix = QStringLiteral("item "))
    {
        QList<qv::HistoryItem *> made;
        for (int i = 0; i < n; ++i)
            made << textItem(prefix + QString::number(i), next_++);
        EXPECT_TRUE(save());
        QList<qv::ObjectId> ids;
        for (auto *m : made)
            ids << m->objectId();
        return ids;
    }

    // Runs workers and the event loop until pred() holds.
    bool settleUntil(const std::function<bool()> &pred, int timeoutMs = 5000)
    {
        return waitUntil([&] {
            time().runPending();
            return pred();
        }, timeoutMs);
    }
    // Types a search text and lets it settle and come back.
    void typeSearch(const QString &text)
    {
        state->openSearch(true);
        state->setSearchFieldText(text);
        time().advance(qv::QuickMenuViewState::kSearchDebounce);
    }

    qv::SearchIndex *searchIndex = nullptr; // none: the view state's own
    std::unique_ptr<HeldSearchIndex> heldIndex; // a test's index whose read it holds
    // Makes the view state search in an index whose read the test holds.
    HeldSearchIndex &holdIndex(int batch, int held)
    {
        heldIndex = std::make_unique<HeldSearchIndex>(*manager->persistentContainer(), batch, held);
        searchIndex = &heldIndex->index;
        return *heldIndex;
    }
    // Makes the view state search in an index of the test's own, read whole now (so that
    // every search has one answer, from the whole history).
    void readIndex()
    {
        HeldSearchIndex &held = holdIndex(qv::SearchIndex::kBatchSize, 0);
        held.index.prepare();
        EXPECT_TRUE(waitUntil([&] { return held.index.isReady(); }));
    }
    std::unique_ptr<qv::QuickMenuViewState> state;
    std::vector<qv::QuickMenuCopy> copies;
    std::vector<qv::ObjectId> selected;
    QStringList formatters;
    QStringList reportLines;
    QVariantMap reportValues;
    int closes = 0;
    bool showing = true;
    qint64 next_ = 0;
};

} // namespace qvtest
