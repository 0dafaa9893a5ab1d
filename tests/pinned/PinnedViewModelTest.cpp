// The pinned window's view model over a real store and the clipboard writer: what each
// filter, scope and search shows, the keys that label rows, the selection across
// fetches, the merged copy and the paste sequences.
#include "pinned/PinnedViewModel.h"

#include "capture/Clipboard.h"
#include "capture/HistoryBridge.h"
#include "doubles/FakeFrontmostAppTracker.h"
#include "doubles/RecordingKeyEventPoster.h"
#include "doubles/ScriptedKeyHold.h"
#include "doubles/RecordingPasteboard.h"
#include "foundation/Defaults.h"
#include "history/ItemFetches.h"
#include "history/ItemText.h"
#include "history/History.h"
#include "history/HistoryItems.h"
#include "history/PasteboardType.h"
#include "history/SearchIndex.h"
#include "pinned/MainViewModel.h"
#include "pinned/PinnedItemsModel.h"
#include "pinned/PinnedLoader.h"
#include "pinned/PinnedStoreReader.h"
#include "pinned/UserActions.h"
#include "history/Lists.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/ManagedObjectContext.h"
#include "store/ManagerFixture.h"
#include "store/ObjectRef.h"
#include "store/SmartListOptionItem.h"

#include <QKeyEvent>
#include <QUuid>

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

using namespace qv;
using qvtest::waitUntil;
using Stroke = KeyEventPoster::Stroke;

namespace {

struct PinnedViewModelTest : ::testing::Test {
    PinnedViewModelTest()
    {
        historyStore = std::make_unique<History>(*store.manager);
        bridge = std::make_unique<HistoryBridge>(*historyStore);
        clipboard = std::make_unique<Clipboard>(Clipboard::Services{pasteboard, apps, *bridge, &keys});
        apps.activate(QStringLiteral("org.kde.kate"));
        PinnedViewModel::Services s(*store.manager);
        s.clipboard = clipboard.get();
        s.scheduler = &clock;
        s.activeApp = [] { return QStringLiteral("org.kde.kate"); };
        vm = std::make_unique<PinnedViewModel>(std::move(s));
        vm->isWindowVisible = [this] { return visible; };
        vm->resignKey = [this] { events << QStringLiteral("resign"); };
        vm->becomeKeyAgain = [this](const std::shared_ptr<KeyHold> &hold) {
            events << QStringLiteral("key");
            keysBack << hold;
        };
    }
    ~PinnedViewModelTest() override
    {
        vm.reset();
        History::setServices({});
        for (const auto *key : {&Defaults::includeTimestampInPaste, &Defaults::includeAliasInPaste, &Defaults::clipboardReverse})
            key->set(false);
        Defaults::clipboardSeparator.set(QStringLiteral("\n"));
        Defaults::quickMenuMoveToTop.set(true);
    }

    ManagedObjectContext &ctx() { return *store.view(); }
    // A text item copied `ageSeconds` ago in `app`, held: the model runs the event loop,
    // after which the context lets go of what nobody holds.
    ObjectRef<HistoryItem> item(const QString &text, const QString &app, int ageSeconds, const QString &alias = {})
    {
        HistoryItem *i = HistoryItems::insertNew(ctx(), {{QStringLiteral("public.utf8-plain-text"), text.toUtf8()},
                                                         {QStringLiteral("public.html"), "<b>" + text.toUtf8() + "</b>"}},
                                                 app);
        const QDateTime at = QDateTime::currentDateTimeUtc().addSecs(-ageSeconds);
        i->setFirstCopiedAt(at);
        i->setLastCopiedAt(at);
        i->setAlias(alias);
        EXPECT_TRUE(store.manager->saveViewContext(QStringLiteral("test")));
        return i;
    }
    ObjectRef<GroupItem> list(const QString &name, const QList<HistoryItem *> &items)
    {
        auto *g = ctx().insert<GroupItem>();
        g->setName(name);
        g->setPersistentId(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        for (HistoryItem *i : items)
            g->addItemsObject(i);
        EXPECT_TRUE(store.manager->saveViewContext(QStringLiteral("test")));
        return g;
    }
    // The displayed rows once the fetch (and a search) have published.
    QList<ObjectId> shown()
    {
        waitUntil([this] {
            vm->loader()->waitForIdle();
            QCoreApplication::processEvents();
            return vm->isFetchComplete();
        });
        vm->loader()->waitForIdle();
        QCoreApplication::processEvents();
        QList<ObjectId> out;
        for (int r = 0; r < vm->displayedCount(); ++r)
            out << vm->displayedId(r);
        return out;
    }
    static QList<ObjectId> ids(const QList<HistoryItem *> &items)
    {
        QList<ObjectId> out;
        for (HistoryItem *i : items)
            out << i->objectId();
        return out;
    }
    // The plain texts written to the clipboard, in order, from write `from` on.
    QStringList texts(int from = 0) const
    {
        QStringList out;
        for (int w = from; w < pasteboard.writes().size(); ++w)
            for (const PasteboardContent &c : pasteboard.writes()[w])
                if (c.type == PasteboardType::string.rawValue())
                    out << QString::fromUtf8(c.data.value_or(QByteArray()));
        return out;
    }
    // Runs a paste sequence to its end: each posted key, then its wait.
    void runPastes()
    {
        for (int i = 0; i < 50 && vm->actions().isPasting(); ++i) {
            QCoreApplication::processEvents();
            clock.advance(UserActions::kOriginalPasteWait);
        }
    }

    qvtest::ManagerFixture store;
    qvtest::ManualScheduler clock;
    qvtest::RecordingPasteboard pasteboard;
    qvtest::FakeFrontmostAppTracker apps;
    qvtest::RecordingKeyEventPoster keys;
    std::unique_ptr<History> historyStore;
    std::unique_ptr<HistoryBridge> bridge;
    std::unique_ptr<Clipboard> clipboard;
    std::unique_ptr<PinnedViewModel> vm;
    bool visible = true;
    QStringList events;
    // The holds the window took the keyboard back with, one per sequence (null: none).
    QList<std::shared_ptr<KeyHold>> keysBack;
};

} // namespace

TEST_F(PinnedViewModelTest, FiltersAndScopesShowTheirItemsNewestFirst)
{
    const ObjectRef<HistoryItem> a = item(QStringLiteral("alpha"), QStringLiteral("org.kde.kate"), 30);
    const ObjectRef<HistoryItem> b = item(QStringLiteral("beta"), QStringLiteral("firefox"), 20);
    const ObjectRef<HistoryItem> c = item(QStringLiteral("gamma"), QStringLiteral("org.kde.kate"), 10);
    const ObjectRef<HistoryItem> d = item(QStringLiteral("delta"), QStringLiteral("org.kde.kate"), 5);
    const ObjectRef<GroupItem> work = list(QStringLiteral("Work"), {a, b});
    const VisibleList workList = PinnedListInfo::of(*work).visible();

    const struct {
        const char *what;
        PinnedItemFilter filter;
        PinnedScope scope;
        QList<HistoryItem *> rows;
    } cases[] = {
        {"all", PinnedItemFilter::all(), PinnedScope::all(), {d, c, b, a}},
        {"one application", PinnedItemFilter::app(QStringLiteral("firefox")), PinnedScope::all(), {b}},
        {"the active application", PinnedItemFilter::current(), PinnedScope::all(), {d, c, a}},
        {"a list", PinnedItemFilter::lists(workList), PinnedScope::all(), {b, a}},
        {"an application inside a list", PinnedItemFilter::app(QStringLiteral("org.kde.kate")), PinnedScope::lists(workList), {a}},
        {"an application without copies", PinnedItemFilter::app(QStringLiteral("slack")), PinnedScope::all(), {}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        vm->setScope(k.scope);
        vm->setFilter(k.filter);
        EXPECT_EQ(shown(), ids(k.rows));
        EXPECT_EQ(vm->model()->rowCount(), k.rows.size());
        EXPECT_EQ(vm->model()->showsHeaders(), k.filter.kind == PinnedItemFilter::Kind::all) << "headers only under all";
    }

    // Under all, a header opens each run of one application's copies.
    vm->setScope(PinnedScope::all());
    vm->setFilter(PinnedItemFilter::all());
    ASSERT_EQ(shown().size(), 4);
    for (int r = 0; r < 4; ++r)
        vm->model()->rowData(r);
    ASSERT_TRUE(waitUntil([&] { return vm->model()->pendingPages() == 0; }));
    QList<bool> groups;
    for (int r = 0; r < 4; ++r)
        groups << vm->model()->startsGroup(r);
    EXPECT_EQ(groups, (QList<bool>{true, false, true, true}));

    // Stored forms that name nothing known read as all.
    EXPECT_EQ(PinnedViewModel::filterFromId(QStringLiteral("app_firefox")).bundleId, QStringLiteral("firefox"));
    for (const char *unknown : {"lists_Optional(\"gone\")", "lists_nil", "whatever", ""})
        EXPECT_EQ(PinnedViewModel::filterFromId(QLatin1String(unknown)).kind, PinnedItemFilter::Kind::all) << unknown;
}

// An application's rows, under its own filter or as the active one, are the history's
// items of that application in its order: more than the first chunk, copies made at the
// same second (one run of them across the first chunk's end) in the order the history
// gives them, and copies without a date last.
TEST_F(PinnedViewModelTest, AnApplicationsRowsAreTheHistorysItemsOfThatApplication)
{
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-1);
    const int kate = PinnedStoreReader::kFirstChunk + 40;
    for (int i = 0; i < kate; ++i) {
        const bool other = i % 4 == 0;
        HistoryItem *h = HistoryItems::insertNew(ctx(), {{QStringLiteral("public.utf8-plain-text"), QByteArray("n") + QByteArray::number(i)}},
                                                 other ? QStringLiteral("firefox") : QStringLiteral("org.kde.kate"));
        // Three copies a second; two without a date.
        const QDateTime at = i >= kate - 2 ? QDateTime() : base.addSecs(i / 3);
        h->setFirstCopiedAt(at);
        h->setLastCopiedAt(at);
    }
    for (int i = 0; i < PinnedStoreReader::kFirstChunk + 10; ++i) {
        HistoryItem *h = HistoryItems::insertNew(ctx(), {{QStringLiteral("public.utf8-plain-text"), QByteArray("k") + QByteArray::number(i)}},
                                                 QStringLiteral("org.kde.kate"));
        const QDateTime at = base.addSecs(-1 - i / 5);
        h->setFirstCopiedAt(at);
        h->setLastCopiedAt(at);
    }
    ASSERT_TRUE(store.manager->saveViewContext(QStringLiteral("test")));

    const struct {
        const char *what;
        PinnedItemFilter filter;
        QString application;
    } cases[] = {
        {"one application", PinnedItemFilter::app(QStringLiteral("org.kde.kate")), QStringLiteral("org.kde.kate")},
        {"the active application", PinnedItemFilter::current(), QStringLiteral("org.kde.kate")},
        {"another application", PinnedItemFilter::app(QStringLiteral("firefox")), QStringLiteral("firefox")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QList<ObjectId> history = ids(ItemFetches::forApp(ctx(), c.application));
        ASSERT_GT(history.size(), c.application == QLatin1String("firefox") ? 30 : PinnedStoreReader::kFirstChunk);
        vm->setFilter(c.filter);
        EXPECT_EQ(shown(), history);
    }
}

// A title of five million characters and an alias of a million reach the row cut to what
// a row can show, before anything measures or paints them.
TEST_F(PinnedViewModelTest, AHugeTitleAndAliasReachTheRowCutToWhatItCanShow)
{
    const ObjectRef<HistoryItem> huge = item(QStringLiteral("huge"), QStringLiteral("org.kde.kate"), 5);
    const QString title = QStringLiteral("head ") + QString(5'000'000 - 5, QLatin1Char('w'));
    huge->setTitle(title);
    huge->setAlias(QString(1'000'000, QLatin1Char('a')));
    ASSERT_TRUE(store.manager->saveViewContext(QStringLiteral("test")));
    vm->setScope(PinnedScope::all());
    vm->setFilter(PinnedItemFilter::all());
    ASSERT_EQ(shown(), ids({huge}));
    vm->model()->rowData(0);
    ASSERT_TRUE(waitUntil([&] { return vm->model()->pendingPages() == 0; }));
    const PinnedRowData *row = vm->model()->rowData(0);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->title, title.left(ItemText::kShownLength) + QChar(0x2026));
    EXPECT_EQ(row->alias, QString(ItemText::kShownLength, QLatin1Char('a')) + QChar(0x2026));
    EXPECT_EQ(row->textMetadata, QStringLiteral("huge"));
}

// The list the window shows, as its scope or its filter, deleted elsewhere (the settings
// page's "−"): the window falls back to all items at once.
TEST_F(PinnedViewModelTest, AListDeletedWhileTheWindowShowsItFallsBackToAll)
{
    const ObjectRef<HistoryItem> a = item(QStringLiteral("alpha"), QStringLiteral("org.kde.kate"), 30);
    const ObjectRef<HistoryItem> b = item(QStringLiteral("beta"), QStringLiteral("firefox"), 20);
    for (const bool asScope : {true, false}) {
        SCOPED_TRACE(asScope ? "scope" : "filter");
        vm->setScope(PinnedScope::all());
        vm->setFilter(PinnedItemFilter::all());
        const ObjectRef<GroupItem> work = list(QStringLiteral("Work"), {a});
        const VisibleList workList = PinnedListInfo::of(*work).visible();
        if (asScope)
            vm->setScope(PinnedScope::lists(workList));
        else
            vm->setFilter(PinnedItemFilter::lists(workList));
        ASSERT_EQ(shown(), ids({a}));
        // As the settings page deletes a list: deleted and saved, then the lists announced
        // as changed.
        Lists(*store.manager).deleteList(*work, false);
        store.manager->requestVisibleContextRefresh(QStringLiteral("group-list-deleted"));
        EXPECT_TRUE(waitUntil([&] {
            store.settle();
            return vm->scope().kind == PinnedScope::Kind::all && vm->filter().kind == PinnedItemFilter::Kind::all;
        }));
        EXPECT_EQ(shown(), ids({b, a}));
    }
}

// Smart lists run their rules (regular expressions among them) on the window's own
// worker connections.
TEST_F(PinnedViewModelTest, SmartListsShowWhatTheirRulesSelect)
{
    const ObjectRef<HistoryItem> link = item(QStringLiteral("https://example.org/docs/page?id=42"), QStringLiteral("firefox"), 30);
    const ObjectRef<HistoryItem> mail = item(QStringLiteral("hello@example.com"), QStringLiteral("org.kde.kate"), 20);
    const ObjectRef<HistoryItem> words = item(QStringLiteral("see https://example.org"), QStringLiteral("org.kde.kate"), 10);
    auto smart = [&](const QString &name, const std::function<void(SmartListOptionItem &)> &rule) {
        auto *g = ctx().insert<GroupItem>();
        g->setName(name);
        g->setPersistentId(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        g->setIsSmartList(true);
        auto *o = ctx().insert<SmartListOptionItem>();
        rule(*o);
        g->addSmartListOptionsObject(o);
        EXPECT_TRUE(store.manager->saveViewContext(QStringLiteral("test")));
        return ObjectRef<GroupItem>(g);
    };
    const ObjectRef<GroupItem> links = smart(QStringLiteral("Links"), [](SmartListOptionItem &o) {
        o.setType(QStringLiteral("isLink"));
        o.setIsLink(true);
    });
    const ObjectRef<GroupItem> mails = smart(QStringLiteral("Mail"), [](SmartListOptionItem &o) {
        o.setType(QStringLiteral("keyword"));
        o.setKeywordInclude(true);
        o.setKeywordMatchType(QStringLiteral("RegularExpression"));
        o.setKeyword(QStringLiteral("^[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}$"));
    });
    const struct {
        const char *what;
        PinnedItemFilter filter;
        PinnedScope scope;
        QList<HistoryItem *> rows;
    } cases[] = {
        {"links", PinnedItemFilter::lists(PinnedListInfo::of(*links).visible()), PinnedScope::all(), {link}},
        {"e-mail addresses", PinnedItemFilter::lists(PinnedListInfo::of(*mails).visible()), PinnedScope::all(), {mail}},
        {"an application inside the links", PinnedItemFilter::app(QStringLiteral("firefox")),
         PinnedScope::lists(PinnedListInfo::of(*links).visible()), {link}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        vm->setScope(k.scope);
        vm->setFilter(k.filter);
        EXPECT_EQ(shown(), ids(k.rows));
    }
}

TEST_F(PinnedViewModelTest, SearchWaitsForTheDebounceAndNeverRunsHidden)
{
    const ObjectRef<HistoryItem> a = item(QStringLiteral("invoice 2024"), QStringLiteral("org.kde.kate"), 30);
    item(QStringLiteral("meeting notes"), QStringLiteral("firefox"), 20);
    const ObjectRef<HistoryItem> c = item(QStringLiteral("Invoice draft"), QStringLiteral("firefox"), 10);
    vm->setFilter(PinnedItemFilter::all());
    ASSERT_EQ(shown().size(), 3);

    vm->setSearchText(QStringLiteral("invoice"));
    clock.advance(PinnedViewModel::kSearchDebounce - std::chrono::milliseconds(1));
    EXPECT_EQ(shown().size(), 3) << "still typing";
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(waitUntil([&] { return shown() == ids({c, a}); }));

    // A newer text replaces the older search: only its own result is shown.
    vm->setSearchText(QStringLiteral("meet"));
    vm->setSearchText(QStringLiteral("draft"));
    clock.advance(PinnedViewModel::kSearchDebounce);
    EXPECT_TRUE(waitUntil([&] { return shown() == ids({c}); }));

    // Hidden: the text is kept, nothing is fetched until the window shows again.
    visible = false;
    vm->setSearchText(QStringLiteral("notes"));
    clock.advance(PinnedViewModel::kSearchDebounce);
    EXPECT_EQ(vm->displayedCount(), 0);
    visible = true;
    vm->reload();
    EXPECT_TRUE(waitUntil([&] { return shown().size() == 1; }));
}

// A view model over a search index that reads three rows at a time, the latest first,
// and stops after each of its first two batches until let go.
struct PinnedSearchWhileReadTest : PinnedViewModelTest {
    PinnedSearchWhileReadTest()
    {
        index = std::make_unique<qv::SearchIndex>(*store.manager->persistentContainer());
        index->setBatching(3, [this] {
            std::unique_lock lock(m);
            ++batches;
            cv.notify_all();
            cv.wait(lock, [this] { return allowed >= batches || batches > 2; });
        });
        vm.reset();
        PinnedViewModel::Services s(*store.manager);
        s.scheduler = &clock;
        s.activeApp = [] { return QStringLiteral("org.kde.kate"); };
        s.searchIndex = index.get();
        vm = std::make_unique<PinnedViewModel>(std::move(s));
        vm->isWindowVisible = [this] { return visible; };
    }
    ~PinnedSearchWhileReadTest() override
    {
        // However the test ends, the read goes on and the view model goes before the index.
        letGo(2);
        vm.reset();
        index->waitForIdle();
    }
    void letGo(int more)
    {
        std::lock_guard lock(m);
        allowed += more;
        cv.notify_all();
    }
    bool waitForBatch(int n)
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return batches >= n; });
    }
    // The displayed rows now (the index's worker may be held: nothing waits for it).
    QList<ObjectId> showing() const
    {
        QList<ObjectId> out;
        for (int r = 0; r < vm->displayedCount(); ++r)
            out << vm->displayedId(r);
        return out;
    }
    // Ten items, six notes; the first one added was copied again last, so it comes first.
    void addItems()
    {
        n0 = item(QStringLiteral("note zero"), QStringLiteral("org.kde.kate"), 1);
        item(QStringLiteral("other one"), QStringLiteral("org.kde.kate"), 100);
        n2 = item(QStringLiteral("note two"), QStringLiteral("org.kde.kate"), 90);
        n3 = item(QStringLiteral("note three"), QStringLiteral("org.kde.kate"), 80);
        item(QStringLiteral("other four"), QStringLiteral("org.kde.kate"), 70);
        n5 = item(QStringLiteral("note five"), QStringLiteral("org.kde.kate"), 60);
        item(QStringLiteral("other six"), QStringLiteral("org.kde.kate"), 50);
        n7 = item(QStringLiteral("note seven"), QStringLiteral("org.kde.kate"), 40);
        n8 = item(QStringLiteral("note eight"), QStringLiteral("org.kde.kate"), 30);
        item(QStringLiteral("other nine"), QStringLiteral("org.kde.kate"), 20);
    }
    // All items shown, the index held after its first batch (the three latest rows).
    void showWhileTheFirstBatchIsHeld()
    {
        addItems();
        vm->setFilter(PinnedItemFilter::all());
        ASSERT_TRUE(waitUntil([&] { return vm->isFetchComplete(); }));
        ASSERT_EQ(showing().size(), 10);
        ASSERT_TRUE(waitForBatch(1));
    }
    void typeSearch(const QString &text)
    {
        vm->setSearchText(text);
        clock.advance(PinnedViewModel::kSearchDebounce);
    }

    std::unique_ptr<qv::SearchIndex> index;
    std::mutex m;
    std::condition_variable cv;
    int batches = 0, allowed = 0;
    ObjectRef<HistoryItem> n0, n2, n3, n5, n7, n8;
};

TEST_F(PinnedSearchWhileReadTest, WhatIsReadSoFarShowsAtOnceThenTheWholeFillsInAroundIt)
{
    ASSERT_NO_FATAL_FAILURE(showWhileTheFirstBatchIsHeld());
    typeSearch(QStringLiteral("note"));
    letGo(1);
    // The first batch held two of the notes: those show while the read is held again.
    ASSERT_TRUE(waitUntil([&] { return showing() == ids({n8, n7}); }));
    EXPECT_FALSE(index->isReady());
    vm->onTap(n7->objectId(), 1, Qt::NoModifier);
    int resets = 0, inserted = 0;
    QObject counting;
    QObject::connect(vm->model(), &QAbstractItemModel::modelReset, &counting, [&resets] { ++resets; });
    QObject::connect(vm->model(), &QAbstractItemModel::rowsInserted, &counting, [&inserted] { ++inserted; });
    const int scrollId = vm->scrollId();

    letGo(1);
    ASSERT_TRUE(waitUntil([&] { return showing() == ids({n0, n8, n7, n5, n3, n2}); }));
    // Filled in above and below the rows shown first, which keep their place and selection.
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(inserted, 2);
    EXPECT_EQ(vm->scrollId(), scrollId);
    EXPECT_EQ(vm->selection(), QSet<ObjectId>{n7->objectId()});
    EXPECT_EQ(vm->anchorIndex(), 2) << "the anchor follows its row";
}

TEST_F(PinnedSearchWhileReadTest, ANewerSearchIsNeverReplacedByAnOlderOnesWholeAnswer)
{
    ASSERT_NO_FATAL_FAILURE(showWhileTheFirstBatchIsHeld());
    typeSearch(QStringLiteral("note"));
    letGo(1);
    ASSERT_TRUE(waitUntil([&] { return showing() == ids({n8, n7}); }));
    ASSERT_TRUE(waitForBatch(2));

    // Typed while the older search's whole answer still waits for the read: from then on
    // only the newer text's rows are ever published.
    QList<QList<ObjectId>> published;
    QObject recording;
    QList<bool> answered;
    QObject::connect(vm.get(), &PinnedViewModel::rowsChanged, &recording, [&] {
        published << showing();
        answered << vm->searchAnswered();
    });
    typeSearch(QStringLiteral("note t"));
    letGo(1);
    ASSERT_TRUE(waitUntil([&] { return index->isReady() && showing() == ids({n3, n2}); }));
    index->waitForIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(showing(), ids({n3, n2}));
    ASSERT_FALSE(published.isEmpty());
    EXPECT_EQ(published.first(), QList<ObjectId>()) << "the two rows read so far hold no match";
    // ... which the window must not take for "No matches": the answer is not whole yet.
    EXPECT_FALSE(answered.first());
    EXPECT_TRUE(answered.last());
    for (const QList<ObjectId> &rows : published)
        for (const ObjectId &id : rows)
            EXPECT_TRUE(id == n3->objectId() || id == n2->objectId()) << "an older search's row was published";
}

TEST_F(PinnedViewModelTest, ASearchTypedWhileTheRowsComeInFindsThemAllWithoutFetchingAgain)
{
    // More items than the fetch's first chunk holds, all of them matching.
    const int count = PinnedStoreReader::kFirstChunk + 50;
    for (int i = 0; i < count; ++i) {
        HistoryItem *h = HistoryItems::insertNew(ctx(), {{QStringLiteral("public.utf8-plain-text"), QByteArray("note ") + QByteArray::number(i)}},
                                                 QStringLiteral("org.kde.kate"));
        const QDateTime at = QDateTime::currentDateTimeUtc().addSecs(i - count);
        h->setFirstCopiedAt(at);
        h->setLastCopiedAt(at);
    }
    ASSERT_TRUE(store.manager->saveViewContext(QStringLiteral("test")));

    // The text settles while the fetch's later chunk still waits to be taken in: the
    // event filter types it just before the next answer reaches the view model.
    quint64 fetch = 0;
    bool typed = false;
    std::vector<int> answers;
    struct Typist : QObject {
        std::function<void()> before;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::MetaCall && before)
                before();
            return false;
        }
    } typist;
    typist.before = [&] {
        if (typed || vm->isFetchComplete() || vm->displayedCount() != PinnedStoreReader::kFirstChunk)
            return;
        typed = true;
        fetch = vm->loader()->fetchGeneration();
        vm->setSearchText(QStringLiteral("note"));
        clock.advance(PinnedViewModel::kSearchDebounce);
    };
    QObject recording;
    QObject::connect(vm.get(), &PinnedViewModel::rowsChanged, &recording, [&] {
        if (typed && vm->searchedList())
            answers.push_back(vm->searchedList()->size());
    });
    qApp->installEventFilter(&typist);
    vm->setFilter(PinnedItemFilter::all());
    const bool answered = waitUntil([&] { return !answers.empty() && answers.back() == count; });
    qApp->removeEventFilter(&typist);
    ASSERT_TRUE(typed);
    ASSERT_TRUE(answered);
    EXPECT_EQ(vm->loader()->fetchGeneration(), fetch) << "the fetch went on";
    EXPECT_EQ(vm->displayedCount(), count);
}

TEST_F(PinnedViewModelTest, RowLabelsAreDigitsThenAsciiLettersOnly)
{
    const struct {
        const char *typed;
        std::optional<int> offset;
    } cases[] = {
        {"1", 0}, {"9", 8}, {"0", 9}, {"a", 10}, {"z", 35}, {"12", 11},
        {"é", std::nullopt}, {"ß", std::nullopt}, {"ж", std::nullopt}, {"A", std::nullopt},
        {" ", std::nullopt}, {"", std::nullopt}, {"99999999999999999999", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PinnedViewModel::labelOffset(QString::fromUtf8(c.typed)), c.offset) << c.typed;
    EXPECT_EQ(PinnedViewModel::rowLabel(0, 0), QStringLiteral("1"));
    EXPECT_EQ(PinnedViewModel::rowLabel(9, 0), QStringLiteral("0"));
    EXPECT_EQ(PinnedViewModel::rowLabel(12, 2), QStringLiteral("a"));
    EXPECT_EQ(PinnedViewModel::rowLabel(35, 0), QStringLiteral("z"));

    // A letter that is no label passes on and pastes nothing.
    item(QStringLiteral("x"), QStringLiteral("org.kde.kate"), 5);
    vm->setFilter(PinnedItemFilter::all());
    shown();
    const QKeyEvent accented(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("é"));
    EXPECT_FALSE(vm->handleKeyEvent(accented));
    EXPECT_FALSE(vm->actions().isPasting());
    EXPECT_TRUE(pasteboard.writes().isEmpty());
}

TEST_F(PinnedViewModelTest, SelectionFollowsClicksAndLosesDeletedItems)
{
    const ObjectRef<HistoryItem> a = item(QStringLiteral("a"), QStringLiteral("org.kde.kate"), 40);
    const ObjectRef<HistoryItem> b = item(QStringLiteral("b"), QStringLiteral("org.kde.kate"), 30);
    const ObjectRef<HistoryItem> c = item(QStringLiteral("c"), QStringLiteral("org.kde.kate"), 20);
    const ObjectRef<HistoryItem> d = item(QStringLiteral("d"), QStringLiteral("org.kde.kate"), 10);
    vm->setFilter(PinnedItemFilter::app(QStringLiteral("org.kde.kate")));
    ASSERT_EQ(shown(), ids({d, c, b, a}));

    vm->onTap(d->objectId(), 0, Qt::NoModifier);
    vm->onTap(b->objectId(), 2, Qt::ShiftModifier);
    EXPECT_EQ(vm->selection(), (QSet<ObjectId>{d->objectId(), c->objectId(), b->objectId()}));
    vm->onTap(c->objectId(), 1, Qt::ControlModifier);
    EXPECT_EQ(vm->selection(), (QSet<ObjectId>{d->objectId(), b->objectId()}));
    EXPECT_EQ(vm->targetItems(a->objectId()), ids({a})) << "an unselected row acts alone";
    EXPECT_EQ(vm->targetItems(b->objectId()), ids({d, b})) << "a selected row takes the selection, newest first";

    // Another program deletes a selected item: the next fetch drops it, the anchor follows.
    const ObjectId gone = b->objectId();
    HistoryItems::removeWithoutSave(*b);
    ASSERT_TRUE(store.manager->saveViewContext(QStringLiteral("test")));
    vm->itemsRemoved();
    EXPECT_TRUE(waitUntil([&] { return shown().size() == 3; }));
    EXPECT_FALSE(vm->selection().contains(gone));
    EXPECT_EQ(vm->selection(), QSet<ObjectId>{d->objectId()});
    EXPECT_LT(vm->anchorIndex(), 3);

    // Ctrl+C with the selection cleared passes on and leaves the clipboard alone.
    vm->clearSelection();
    const QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("c"));
    EXPECT_FALSE(vm->handleKeyEvent(copy));
    EXPECT_FALSE(vm->actions().copyText({}));
    EXPECT_TRUE(pasteboard.writes().isEmpty());
}

TEST_F(PinnedViewModelTest, ArrowsMoveAndShiftArrowsExtendTheSelectionWithinTheRows)
{
    const ObjectRef<HistoryItem> a = item(QStringLiteral("a"), QStringLiteral("org.kde.kate"), 40);
    const ObjectRef<HistoryItem> b = item(QStringLiteral("b"), QStringLiteral("org.kde.kate"), 30);
    const ObjectRef<HistoryItem> c = item(QStringLiteral("c"), QStringLiteral("org.kde.kate"), 20);
    vm->setFilter(PinnedItemFilter::app(QStringLiteral("org.kde.kate")));
    ASSERT_EQ(shown(), ids({c, b, a}));
    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        return vm->handleKeyEvent(QKeyEvent(QEvent::KeyPress, k, m));
    };
    struct Step {
        const char *name;
        std::function<void()> before;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QSet<ObjectId> selected;
    };
    const Step steps[] = {
        {"↓ with nothing selected: the first row", [&] { vm->clearSelection(); }, Qt::Key_Down, {}, {c->objectId()}},
        {"↑ with nothing selected: the last row", [&] { vm->clearSelection(); }, Qt::Key_Up, {}, {a->objectId()}},
        {"↑ at the top stays", [&] { vm->onTap(c->objectId(), 0, Qt::NoModifier); }, Qt::Key_Up, {}, {c->objectId()}},
        {"↓ from a clicked row", [&] { vm->onTap(c->objectId(), 0, Qt::NoModifier); }, Qt::Key_Down, {}, {b->objectId()}},
        {"Shift+↓ extends from the anchor", [&] { vm->onTap(c->objectId(), 0, Qt::NoModifier); }, Qt::Key_Down,
         Qt::ShiftModifier, {c->objectId(), b->objectId()}},
        {"Shift+↑ after a Shift-click shrinks the run", [&] {
             vm->onTap(c->objectId(), 0, Qt::NoModifier);
             vm->onTap(a->objectId(), 2, Qt::ShiftModifier);
         }, Qt::Key_Up, Qt::ShiftModifier, {c->objectId(), b->objectId()}},
        {"↓ after a Shift run goes on from its end", [&] {
             vm->onTap(c->objectId(), 0, Qt::NoModifier);
             vm->onTap(b->objectId(), 1, Qt::ShiftModifier);
         }, Qt::Key_Down, {}, {a->objectId()}},
        {"↓ at the bottom stays", [&] { vm->onTap(a->objectId(), 2, Qt::NoModifier); }, Qt::Key_Down, {}, {a->objectId()}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        vm->clearSelection();
        step.before();
        EXPECT_TRUE(key(step.key, step.modifiers));
        EXPECT_EQ(vm->selection(), step.selected);
    }

    // With the preview open the arrows are not the list's, and Escape closes the preview.
    vm->onTap(b->objectId(), 1, Qt::NoModifier);
    vm->setPreviewId(b->objectId());
    EXPECT_FALSE(key(Qt::Key_Down));
    EXPECT_EQ(vm->selection(), QSet<ObjectId>{b->objectId()});
    EXPECT_TRUE(key(Qt::Key_Escape));
    EXPECT_TRUE(vm->previewId().isNull());
    // Without a preview Escape is the window's.
    EXPECT_FALSE(key(Qt::Key_Escape));
}

TEST_F(PinnedViewModelTest, MergedCopyJoinsTextsWithTheSeparator)
{
    const struct {
        QStringList texts;
        const char *separator;
        bool reverse;
        const char *merged;
    } cases[] = {
        {{"one", "", "two"}, " | ", false, "one | two"},
        {{"one", "", "two"}, " | ", true, "two | one"},
        {{"a", "b", "c"}, "", false, "abc"},
        {{"a", "b"}, "\t", false, "a\tb"},
        {{"", ""}, "\n", false, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UserActions::mergedText(c.texts, QString::fromUtf8(c.separator), c.reverse), QString::fromUtf8(c.merged));

    const ObjectRef<HistoryItem> a = item(QStringLiteral("first"), QStringLiteral("org.kde.kate"), 20);
    const ObjectRef<HistoryItem> b = item(QStringLiteral("second"), QStringLiteral("org.kde.kate"), 10);
    Defaults::clipboardSeparator.set(QStringLiteral(", "));
    ASSERT_TRUE(vm->actions().copyText(ids({b, a})));
    EXPECT_EQ(texts(), QStringList{"second, first"});
    EXPECT_EQ(pasteboard.writes().last().size(), 2) << "plain text and the program's own type only";
    ASSERT_TRUE(vm->actions().copyText(ids({a})));
    EXPECT_EQ(pasteboard.writes().last().size(), 2 + 1) << "one item keeps its formats";

    vm->actions().mergedPaste(ids({b, a}));
    EXPECT_TRUE(waitUntil([&] { return keys.posted() == QList<Stroke>{Stroke::CommandV}; }));
    EXPECT_EQ(events, QStringList{"resign"});
}

TEST_F(PinnedViewModelTest, PasteSequencesTypeTheirLinesInOrderOneSequenceAtATime)
{
    const ObjectRef<HistoryItem> a = item(QStringLiteral("first"), QStringLiteral("org.kde.kate"), 20, QStringLiteral("A1"));
    const ObjectRef<HistoryItem> b = item(QStringLiteral("second"), QStringLiteral("org.kde.kate"), 10);
    Defaults::includeAliasInPaste.set(true);
    Defaults::includeTimestampInPaste.set(true);
    const QString stampA = UserActions::timestampLine(a->lastCopiedAt());
    const QString stampB = UserActions::timestampLine(b->lastCopiedAt());

    vm->actions().pasteOriginal(ids({a, b}), false, true);
    vm->actions().pastePlainOneByOne(ids({b}), false);
    EXPECT_EQ(vm->actions().waitingSequences(), 1);
    runPastes();
    EXPECT_EQ(texts(), (QStringList{stampA, "A1\n", "first", "\n", stampB, "second", "second"}));
    EXPECT_EQ(keys.posted().size(), 7);
    EXPECT_EQ(events, (QStringList{"resign", "key"}));

    // The paste key waits its turn: nothing is written again before the wait is over.
    Defaults::includeTimestampInPaste.set(false);
    Defaults::includeAliasInPaste.set(false);
    const int before = pasteboard.writes().size();
    vm->actions().pasteOriginal(ids({a, b}), false, false);
    waitUntil([&] { return keys.posted().size() == 8; });
    clock.advance(UserActions::kOriginalPasteWait - std::chrono::milliseconds(1));
    EXPECT_EQ(pasteboard.writes().size(), before + 1);
    runPastes();
    EXPECT_EQ(texts(before), (QStringList{"first", "\n", "second"}));
}

// Where the clipboard tells when the program pasted into has read a paste (X11), the next
// write waits for that read as well as for the pause: a program that asks for the content
// only after the pause would otherwise get the next item, or nothing.
TEST_F(PinnedViewModelTest, TheNextWriteWaitsForThePasteToBeReadAsWellAsForThePause)
{
    const ObjectRef<HistoryItem> a = item(QStringLiteral("first"), QStringLiteral("org.kde.kate"), 20);
    const ObjectRef<HistoryItem> b = item(QStringLiteral("second"), QStringLiteral("org.kde.kate"), 10);
    pasteboard.reportsReads = true;
    const auto ms = [](int n) { return std::chrono::milliseconds(n); };
    // "first", a line break, "second": three pastes.
    vm->actions().pasteOriginal(ids({a, b}), false, false);
    ASSERT_TRUE(waitUntil([&] { return keys.posted().size() == 1; }));
    const int before = int(pasteboard.writes().size());

    // Read after the pause: the line break is written only then.
    clock.advance(UserActions::kOriginalPasteWait + ms(200));
    EXPECT_EQ(pasteboard.writes().size(), before);
    pasteboard.simulateReadOfOwnWrite();
    EXPECT_EQ(texts(before), QStringList{"\n"});
    ASSERT_TRUE(waitUntil([&] { return keys.posted().size() == 2; }));

    // Read at once: the pause still holds.
    pasteboard.simulateReadOfOwnWrite();
    clock.advance(UserActions::kOriginalPasteWait - ms(1));
    EXPECT_EQ(texts(before), QStringList{"\n"});
    clock.advance(ms(1));
    EXPECT_EQ(texts(before), (QStringList{"\n", "second"}));
    ASSERT_TRUE(waitUntil([&] { return keys.posted().size() == 3; }));

    // Never read: the sequence goes on at the limit.
    clock.advance(Clipboard::kPasteReadLimit - ms(1));
    EXPECT_TRUE(vm->actions().isPasting());
    EXPECT_TRUE(events.isEmpty());
    clock.advance(ms(1));
    EXPECT_FALSE(vm->actions().isPasting());
    EXPECT_EQ(events, QStringList{"key"});
    EXPECT_EQ(texts(before), (QStringList{"\n", "second"}));
}

TEST_F(PinnedViewModelTest, KeysHeldForTheWindowWaitThroughEveryPasteAndGoToItAtTheEnd)
{
    const ObjectRef<HistoryItem> a = item(QStringLiteral("first"), QStringLiteral("org.kde.kate"), 20);
    const ObjectRef<HistoryItem> b = item(QStringLiteral("second"), QStringLiteral("org.kde.kate"), 10);

    // Every paste of its sequence (the item, the line break, the item) goes past the hold,
    // which the window gets at the end, still holding.
    auto held = std::make_shared<qvtest::ScriptedKeyHold>();
    vm->actions().pasteOriginal(ids({a, b}), false, false, held);
    runPastes();
    EXPECT_EQ(keys.posted().size(), 3);
    EXPECT_EQ(held->passed, 3);
    EXPECT_EQ(held->opened, 3);
    EXPECT_FALSE(held->ended) << "the keys went into the program pasted into";
    EXPECT_EQ(keysBack, (QList<std::shared_ptr<KeyHold>>{held}));

    // A sequence a click started runs while the key's sequence waits: its later paste keys
    // go past the waiting hold too (they are not the user's keys).
    keysBack.clear();
    auto waiting = std::make_shared<qvtest::ScriptedKeyHold>();
    vm->actions().pasteOriginal(ids({a, b}), false, false);
    vm->actions().pasteOriginal(ids({a}), false, false, waiting);
    runPastes();
    EXPECT_EQ(waiting->passed, 2 + 1);
    EXPECT_EQ(keysBack, (QList<std::shared_ptr<KeyHold>>{nullptr, waiting}));

    // The other way round: the keys held for the window wait on through the pastes of a
    // sequence a click asked for meanwhile, and go to the window at its end.
    keysBack.clear();
    auto first = std::make_shared<qvtest::ScriptedKeyHold>();
    vm->actions().pasteOriginal(ids({a}), false, false, first);
    vm->actions().pasteOriginal(ids({b}), false, false);
    runPastes();
    EXPECT_EQ(first->passed, 2);
    EXPECT_FALSE(first->ended);
    EXPECT_EQ(keysBack, (QList<std::shared_ptr<KeyHold>>{nullptr, first}));

    // A hold that does not stay ends with the first paste, its keys typed after it.
    keysBack.clear();
    auto follows = std::make_shared<qvtest::ScriptedKeyHold>(false);
    vm->actions().pasteOriginal(ids({a, b}), false, false, follows);
    runPastes();
    EXPECT_TRUE(follows->ended);
    EXPECT_EQ(follows->passed, 0);
    EXPECT_EQ(keysBack, (QList<std::shared_ptr<KeyHold>>{nullptr}));
}

TEST_F(PinnedViewModelTest, APastedItemMovesUpAtOnceWhereRowsGoByLastCopy)
{
    const ObjectRef<HistoryItem> a = item(QStringLiteral("alpha"), QStringLiteral("org.kde.kate"), 40);
    const ObjectRef<HistoryItem> b = item(QStringLiteral("beta"), QStringLiteral("org.kde.kate"), 30);
    const ObjectRef<HistoryItem> c = item(QStringLiteral("gamma"), QStringLiteral("firefox"), 20);
    const ObjectRef<HistoryItem> d = item(QStringLiteral("delta"), QStringLiteral("org.kde.kate"), 10);
    const ObjectRef<GroupItem> work = list(QStringLiteral("Work"), {a, c});
    const VisibleList workList = PinnedListInfo::of(*work).visible();

    const struct {
        const char *what;
        PinnedItemFilter filter;
        PinnedScope scope;
        bool byLastCopy;
    } orders[] = {
        {"all", PinnedItemFilter::all(), PinnedScope::all(), true},
        {"one application", PinnedItemFilter::app(QStringLiteral("org.kde.kate")), PinnedScope::all(), true},
        {"a list", PinnedItemFilter::lists(workList), PinnedScope::all(), false},
        {"inside a list", PinnedItemFilter::all(), PinnedScope::lists(workList), false},
    };
    for (const auto &k : orders) {
        vm->setScope(k.scope);
        vm->setFilter(k.filter);
        EXPECT_EQ(vm->ordersByLastCopy(), k.byLastCopy) << k.what;
    }

    vm->setScope(PinnedScope::all());
    vm->setFilter(PinnedItemFilter::all());
    ASSERT_EQ(shown(), ids({d, c, b, a}));
    int resets = 0;
    QObject::connect(vm->model(), &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    const int scrollId = vm->scrollId();
    vm->onTap(b->objectId(), 2, Qt::NoModifier);
    vm->onTap(a->objectId(), 3, Qt::ShiftModifier);

    // Pasted without a reload: the rows move, the view keeps its place and its selection.
    vm->actions().pasteOriginal(ids({b}), false, false);
    runPastes();
    const QList<ObjectId> moved = ids({b, d, c, a});
    EXPECT_EQ(vm->displayedId(0), b->objectId());
    QList<ObjectId> rows;
    for (int r = 0; r < vm->model()->rowCount(); ++r)
        rows << vm->model()->rows()->idAt(r);
    EXPECT_EQ(rows, moved);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(vm->scrollId(), scrollId);
    EXPECT_EQ(vm->selection(), (QSet<ObjectId>{b->objectId(), a->objectId()}));
    EXPECT_EQ(vm->anchorIndex(), 0) << "the anchor follows its row";
    EXPECT_EQ(shown(), moved) << "the next reload agrees";

    // The found rows move with the filter's rows.
    vm->setSearchText(QStringLiteral("a"));
    clock.advance(PinnedViewModel::kSearchDebounce);
    ASSERT_TRUE(waitUntil([&] { return shown() == moved; }));
    ASSERT_TRUE(vm->actions().copyText(ids({c})));
    EXPECT_EQ(vm->displayedId(0), c->objectId());
    EXPECT_EQ(vm->filteredList()->idAt(0), c->objectId());
    vm->setSearchText(QString());
    clock.advance(PinnedViewModel::kSearchDebounce);

    // A list keeps its own order, and a copy that does not move the item moves no row.
    vm->setScope(PinnedScope::lists(workList));
    const QList<ObjectId> inList = shown();
    ASSERT_EQ(inList.size(), 2);
    ASSERT_TRUE(vm->actions().copyText({inList.last()}));
    EXPECT_EQ(shown(), inList);
    vm->setScope(PinnedScope::all());
    const QList<ObjectId> before = shown();
    Defaults::quickMenuMoveToTop.set(false);
    ASSERT_TRUE(vm->actions().copyText({before.last()}));
    EXPECT_EQ(vm->displayedId(0), before.first());
}

TEST_F(PinnedViewModelTest, DropsMakeOrFillListsAndTheCopyStackOpensThroughTheWindowRegistry)
{
    const ObjectRef<HistoryItem> a = item(QStringLiteral("a"), QStringLiteral("org.kde.kate"), 20);
    const ObjectRef<HistoryItem> b = item(QStringLiteral("b"), QStringLiteral("org.kde.kate"), 10);
    const ObjectRef<GroupItem> work = list(QStringLiteral("Work"), {});
    QStringList opened;
    MainViewModel::Services s(*store.manager);
    s.openWindow = [&](const QString &id) { opened << id; };
    MainViewModel lists(s);
    const QUrl foreign(QStringLiteral("x-coredata://00000000-0000-0000-0000-000000000000/HistoryItem/p1"));

    ASSERT_TRUE(lists.createList({a->objectId().uriRepresentation(), foreign}));
    EXPECT_GE(lists.groupItems.size(), 2);
    GroupItem *created = nullptr;
    for (const PinnedListInfo &l : lists.groupItems)
        if (l.name == QStringLiteral("New List"))
            created = ctx().existing<GroupItem>(l.id);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->items().size(), 1) << "a URI that names no item of ours is skipped";

    EXPECT_TRUE(lists.dropOnNewList({b->objectId().uriRepresentation()}, PinnedListInfo::of(*work)));
    EXPECT_TRUE(work->items().contains(b));
    work->setIsSmartList(true);
    EXPECT_FALSE(lists.dropOnNewList({a->objectId().uriRepresentation()}, PinnedListInfo::of(*work)));
    EXPECT_FALSE(lists.createList({}));

    lists.openCopyStack();
    EXPECT_EQ(opened, QStringList{"copyStack"});
    EXPECT_TRUE(lists.isStackMode);
}

// The window keeps identifiers, never objects: after the release pass has let go of every
// item it shows, each action still reaches the right item and the rows follow the store.
TEST_F(PinnedViewModelTest, ActsOnTheRightItemsAfterTheContextLetGoOfThem)
{
    QList<ObjectId> id; // oldest first; nothing in this test holds an item
    for (const char *t : {"one", "two", "three"})
        id << item(QString::fromLatin1(t), QStringLiteral("org.kde.kate"), 30 - int(id.size()) * 10)->objectId();
    const ObjectId work = list(QStringLiteral("Work"), {})->objectId();
    vm->setFilter(PinnedItemFilter::all());
    ASSERT_EQ(shown(), (QList<ObjectId>{id[2], id[1], id[0]}));

    const struct {
        const char *what;
        std::function<void()> act;
        std::function<bool()> done;
    } steps[] = {
        {"copy the middle row", [&] { vm->actions().copyText({id[1]}); }, [&] { return texts() == QStringList{"two"}; }},
        {"paste the oldest row",
         [&] {
             vm->actions().pasteOriginal({id[0]}, false, true);
             runPastes();
         },
         [&] { return texts(1) == QStringList{"one"} && keys.posted().size() == 1; }},
        {"select by a tap", [&] { vm->onTap(id[2], 0, Qt::NoModifier); },
         [&] { return vm->targetItems(id[2]) == QList<ObjectId>{id[2]}; }},
        {"add to a list", [&] { vm->actions().addToList({id[2]}, work); },
         [&] { return ctx().existing<GroupItem>(work)->itemIds() == QList<ObjectId>{id[2]}; }},
        {"delete the newest row", [&] { vm->actions().deleteItems({id[2]}); },
         [&] {
             const HistoryItem *gone = ctx().existing<HistoryItem>(id[2]);
             // The pasted row went to the top.
             return (!gone || gone->isDeleted()) && shown() == QList<ObjectId>{id[0], id[1]};
         }},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.what);
        ctx().releaseUnusedObjects();
        for (const ObjectId &i : id)
            ASSERT_EQ(ctx().registeredObject(i), nullptr) << "the window held an item across the turn";
        s.act();
        EXPECT_TRUE(waitUntil(s.done));
    }
}
