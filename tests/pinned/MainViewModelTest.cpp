// The models of a window that browses the history list by list, over a real store: the
// side bar's order, the one key that names a list in the cache, the selection and the
// selected list, the per-list models made on one turn and stored on the next, and the
// drops onto a new or an existing list (a refused save leaves no list behind).
#include "pinned/MainViewModel.h"

#include "history/HistoryItems.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/ManagedObjectContext.h"
#include "store/ManagerFixture.h"
#include "store/ObjectRef.h"
#include "store/SqliteDatabase.h"

#include <QUuid>

#include <gtest/gtest.h>

using namespace qv;

namespace {

struct MainViewModelTest : ::testing::Test {
    MainViewModelTest()
    {
        services.openWindow = [this](const QString &id) { opened << id; };
        services.openCopyStack = [this](const QList<ObjectId> &items) { handed << items; };
        model = std::make_unique<MainViewModel>(services);
    }

    ManagedObjectContext &ctx() { return *store.view(); }
    ObjectRef<GroupItem> list(const QString &name, qint32 pin, qint32 timestamp, std::optional<QString> id = std::nullopt,
                              const QString &presetId = {})
    {
        auto *g = ctx().insert<GroupItem>();
        g->setName(name);
        g->setPersistentId(id ? *id : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        g->setPin(pin);
        g->setTimestamp(timestamp);
        g->setPresetId(presetId);
        EXPECT_TRUE(store.manager->saveViewContext(QStringLiteral("test")));
        return g;
    }
    ObjectRef<HistoryItem> item(const QString &text)
    {
        HistoryItem *i = HistoryItems::insertNew(ctx(), {{QStringLiteral("public.utf8-plain-text"), text.toUtf8()}},
                                                 QStringLiteral("org.kde.kate"));
        EXPECT_TRUE(store.manager->saveViewContext(QStringLiteral("test")));
        return i;
    }
    static QStringList names(const QList<PinnedListInfo> &lists)
    {
        QStringList out;
        for (const PinnedListInfo &l : lists)
            out << l.name;
        return out;
    }
    // The store file as another connection sees it.
    SqliteDatabase &file()
    {
        if (!db_) {
            StoreError error;
            db_ = SqliteDatabase::open(store.profile.path() + QStringLiteral("/data/com.pelmoris.quorvella.mac/Storage.sqlite"),
                                       false, false, &error);
            EXPECT_TRUE(db_) << error.description.toStdString();
        }
        return *db_;
    }
    // The names of the lists in the store file, sorted.
    QStringList storedListNames()
    {
        QStringList out;
        SqlStatement q = file().prepare(QStringLiteral("SELECT name FROM GroupItem ORDER BY name"));
        while (q.step())
            out << q.text(0);
        return out;
    }

    qvtest::ManagerFixture store;
    MainViewModel::Services services{*store.manager};
    std::unique_ptr<MainViewModel> model;
    QStringList opened;
    QList<QList<ObjectId>> handed;

private:
    std::unique_ptr<SqliteDatabase> db_;
};

} // namespace

// Pinned lists first, by their pin; then every other list (a pin of 0 or below) by age,
// whatever order the store gave them in.
TEST_F(MainViewModelTest, TheSideBarListsPinnedListsByPinThenTheOthersOldestFirst)
{
    const struct {
        const char *name;
        qint32 pin;
        qint32 timestamp;
    } lists[] = {
        {"third pin", 3, 50}, {"zero", 0, 40}, {"first pin", 1, 10}, {"negative", -2, 20},
        {"second pin", 2, 60}, {"oldest", 0, 5}, {"newest", -1, 90},
    };
    for (const auto &l : lists)
        list(QString::fromLatin1(l.name), l.pin, l.timestamp);
    model->reloadLists();
    ASSERT_EQ(model->groupItems.size(), qsizetype(std::size(lists)));
    EXPECT_EQ(names(model->pinnedGroupItems()), (QStringList{"first pin", "second pin", "third pin"}));
    EXPECT_EQ(names(model->unpinnedGroupItems()), (QStringList{"oldest", "negative", "zero", "newest"}));

    // Only what groupItems holds counts: a list not reloaded yet is in neither.
    list(QStringLiteral("later"), 4, 1);
    EXPECT_EQ(model->pinnedGroupItems().size(), 3);
    model->groupItems.clear();
    EXPECT_TRUE(model->pinnedGroupItems().isEmpty());
    EXPECT_TRUE(model->unpinnedGroupItems().isEmpty());
}

// One key names a list in the cache of per-list models, in the selection and for the
// selected list: the printed identifier, "nil" without one, distinct for distinct ids.
TEST_F(MainViewModelTest, OneKeyNamesAListForTheSelectionAndTheCache)
{
    const ObjectRef<GroupItem> work = list(QStringLiteral("Work"), 0, 1, QStringLiteral("A1"));
    const ObjectRef<GroupItem> quoted = list(QStringLiteral("Quoted"), 0, 2, QStringLiteral("A1\"x"));
    const ObjectRef<GroupItem> bare = list(QStringLiteral("Bare"), 0, 3);
    bare->setPersistentId(QString());
    model->reloadLists();
    PinnedListInfo workInfo = PinnedListInfo::of(*work);
    PinnedListInfo quotedInfo = PinnedListInfo::of(*quoted);
    PinnedListInfo bareInfo = PinnedListInfo::of(*bare);

    EXPECT_EQ(MainViewModel::listKey(bareInfo), QStringLiteral("nil"));
    EXPECT_NE(MainViewModel::listKey(workInfo), MainViewModel::listKey(quotedInfo));
    EXPECT_TRUE(MainViewModel::listKey(workInfo).contains(QStringLiteral("A1")));

    const struct {
        const char *what;
        QString selection;
        std::optional<QString> selected;
    } cases[] = {
        {"a list's key", MainViewModel::listKey(workInfo), QStringLiteral("Work")},
        {"a key with an escaped quote", MainViewModel::listKey(quotedInfo), QStringLiteral("Quoted")},
        {"the list without an identifier", QStringLiteral("nil"), QStringLiteral("Bare")},
        {"the bare identifier is not its key", QStringLiteral("A1"), std::nullopt},
        {"no list has it", MainViewModel::listKey(PinnedListInfo{}) + QStringLiteral("?"), std::nullopt},
        {"nothing selected", QString(), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        model->groupSelectionId = c.selection;
        const std::optional<PinnedListInfo> got = model->selectedGroupItem();
        EXPECT_EQ(got ? std::optional<QString>(got->name) : std::nullopt, c.selected);
    }

    // The cache files a list's model under that same key.
    GroupViewModel *made = model->groupViewModel(workInfo);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->groupViewModels().value(MainViewModel::listKey(workInfo)), made);
    model->groupSelectionId = MainViewModel::listKey(workInfo);
    EXPECT_EQ(model->groupViewModels().value(model->groupSelectionId)->group().id, model->selectedGroupItem()->id);
}

// A list's model is made at once and stored on the next turn: two asks before that turn
// get two models, and the one stored last stays; the cache only grows.
TEST_F(MainViewModelTest, PerListModelsAreStoredOnTheNextTurnAndTheLastStoredStays)
{
    const PinnedListInfo work = PinnedListInfo::of(*list(QStringLiteral("Work"), 0, 1));
    const PinnedListInfo home = PinnedListInfo::of(*list(QStringLiteral("Home"), 0, 2));
    GroupViewModel *first = model->groupViewModel(work);
    GroupViewModel *second = model->groupViewModel(work);
    ASSERT_NE(first, second);
    EXPECT_NE(first->id(), second->id());
    EXPECT_TRUE(model->groupViewModels().isEmpty()) << "stored only after the turn that asked";
    QCoreApplication::processEvents();
    ASSERT_EQ(model->groupViewModels().size(), 1);
    EXPECT_EQ(model->groupViewModels().value(MainViewModel::listKey(work)), second);
    EXPECT_EQ(model->groupViewModel(work), second);
    GroupViewModel *other = model->groupViewModel(home);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->groupViewModels().size(), 2);
    EXPECT_EQ(model->groupViewModel(home), other);

    // A new model starts empty, on its list.
    EXPECT_EQ(second->group().id, work.id);
    EXPECT_TRUE(second->filteredItems.isEmpty());
    EXPECT_TRUE(second->selections.isEmpty());
    EXPECT_TRUE(second->searchText.isEmpty());

    // Gone before its turn came: the stored model goes with it, nothing is touched after.
    auto gone = std::make_unique<MainViewModel>(services);
    gone->groupViewModel(work);
    gone.reset();
    QCoreApplication::processEvents();
}

TEST_F(MainViewModelTest, OnlyThePresetAllIsTheAllList)
{
    const struct {
        const char *what;
        QString presetId;
        bool notAll;
    } cases[] = {
        {"all", QStringLiteral("all"), false},
        {"favorite", QStringLiteral("favorite"), true},
        {"no preset", QString(), true},
        {"a prefix of all", QStringLiteral("al"), true},
        {"all, capitalised", QStringLiteral("All"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PinnedListInfo info;
        info.presetId = c.presetId;
        EXPECT_EQ(GroupViewModel(info).isNotAllList(), c.notAll);
    }
}

// The selection is a set of rows of the items shown; the copy stack gets their items,
// in the rows' order, and rows outside the items shown give nothing.
TEST_F(MainViewModelTest, TheSelectedRowsGoToTheCopyStack)
{
    const QList<ObjectId> shown{item(QStringLiteral("a"))->objectId(), item(QStringLiteral("b"))->objectId(),
                                item(QStringLiteral("c"))->objectId()};
    model->filteredItems = shown;
    const struct {
        const char *what;
        QSet<int> rows;
        QList<ObjectId> items;
    } cases[] = {
        {"none", {}, {}},
        {"two, in the rows' order", {2, 0}, {shown[0], shown[2]}},
        {"rows past the end and before the start", {-1, 1, 3, 99}, {shown[1]}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        model->selection = c.rows;
        EXPECT_EQ(model->selectedItems(), c.items);
    }

    // The copy stack's window opens and gets the selected items; the count is traced,
    // never the items' texts.
    model->selection = {1, 2};
    testing::internal::CaptureStdout();
    model->openCopyStack();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(opened, QStringList{QStringLiteral("copyStack")});
    EXPECT_EQ(handed, (QList<QList<ObjectId>>{{shown[1], shown[2]}}));
    EXPECT_TRUE(model->isStackMode);
    EXPECT_NE(out.find("selected 2"), std::string::npos) << out;
    EXPECT_EQ(out.find("\"b\""), std::string::npos) << out;
}

// Items dropped beside the lists make a new list "New List" holding them, selected;
// dropped on a list they join it. An empty drop makes nothing, a smart list takes
// nothing, and a new list whose save the store refuses is not left to a later save.
TEST_F(MainViewModelTest, DropsMakeOrFillListsAndARefusedNewListLeavesNothing)
{
    const ObjectRef<HistoryItem> a = item(QStringLiteral("a"));
    const ObjectRef<HistoryItem> b = item(QStringLiteral("b"));
    const ObjectRef<GroupItem> work = list(QStringLiteral("Work"), 0, 1);
    const ObjectRef<GroupItem> smart = list(QStringLiteral("Smart"), 0, 2);
    smart->setIsSmartList(true);
    ASSERT_TRUE(store.manager->saveViewContext(QStringLiteral("test")));
    const QUrl aUrl = a->objectId().uriRepresentation();
    const QUrl bUrl = b->objectId().uriRepresentation();

    // Nothing dropped: the line is traced and no list is made.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(model->createList({}));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("dropOnNewList 0"), std::string::npos);
    EXPECT_EQ(storedListNames(), (QStringList{"Smart", "Work"}));
    EXPECT_FALSE(ctx().hasChanges());

    // On a smart list: nothing changes.
    EXPECT_FALSE(model->dropOnNewList({aUrl}, PinnedListInfo::of(*smart)));
    EXPECT_TRUE(smart->items().isEmpty());
    EXPECT_FALSE(ctx().hasChanges());

    // On a list: the items join it and are stored.
    EXPECT_TRUE(model->dropOnNewList({aUrl, bUrl}, PinnedListInfo::of(*work)));
    EXPECT_EQ(work->items().size(), 2);
    EXPECT_FALSE(ctx().hasChanges());

    // Beside the lists: a new list with the item, selected.
    ASSERT_TRUE(model->createList({bUrl}));
    EXPECT_EQ(storedListNames(), (QStringList{"New List", "Smart", "Work"}));
    const std::optional<PinnedListInfo> made = model->selectedGroupItem();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->name, QStringLiteral("New List"));
    EXPECT_EQ(ctx().existing<GroupItem>(made->id)->itemIds(), QList<ObjectId>{b->objectId()});

    // A new list cannot be written for now (an error a later save may not meet again): no
    // list is made, and none rides along with the next save.
    ASSERT_TRUE(file().exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON GroupItem BEGIN "
                                           "INSERT INTO no_such_table VALUES (1); END")));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(model->createList({aUrl}));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("new list failed"), std::string::npos);
    ASSERT_TRUE(file().exec(QStringLiteral("DROP TRIGGER refuse")));
    a->setAlias(QStringLiteral("a later change"));
    ASSERT_TRUE(store.manager->saveViewContext(QStringLiteral("test")));
    EXPECT_EQ(storedListNames(), (QStringList{"New List", "Smart", "Work"}));
    EXPECT_EQ(model->selectedGroupItem()->id, made->id) << "the selection stays on the list made before";
}
