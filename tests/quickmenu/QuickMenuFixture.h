#pragma once

#include "history/HistoryFixture.h"
#include "history/Lists.h"
#include "history/PasteboardType.h"
#include "history/PresetLists.h"
#include "quickmenu/QuickMenuViewState.h"
#include "testmain/ManualScheduler.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <memory>

namespace qvtest {

// A store on a manual clock with a quick-menu view state over it; copies and pastes are
// recorded instead of reaching the clipboard.
struct QuickMenuFixture : HistoryFixture {
    QuickMenuFixture()
        : HistoryFixture(withClock())
    {
        qv::PresetLists(*manager).ensurePresetLists(false, 1, qv::ListsColors::blue);
        qv::PresetLists(*manager).ensurePresetLists(true, 2, qv::ListsColors::orange);
    }
    ~QuickMenuFixture() override { state.reset(); }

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
