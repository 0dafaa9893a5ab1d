/*
 * Drives the lists settings page through its buttons, its model and links, and reads the results
 * back from the model and the store. The fixture fills a private store with lists and items, and
 * shown() opens the page and waits for its counts. A list made with the plus button is saved at
 * once through the view context, while one begun by an add link stays in the editor's own context
 * until Done. The hasChanges checks on the view context guard that split, since a change left
 * there would go out with the next save.
 */
#include "ListsEnvFixture.h"

#include "foundation/HotKeyName.h"
#include "foundation/Localization.h"
#include "lists/GroupConfigSettingsView.h"
#include "lists/ListsSettings.h"
#include "lists/ListsTableModel.h"
#include "store/HistoryItem.h"
#include "store/ObjectRef.h"

#include <QAbstractButton>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

using namespace qv;

namespace {

// Stores six lists, of which the page shows four: two presets, one collection list and one smart
// list. The other two rows still count in storedCount(), which is why tests that add nothing
// expect 6.
struct Page : qvtest::ListsEnvFixture {
    // Held: the page runs the event loop, after which the context lets go of what nobody holds.
    QList<ObjectRef<HistoryItem>> items;
    // References to the lists the tests act on, held for the same reason as the items.
    ObjectRef<GroupItem> all, favorite, work, smart;

    Page()
    {
        // The odd numbers 1, 3, 5, 7, 9 and 11 get an invoice text and the even ones a plain note,
        // so a rule on "invoice" matches exactly six of the twelve items.
        for (int i = 0; i < 12; ++i)
            items << addItem(QStringLiteral("item%1").arg(i), i, i % 2 ? QStringLiteral("invoice %1").arg(i) : QStringLiteral("note"));
        all = addList(QStringLiteral("All"), false, QStringLiteral("all"));
        // The timestamps set the order within a section, highest first: All (10) comes before
        // Favorites (9), and Work (5) before Invoices (4) once both are in the same section.
        all->setTimestamp(10);
        favorite = addList(QStringLiteral("Favorites"), false, QStringLiteral("favorite"));
        favorite->setTimestamp(9);
        favorite->addItemsObject(items[0]);
        work = addList(QStringLiteral("Work"));
        work->setTimestamp(5);
        for (int i = 0; i < 3; ++i)
            work->addItemsObject(items[i]);
        smart = addList(QStringLiteral("Invoices"), true);
        smart->setTimestamp(4);
        // A colour name the page does not know, so that the swatch test can see the fallback to
        // blue.
        smart->setIconBgColor(QStringLiteral("no such colour"));
        addRule(smart, qvtest::keywordRule(QStringLiteral("invoice"), KeywordMatchType::Contains));
        // This list and the soft-deleted one after it are there to be left out: the tests name
        // every row of each section, so either of them turning up would fail the comparison.
        addList(QStringLiteral("Ignore"), true, QStringLiteral("ign_1"));
        addList(QStringLiteral("Gone"))->setSoftDeleted(true);
        save();
    }

    std::unique_ptr<ListsSettings> shown()
    {
        // The spy is connected before show() so that no countsReady can slip past it. The wait
        // runs the event loop and ends at the first signal that arrives, or fails after five
        // seconds.
        auto p = std::make_unique<ListsSettings>(env);
        QSignalSpy counted(p.get(), &ListsSettings::countsReady);
        p->show();
        EXPECT_TRUE(counted.wait(5000));
        return p;
    }
    // The names of one section in row order, so comparing them checks order as well as membership.
    static QStringList names(const ListsSettings &p, ListsTableModel::Section s)
    {
        QStringList out;
        for (const auto &r : p.model()->rows(s))
            out << r.name;
        return out;
    }
    // Lets the store's history queue and its coalescing delay pass.
    void settleSignals()
    {
        // The queue is emptied first so that whatever it schedules is already waiting when the
        // test clock moves. The second pass handles work started by that delay, and
        // processEvents() delivers what was posted to this thread.
        m.settle();
        m.scheduler->advance(2000);
        m.settle();
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST_F(Page, ShowsPresetsCollectionAndSmartListsWithCountsFromTheStore)
{
    auto p = shown();
    EXPECT_EQ(names(*p, ListsTableModel::Presets), (QStringList{"All", "Favorites"}));
    EXPECT_EQ(names(*p, ListsTableModel::Collection), QStringList{"Work"});
    EXPECT_EQ(names(*p, ListsTableModel::Smart), QStringList{"Invoices"});
    // Reads the count as the table would, as display text through the model, so the expected
    // values are strings.
    const auto count = [&](GroupItem *g) {
        return p->model()->data(p->model()->indexOf(g->objectId(), ListsTableModel::CountColumn), Qt::DisplayRole).toString();
    };
    EXPECT_EQ(count(all), QStringLiteral("12")); // every item, not the preset's own members
    EXPECT_EQ(count(favorite), QStringLiteral("1"));
    EXPECT_EQ(count(work), QStringLiteral("3"));
    EXPECT_EQ(count(smart), QStringLiteral("6"));
    const QModelIndex rules = p->model()->indexOf(smart->objectId(), ListsTableModel::RulesColumn);
    EXPECT_EQ(rules.data().toString(), Localization::localized(QStringLiteral("pin_lists_filter_type_keyword")));
    // Presets: no switch, not selectable.
    const QModelIndex allSwitch = p->model()->indexOf(all->objectId(), ListsTableModel::SmartColumn);
    // An invalid check state tells a view to draw no check box at all, which differs from an
    // unchecked one.
    EXPECT_FALSE(allSwitch.data(Qt::CheckStateRole).isValid());
    EXPECT_FALSE(p->model()->flags(allSwitch) & Qt::ItemIsSelectable);
    EXPECT_EQ(p->model()->indexOf(work->objectId(), ListsTableModel::SmartColumn).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    p->resize(640, 360);
    QCoreApplication::processEvents();
    qvtest::saveRender(*p, QStringLiteral("lists_page"));
}

TEST_F(Page, RuleSummaryListsKnownKindsSeparatedByACommaAndASpace)
{
    // With the keyword rule from the fixture the list now has three rules. The one of an unknown
    // type adds neither a word nor a stray separator, so only two kinds remain in the text.
    SmartListOption group;
    group.option = FilterType::Group;
    addRule(smart, group);
    addRule(smart, SmartListOption())->setType(QStringLiteral("nonsense"));
    save();
    auto p = shown();
    const QModelIndex rules = p->model()->indexOf(smart->objectId(), ListsTableModel::RulesColumn);
    EXPECT_EQ(rules.data().toString(), Localization::localized(QStringLiteral("pin_lists_filter_type_keyword")) + QStringLiteral(", ") +
                                           Localization::localized(QStringLiteral("pin_lists_filter_type_lists")));
}

TEST_F(Page, SwatchIsRoundForListsAndSquarerForSmartListsBlueWhenUnknown)
{
    auto p = shown();
    // The centre of pixel (1, 1) is (1.5, 1.5). That is about 6.4 from (6, 6), just beyond a
    // radius of 6, but only about 3.5 from (4, 4), well within a radius of 4. The factor of four
    // leaves room for a faint smoothed edge on the round swatch.
    const QImage listSwatch = ListsTableModel::swatch(ListsColors::blue, false).toImage();
    const QImage smartSwatch = ListsTableModel::swatch(ListsColors::blue, true).toImage();
    // Near the corner: outside a circle of radius 6, inside corners of radius 4.
    EXPECT_GT(qAlpha(smartSwatch.pixel(1, 1)), 4 * qAlpha(listSwatch.pixel(1, 1)));
    EXPECT_EQ(p->model()->rows(ListsTableModel::Smart).first().color, ListsColors::blue);
}

TEST_F(Page, SwitchMovesAListBetweenTheSectionsKeepingItsRules)
{
    auto p = shown();
    // Sets the check state through the model, the way a click on the switch does. Work then stands
    // before Invoices because its timestamp is higher.
    p->model()->setData(p->model()->indexOf(work->objectId(), ListsTableModel::SmartColumn), Qt::Checked, Qt::CheckStateRole);
    QCoreApplication::processEvents();
    EXPECT_EQ(names(*p, ListsTableModel::Smart), (QStringList{"Work", "Invoices"}));
    EXPECT_TRUE(names(*p, ListsTableModel::Collection).isEmpty());
    p->toggleSmartList(smart->objectId(), false);
    EXPECT_EQ(names(*p, ListsTableModel::Collection), QStringList{"Invoices"});
    // Turning a smart list into a plain one keeps its keyword rule, so switching back would lose
    // nothing. The check after it shows that both switches were saved.
    EXPECT_EQ(smart->smartListOptions().size(), 1);
    EXPECT_FALSE(view()->hasChanges());
}

TEST_F(Page, PlusStoresAnEmptyBlueListAndOpensItsEditor)
{
    auto p = shown();
    // Connected after the page is up, so the first save it records is the one the click causes.
    QSignalSpy reasons(view(), &ManagedObjectContext::didSave);
    p->plusButton()->click();
    ASSERT_TRUE(p->editor());
    // The list is already stored when the editor opens, so the editor treats it as an existing
    // one. An add link does the opposite.
    EXPECT_FALSE(p->editor()->isNew());
    GroupItem *made = view()->existing<GroupItem>(p->editor()->listId());
    ASSERT_TRUE(made);
    EXPECT_FALSE(made->isInserted());
    EXPECT_EQ(made->name(), QString(QLatin1String("")));
    EXPECT_EQ(made->iconBgColor(), QStringLiteral("blue"));
    // 36 characters is the length of a UUID written with hyphens and without braces, and the next
    // check requires its letters to be in upper case.
    EXPECT_EQ(made->persistentId().size(), 36);
    EXPECT_EQ(made->persistentId(), made->persistentId().toUpper());
    EXPECT_EQ(reasons.first().first().value<SaveNotification>().reason, QStringLiteral("group-list-created"));
}

TEST_F(Page, PlusWhoseSaveFailsLeavesNothingBehind)
{
    auto p = shown();
    // Installed only now, because the trigger would also have refused the lists the fixture
    // stores. The click inserts a list, the save fails, and the page has to take the insert back
    // and open no editor.
    refuseLists();
    p->plusButton()->click();
    EXPECT_FALSE(p->editor());
    EXPECT_FALSE(view()->hasChanges()); // no empty list waits for a later save
    allowLists();
}

TEST_F(Page, MinusDeletesTheSelectedUserListsNeverThePresets)
{
    const ObjectRef<GroupItem> second = addList(QStringLiteral("Second"));
    second->setTimestamp(3);
    // Gives the second list a stored shortcut, so that the test can see the deletion clear it.
    HotKeyNames::listShortcutName(second->persistentId()).setShortcut({Qt::Key_F5, Qt::ControlModifier}, UserDefaults::standard());
    save();
    auto p = shown();
    QItemSelectionModel *sel = p->table()->selectionModel();
    // The preset All is put into the selection on purpose: selectedLists() has to report two of
    // the three, and the minus button must leave the preset alone.
    for (GroupItem *g : {all.get(), work.get(), second.get()})
        sel->select(p->model()->indexOf(g->objectId()), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(p->selectedLists().size(), 2);
    // Copied beforehand, since the list is deleted by the time its shortcut is looked up.
    const QString secondId = second->persistentId();
    p->minusButton()->click();
    EXPECT_EQ(names(*p, ListsTableModel::Presets), (QStringList{"All", "Favorites"}));
    EXPECT_TRUE(names(*p, ListsTableModel::Collection).isEmpty());
    EXPECT_FALSE(HotKeyNames::listShortcutName(secondId).shortcut(UserDefaults::standard()));
    // The fixture's shortcut disabler records each name it is given. Clearing the stored keys is
    // not enough, as the registered shortcut has to be switched off too.
    EXPECT_TRUE(disabled.contains(QStringLiteral("shortcuts_for_pin_list_") + secondId));
}

TEST_F(Page, DeleteTakesTheRowsOwnListWhenIdentifiersAreMissing)
{
    // With both identifiers missing, the two lists cannot be told apart by them. A deletion that
    // searched by identifier could take Work instead, so the object id of the row has to decide.
    work->setPersistentId(QString());
    smart->setPersistentId(QString());
    save();
    auto p = shown();
    p->deleteList(smart->objectId());
    EXPECT_EQ(names(*p, ListsTableModel::Collection), QStringList{"Work"});
    EXPECT_TRUE(names(*p, ListsTableModel::Smart).isEmpty());
}

TEST_F(Page, AddLinkOpensAnEditorOnAListOnlyDoneStores)
{
    auto p = shown();
    // Counts rows in the store file and leaves out pending changes, so a list that exists only in
    // the editor does not show up here.
    const qint64 before = storedCount(EntityKind::GroupItem);
    for (int i = 0; i < 3; ++i) // a link arriving again (or going back to it) leaves nothing behind
        p->openLink({{QStringLiteral("action"), QStringLiteral("add")}});
    ASSERT_TRUE(p->editor());
    EXPECT_TRUE(p->editor()->isNew());
    // A copy arriving while the editor is open saves the view context: not the new list.
    items << addItem(QStringLiteral("copied meanwhile"), 20, QStringLiteral("copied meanwhile"));
    ASSERT_TRUE(store().saveViewContext(QStringLiteral("view-context-save")));
    EXPECT_EQ(storedCount(EntityKind::GroupItem), before);
    // Rejecting drops the new list together with the editor's context. The copied item was saved
    // above, so the view context has to be clean again.
    p->editor()->reject();
    EXPECT_FALSE(view()->hasChanges());
    EXPECT_EQ(storedCount(EntityKind::GroupItem), before);

    p->openLink({{QStringLiteral("action"), QStringLiteral("add")}});
    GroupConfigSettingsView *e = p->editor();
    QTest::keyClicks(e->nameField(), QStringLiteral("Linked"));
    // Done is the only step in this test that adds a list row, hence exactly one more than before.
    e->pressDone();
    EXPECT_EQ(storedCount(EntityKind::GroupItem), before + 1);
    EXPECT_EQ(names(*p, ListsTableModel::Collection), (QStringList{"Work", "Linked"}));
}

TEST_F(Page, EditLinkOpensThatListAndOtherLinksDoNothing)
{
    auto p = shown();
    p->openLink({{QStringLiteral("action"), QStringLiteral("edit")}, {QStringLiteral("id"), work->persistentId()}});
    ASSERT_TRUE(p->editor());
    EXPECT_EQ(p->editor()->listId(), work->objectId());
    // None of these may disturb the open editor: an edit link with an empty id, an action in the
    // wrong case, an action with a trailing space, and a link with no action. The action is
    // compared exactly, without trimming.
    for (const QMap<QString, QString> &nothing : QList<QMap<QString, QString>>{
             {{QStringLiteral("action"), QStringLiteral("edit")}, {QStringLiteral("id"), QString()}},
             {{QStringLiteral("action"), QStringLiteral("Add")}},
             {{QStringLiteral("action"), QStringLiteral("add ")}},
             {}}) {
        p->openLink(nothing);
        ASSERT_TRUE(p->editor());
        EXPECT_EQ(p->editor()->listId(), work->objectId());
    }
    // An edit link with an id that no list has is different from the ones above: it closes the
    // editor that was open.
    p->openLink({{QStringLiteral("action"), QStringLiteral("edit")}, {QStringLiteral("id"), QStringLiteral("unknown")}});
    EXPECT_FALSE(p->editor());
    EXPECT_EQ(storedCount(EntityKind::GroupItem), 6);
}

TEST_F(Page, FollowsListChangesTheStoreSignals)
{
    auto p = shown();
    // Watches the store's own signal, which the page must follow for lists it did not make itself.
    // It arrives only after the queue and the delay, hence settleSignals() before each check.
    QSignalSpy lists(&store(), &CoreDataManager::groupItemDidChange);
    const ObjectRef<GroupItem> made = addList(QStringLiteral("From elsewhere"));
    made->setTimestamp(1);
    save();
    settleSignals();
    EXPECT_GE(lists.count(), 1);
    EXPECT_EQ(names(*p, ListsTableModel::Collection), (QStringList{"Work", "From elsewhere"}));

    // The page's own changes reach the other windows through the same signal.
    lists.clear();
    p->toggleSmartList(made->objectId(), true);
    settleSignals();
    EXPECT_GE(lists.count(), 1);
}

TEST_F(Page, FactoryMakesThePageAndLinksReachIt)
{
    // The factory takes no arguments, so the page gets the environment the fixture installed, and
    // with it the store that holds Work.
    std::unique_ptr<QWidget> w = makeListsSettingsPage();
    ASSERT_TRUE(qobject_cast<ListsSettings *>(w.get()));
    openListsLink(w.get(), {{QStringLiteral("action"), QStringLiteral("edit")}, {QStringLiteral("id"), work->persistentId()}});
    EXPECT_TRUE(qobject_cast<ListsSettings *>(w.get())->editor());
    // openListsLink() accepts any widget, so one that is not a lists page has to be passed over
    // without creating a list.
    QWidget other;
    openListsLink(&other, {{QStringLiteral("action"), QStringLiteral("add")}}); // not a lists page: nothing
    EXPECT_FALSE(view()->hasChanges());
}

TEST_F(Page, ClosingThePageWithAnEditorOnANewListLeavesNothingBehind)
{
    {
        // The inner scope destroys the page while its editor is still open, without Done or
        // reject. The unsaved list sits in the editor's context and has to vanish with it.
        auto p = shown();
        p->openLink({{QStringLiteral("action"), QStringLiteral("add")}});
        ASSERT_TRUE(p->editor());
        EXPECT_TRUE(p->editor()->context()->hasChanges());
        EXPECT_FALSE(view()->hasChanges());
    }
    EXPECT_FALSE(view()->hasChanges());
    EXPECT_EQ(storedCount(EntityKind::GroupItem), 6);
}
