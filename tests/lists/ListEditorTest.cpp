/*
 * Drives the list editor through its widgets and checks both the list object and what has reached
 * the store. Edits to an existing list go into the view context as they are made, and Done saves
 * them. A new list lives in a context of its own until Done, so rejecting it, a failed save or a
 * save made elsewhere must not leave it in the store. Hot keys take another path: they are stored
 * as soon as they are recorded, under names built from the list's persistentId, so rejecting a new
 * list or deleting one must also remove its keys.
 */
#include "ListsEnvFixture.h"

#include "foundation/HotKeyName.h"
#include "lists/EmojiPickerView.h"
#include "viewkit/SearchBar.h"
#include "lists/GroupConfigSettingsView.h"
#include "history/ListsColors.h"
#include "lists/ListActions.h"
#include "lists/ListIconView.h"
#include "lists/ListShortcutRecorders.h"
#include "viewkit/ShortcutRecorder.h"
#include "lists/OptionViews.h"
#include "lists/SmartListOptionView.h"
#include "store/HistoryItem.h"
#include "viewkit/ColorView.h"

#include <QApplication>
#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QToolButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace qv;

namespace {

// Starts each test with one stored list that has no name and no colour; that list is the 1 in the
// later counts of stored lists. The fixture keeps the id and not the pointer, so list() looks the
// object up on each call and gives null once it is deleted.
struct Editor : qvtest::ListsEnvFixture {
    ObjectId listId;

    Editor()
    {
        GroupItem *g = addList(QString());
        g->setIconBgColor(QString());
        save();
        listId = g->objectId();
    }
    GroupItem *list() { return view()->existing<GroupItem>(listId); }
    std::unique_ptr<GroupConfigSettingsView> open()
    {
        auto e = std::make_unique<GroupConfigSettingsView>(listId, env);
        e->show();
        return e;
    }
    // The editor of a list a link asks for: made in a context of its own.
    std::unique_ptr<GroupConfigSettingsView> openNew()
    {
        auto e = std::make_unique<GroupConfigSettingsView>(GroupConfigSettingsView::NewList{}, env);
        e->show();
        return e;
    }
    // The cast is unchecked: it holds only as long as iconPreview() really returns a ListIconView.
    static ListIconView *preview(GroupConfigSettingsView &e) { return static_cast<ListIconView *>(e.iconPreview()); }
};

} // namespace

TEST_F(Editor, DoneNeedsANameOfAtLeastOneCharacter)
{
    auto e = open();
    EXPECT_FALSE(e->doneButton()->isEnabled());
    QTest::keyClicks(e->nameField(), QStringLiteral(" "));
    EXPECT_TRUE(e->doneButton()->isEnabled()); // blanks count
    EXPECT_EQ(list()->name(), QStringLiteral(" "));
    // Cleared first, because typing appends: the name would become " W". The list's name follows
    // the keystrokes without waiting for Done.
    e->nameField()->clear();
    QTest::keyClicks(e->nameField(), QStringLiteral("W"));
    EXPECT_EQ(list()->name(), QStringLiteral("W"));
    EXPECT_EQ(e->width(), GroupConfigSettingsView::narrowWidth);
}

TEST_F(Editor, ColourGridMarksTheListsColourBlueWhenUnknown)
{
    auto e = open();
    EXPECT_EQ(e->colorView()->colors().size(), 12);
    EXPECT_EQ(e->colorView()->selectedIndex(), int(ListsColors::blue));
    EXPECT_EQ(preview(*e)->color(), listsColor(ListsColors::blue));
    // The ListsColors values double as swatch indexes, so the order of the grid must stay that of
    // the enum. The list itself stores the colour by name, here "teal".
    const QRect teal = e->colorView()->swatchRect(int(ListsColors::teal));
    QTest::mouseClick(e->colorView(), Qt::LeftButton, {}, teal.center());
    EXPECT_EQ(list()->iconBgColor(), QStringLiteral("teal"));
    EXPECT_EQ(e->colorView()->selectedIndex(), int(ListsColors::teal));
    EXPECT_EQ(preview(*e)->color(), listsColor(ListsColors::teal));
}

TEST_F(Editor, SmartSwitchShowsTheRulesAndAddsOneWhenThereIsNone)
{
    auto e = open();
    e->smartSwitch()->click();
    EXPECT_TRUE(list()->isSmartList());
    EXPECT_EQ(e->width(), GroupConfigSettingsView::wideWidth);
    EXPECT_TRUE(e->matchPicker()->isVisibleTo(e.get()));
    ASSERT_EQ(e->ruleRows().size(), 1);
    EXPECT_EQ(list()->smartListOptions().first()->type(), QStringLiteral("keyword"));
    // With a single rule the row has a plus but no minus, so a smart list cannot be left without
    // rules from here.
    EXPECT_EQ(e->minusButtons().size(), 0); // the last rule stays
    EXPECT_EQ(e->plusButtons().size(), 1);

    e->smartSwitch()->click();
    EXPECT_FALSE(list()->isSmartList());
    EXPECT_EQ(list()->smartListOptions().size(), 1); // kept
    EXPECT_EQ(e->width(), GroupConfigSettingsView::narrowWidth);

    // Index 0 means that all rules must match, index 1 turns matchAllCases off. The choice is
    // written to the list even though it is not smart at this moment.
    e->matchPicker()->setCurrentIndex(1);
    EXPECT_FALSE(list()->matchAllCases());
}

TEST_F(Editor, SwitchingOffAListWithoutRulesAlsoAddsOne)
{
    // The reverse start: already smart, but without a rule. The click switches it off and must
    // still leave one rule, so adding it cannot depend on the direction of the switch.
    list()->setIsSmartList(true);
    auto e = open();
    e->smartSwitch()->click();
    EXPECT_EQ(list()->smartListOptions().size(), 1);
}

TEST_F(Editor, RemovingARuleDeletesItSoNoOrphanIsStored)
{
    auto e = open();
    e->setSmartList(true);
    // Switching to smart brought the first rule, so two clicks make three. The buttons are asked
    // for again each time, since the editor may have rebuilt its rows.
    e->plusButtons().first()->click();
    e->plusButtons().first()->click();
    ASSERT_EQ(e->ruleRows().size(), 3);
    EXPECT_EQ(e->minusButtons().size(), 3);
    e->minusButtons().at(1)->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(e->ruleRows().size(), 2);
    // The list has no name yet and Done is disabled without one; click() on a disabled button does
    // nothing, so nothing would be saved.
    QTest::keyClicks(e->nameField(), QStringLiteral("Rules"));
    e->doneButton()->click();
    // Counts the rules in the store, whatever list they belong to. A rule that was only unlinked
    // from its list would make this 3, while the list itself still reported 2.
    EXPECT_EQ(storedCount(EntityKind::SmartListOptionItem), 2);
    EXPECT_EQ(list()->smartListOptions().size(), 2);
}

// A click on "+" (or on "-") leaves the keys with the rule it added (or with the one that
// took the removed rule's place), in its first text field: the next letters are its
// keyword, not lost in a picker and never the list's name.
TEST_F(Editor, TheFocusGoesToTheRuleThatPlusAddedOrThatMinusLeftNeverToTheName)
{
    auto e = open();
    e->activateWindow();
    // QApplication::focusWidget() is null while no window of the program is active, so the focus
    // checks below need the window to be active first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(e.get()));
    QTest::keyClicks(e->nameField(), QStringLiteral("Work"));
    e->setSmartList(true);
    // Gives null when the row's editor is of another kind, so the assertion on it also proves that
    // a new rule starts as a keyword rule.
    const auto keywordField = [](SmartListOptionView *row) {
        auto *editor = qobject_cast<KeywordOptionView *>(row->kindEditor());
        return editor ? editor->keywordField() : nullptr;
    };
    const auto keywordOf = [&](SmartListOptionView *row) { return row->read().keywordFilterData.keyword; };

    // "+" clicked, and "+" from the keyboard.
    for (const bool byKeyboard : {false, true}) {
        SCOPED_TRACE(byKeyboard ? "keyboard" : "click");
        QPushButton *plus = e->plusButtons().first();
        const qsizetype before = e->ruleRows().size();
        if (byKeyboard) {
            plus->setFocus();
            QTest::keyClick(plus, Qt::Key_Space);
        } else {
            QTest::mouseClick(plus, Qt::LeftButton);
        }
        // Lets queued work run before the rows and the focus are looked at.
        QCoreApplication::processEvents();
        ASSERT_EQ(e->ruleRows().size(), before + 1);
        SmartListOptionView *added = e->ruleRows().last();
        ASSERT_TRUE(keywordField(added));
        EXPECT_EQ(QApplication::focusWidget(), keywordField(added));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("w"));
        EXPECT_EQ(keywordOf(added), QStringLiteral("w"));
        EXPECT_EQ(e->nameField()->text(), QStringLiteral("Work"));
    }

    // There are three rules now: the one from the switch and two added, each holding "w". Removing
    // the last leaves the second in its place, so the text to extend is "w" and not empty;
    // endsWith holds whether "x" follows the old text or replaces it.
    QPushButton *minus = e->minusButtons().last();
    QTest::mouseClick(minus, Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_EQ(e->ruleRows().size(), 2);
    SmartListOptionView *left = e->ruleRows().last();
    EXPECT_EQ(QApplication::focusWidget(), keywordField(left));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("x"));
    EXPECT_TRUE(keywordOf(left).endsWith(QLatin1Char('x')));
    EXPECT_EQ(e->nameField()->text(), QStringLiteral("Work"));
}

TEST_F(Editor, EmojiChoiceSetsTheIconAndClearingEmptiesIt)
{
    auto e = open();
    e->openEmojiPicker();
    EmojiPickerView *picker = e->emojiPicker();
    ASSERT_TRUE(picker);
    // It opens ready to search.
    EXPECT_EQ(QApplication::focusWidget(), picker->searchBar()->field());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("dog"));
    EXPECT_EQ(picker->searchBar()->field()->text(), QStringLiteral("dog"));
    picker->searchBar()->field()->clear();
    // The icon must stay null here, unlike after the clearing at the end of the test, which stores
    // an empty text.
    picker->clearSelection(); // nothing chosen yet: nothing changes
    EXPECT_TRUE(list()->icon().isNull());
    ASSERT_TRUE(qvtest::waitUntil([&] { return EmojiManager::shared().isLoaded(); }));
    picker->chooseCatalogueCell(0);
    const QString first = EmojiManager::shared().emojis().first().emoji;
    EXPECT_EQ(list()->icon(), first);
    EXPECT_EQ(preview(*e)->icon(), first);
    // This changes the icon behind the picker's back: its selection is still the first emoji.
    // Choosing that emoji again is therefore no change to the picker, and the symbol stays.
    e->setIconText(QStringLiteral("star.fill")); // a symbol instead
    EXPECT_TRUE(ListIconView::isSymbol(list()->icon()));
    picker->chooseCatalogueCell(0); // the same emoji again: the watched value did not change
    EXPECT_EQ(list()->icon(), QStringLiteral("star.fill"));
    picker->clearSelection();
    EXPECT_EQ(list()->icon(), QString(QLatin1String("")));
    // A null QString and an empty one compare equal, so the line above cannot tell them apart. An
    // icon that was cleared is empty but not null, one that was never set is null.
    EXPECT_FALSE(list()->icon().isNull());
}

TEST_F(Editor, EverySymbolInTheIconMenuIsNamed)
{
    auto e = open();
    auto *button = e->findChild<QToolButton *>(QStringLiteral("symbolsButton"));
    ASSERT_TRUE(button && button->menu());
    const QList<QAction *> actions = button->menu()->actions();
    ASSERT_FALSE(actions.isEmpty());
    QStringList names;
    for (QAction *a : actions) {
        EXPECT_FALSE(a->text().trimmed().isEmpty());
        EXPECT_FALSE(a->text().startsWith(QLatin1String("list_symbol_"))) << a->text().toStdString(); // a key without its text
        names << a->text();
    }
    // removeDuplicates() returns how many entries it took out, so 0 means that no two symbols
    // share a name.
    EXPECT_EQ(names.removeDuplicates(), 0);
    actions.first()->trigger();
    EXPECT_EQ(list()->icon(), QStringLiteral("star.fill"));
}

TEST_F(Editor, DoneSavesRegistersTheKeysAndReports)
{
    auto e = open();
    // Both spies are in place before the first keystroke: the four letters typed must cause no
    // save of their own, only Done does.
    QSignalSpy reasons(view(), &ManagedObjectContext::didSave);
    QSignalSpy saved(e.get(), &GroupConfigSettingsView::saved);
    QTest::keyClicks(e->nameField(), QStringLiteral("Work"));
    e->doneButton()->click();
    ASSERT_EQ(reasons.count(), 1);
    // The first argument of the first emission; the reason text tells listeners which kind of save
    // this was.
    EXPECT_EQ(reasons.first().first().value<SaveNotification>().reason, QStringLiteral("view-context-save"));
    EXPECT_EQ(saved.count(), 1);
    EXPECT_EQ(registrations, 1);
    EXPECT_FALSE(e->isVisible());
    EXPECT_FALSE(view()->hasChanges());
}

TEST_F(Editor, EveryListHasItsOwnHotKeyNamesBeforeARecorderExists)
{
    // Opening the editor has to fill in a missing identifier. With an empty one, all such lists
    // would share the bare name "shortcuts_list_" and so one hot key.
    list()->setPersistentId(QString());
    auto e = open();
    const QString id = list()->persistentId();
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(e->shortcutRecorder()->name().name(), QStringLiteral("shortcuts_list_") + id);
    EXPECT_EQ(e->pinShortcutRecorder()->name().name(), QStringLiteral("shortcuts_for_pin_list_") + id);

    // Recording stores the key under the name and has the registry grab it at once.
    ShortcutRecorder *r = e->shortcutRecorder();
    // Reads the defaults anew on each call, so the checks see what was really stored and not what
    // the recorder displays.
    const auto stored = [&] { return HotKeyNames::listShortcutName(id).shortcut(UserDefaults::standard()); };
    r->startRecording();
    QTest::keyClick(r, Qt::Key_K); // a plain letter would steal the key everywhere
    EXPECT_TRUE(r->isRecording());
    EXPECT_FALSE(stored());
    // The same letter with modifiers is accepted and ends the recording, which the refused plain
    // letter did not.
    QTest::keyClick(r, Qt::Key_K, Qt::MetaModifier | Qt::AltModifier);
    EXPECT_EQ(registrations, 1);
    ASSERT_TRUE(stored());
    EXPECT_EQ(stored()->key, int(Qt::Key_K));
    EXPECT_FALSE(r->isRecording());
    r->startRecording();
    QTest::keyClick(r, Qt::Key_Escape); // gives up, keeps the key
    EXPECT_FALSE(r->isRecording());
    EXPECT_TRUE(stored());
    r->startRecording();
    QTest::keyClick(r, Qt::Key_Backspace); // removes it
    EXPECT_FALSE(stored());
    // One registration for the recorded key and one for its removal; Escape in between changed
    // nothing and so caused none.
    EXPECT_EQ(registrations, 2);

    // A key one of the program's own hot keys has is refused, not shared.
    const Shortcut popup = *HotKeyNames::popup().shortcut(UserDefaults::standard());
    r->startRecording();
    // Uses the popup's current combination instead of a fixed one. The refusal must show as a note
    // in the recorder, with nothing stored and no further registration.
    QTest::keyClick(r, Qt::Key(popup.key), popup.modifiers);
    EXPECT_FALSE(stored());
    EXPECT_FALSE(r->note().isEmpty());
    EXPECT_EQ(registrations, 2);
}

TEST_F(Editor, DeleteRemovesThisVeryListItsRulesAndItsHotKeys)
{
    // Another list without an identifier must survive (ids are not compared).
    GroupItem *other = addList(QStringLiteral("other"));
    other->setPersistentId(QString());
    list()->setName(QStringLiteral("doomed"));
    addRule(list(), SmartListOption());
    save();
    auto e = open();
    // Taken now, because the list is gone by the time its hot key names are checked.
    const QString id = list()->persistentId();
    e->shortcutRecorder()->startRecording();
    // A function key is accepted without modifiers, unlike a plain letter.
    QTest::keyClick(e->shortcutRecorder(), Qt::Key_F8);
    QSignalSpy deleted(e.get(), &GroupConfigSettingsView::deleted);
    e->deleteButton()->click();
    EXPECT_EQ(deleted.count(), 1);
    EXPECT_FALSE(list());
    // The one left is the other list; the rule of the deleted list must go with it.
    EXPECT_EQ(storedCount(EntityKind::GroupItem), 1);
    EXPECT_EQ(storedCount(EntityKind::SmartListOptionItem), 0);
    // Both halves matter: the key has to be released where it was registered, and its stored
    // shortcut removed, or it could be picked up again later.
    EXPECT_TRUE(disabled.contains(QStringLiteral("shortcuts_list_") + id));
    EXPECT_FALSE(HotKeyNames::listShortcutName(id).shortcut(UserDefaults::standard()));
}

TEST_F(Editor, NewListIsStoredOnlyOnDone)
{
    {
        auto e = openNew();
        ASSERT_TRUE(e->list());
        EXPECT_NE(e->context(), view());
        e->shortcutRecorder()->startRecording();
        QTest::keyClick(e->shortcutRecorder(), Qt::Key_F9);
        const QString id = e->list()->persistentId();
        e->reject(); // closed without Done
        // Recording stored F9 at once, before the list itself was in the store. Closing without
        // Done must take it back, or a key would remain for a list that never came to exist.
        EXPECT_FALSE(HotKeyNames::listShortcutName(id).shortcut(UserDefaults::standard()));
    }
    EXPECT_FALSE(view()->hasChanges());
    EXPECT_EQ(storedCount(EntityKind::GroupItem), 1);

    auto e = openNew();
    QTest::keyClicks(e->nameField(), QStringLiteral("From a link"));
    // The switch also adds the first rule, which is the single rule counted in the store after
    // Done.
    e->smartSwitch()->click();
    e->doneButton()->click();
    EXPECT_EQ(storedCount(EntityKind::GroupItem), 2);
    EXPECT_EQ(storedCount(EntityKind::SmartListOptionItem), 1);
    QCoreApplication::processEvents(); // the view context merges the save
    GroupItem *stored = view()->existing<GroupItem>(e->listId());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name(), QStringLiteral("From a link"));
    EXPECT_TRUE(stored->isSmartList());
    EXPECT_EQ(stored->smartListOptions().size(), 1);
}

// Saves of the view context (a copy arriving, anything else the program stores) while a
// new list's editor is open never store the list, its rules or what was typed into it.
TEST_F(Editor, NewListRidesAlongWithNoOtherSave)
{
    auto e = openNew();
    QTest::keyClicks(e->nameField(), QStringLiteral("Half done"));
    e->smartSwitch()->click();
    // Together with the one from the switch, two rules are now waiting in the editor's own
    // context; neither may show up in the counts below.
    e->addRule();
    addItem(QStringLiteral("copied meanwhile"), 1, QStringLiteral("copied meanwhile"));
    ASSERT_TRUE(store().saveViewContext(QStringLiteral("view-context-save")));
    EXPECT_EQ(storedCount(EntityKind::HistoryItem), 1);
    EXPECT_EQ(storedCount(EntityKind::GroupItem), 1);
    EXPECT_EQ(storedCount(EntityKind::SmartListOptionItem), 0);
    // Kept aside, because the editor is destroyed before the lookup that must find nothing.
    const ObjectId made = e->listId();
    e->reject();
    // Destroying the editor is part of the test: anything it wrote on its way out would show as a
    // change in the view context.
    e.reset();
    EXPECT_FALSE(view()->hasChanges());
    EXPECT_EQ(storedCount(EntityKind::GroupItem), 1);
    EXPECT_FALSE(view()->existing<GroupItem>(made));
}

TEST_F(Editor, FailedSaveOfANewListLeavesNothingBehind)
{
    auto e = openNew();
    QTest::keyClicks(e->nameField(), QStringLiteral("Refused"));
    refuseLists();
    e->doneButton()->click();
    EXPECT_FALSE(e->list());
    allowLists();
    // This needs saving to be allowed again first. Otherwise the false could come from the refusal
    // and would not show that there was nothing to save.
    EXPECT_FALSE(store().saveViewContext(QStringLiteral("later"))); // nothing left to store
    EXPECT_EQ(storedCount(EntityKind::GroupItem), 1);
}

// A smart list put together in the editor selects what the store's rule evaluation selects.
TEST_F(Editor, SmartListMadeInTheEditorFetchesWhatTheRulesSelect)
{
    // Three independent cycles: every third item reads "Invoice", every fourth has an image type,
    // and odd ones come from Kate. A higher number is also a later copy, which fixes the expected
    // order.
    for (int i = 0; i < 40; ++i) {
        const QString text = i % 3 == 0 ? QStringLiteral("Invoice %1 for March").arg(i) : QStringLiteral("notes %1").arg(i);
        addItem(QStringLiteral("item%1").arg(i), i, text, i % 4 == 0 ? QStringList{QStringLiteral("public.png")} : QStringList{},
                i % 2 ? QStringLiteral("org.kde.kate") : QStringLiteral("firefox"));
    }
    save();
    applications = {{QStringLiteral("org.kde.kate"), QStringLiteral("Kate")}, {QStringLiteral("firefox"), QStringLiteral("Firefox")}};
    activeApp = QStringLiteral("org.kde.kate");

    auto e = open();
    QTest::keyClicks(e->nameField(), QStringLiteral("Kate invoices"));
    e->smartSwitch()->click();
    e->matchPicker()->setCurrentIndex(0); // all of the rules
    // Typed in lower case while the texts say "Invoice", so the keyword has to match regardless of
    // case.
    QTest::keyClicks(qobject_cast<KeywordOptionView *>(e->ruleRows().first()->kindEditor())->keywordField(), QStringLiteral("invoice"));
    e->plusButtons().first()->click();
    SmartListOptionView *second = e->ruleRows().last();
    // The entries of the kind picker follow the FilterType values, so the enum value serves as the
    // index.
    second->kindPicker()->setCurrentIndex(int(FilterType::SourceApp)); // defaults to Kate, the last active one
    e->plusButtons().first()->click();
    SmartListOptionView *third = e->ruleRows().last();
    third->kindPicker()->setCurrentIndex(int(FilterType::MediaType));
    auto *media = qobject_cast<MediaTypeOptionView *>(third->kindEditor());
    media->includeToggle()->button()->click(); // is not ...
    // The media types are listed in a menu order of their own, so the index is looked up there;
    // the enum value could point to another type.
    media->typePicker()->setCurrentIndex(int(MediaTypeOptionView::menuOrder().indexOf(MediaType::Image)));
    e->doneButton()->click();

    GroupItem *g = list();
    ASSERT_EQ(g->smartListOptions().size(), 3);
    const QList<HistoryItem *> fetched = Lists(store()).fetchItems(*g);
    QStringList expected;
    // Leaves 39, 33, 27, 21, 15, 9 and 3, newest first. Item 39, for one, is divisible by 3, odd,
    // and gives 3 modulo 4, so it passes all three rules.
    for (int i = 39; i >= 0; --i)
        if (i % 3 == 0 && i % 2 == 1 && i % 4 != 0)
            expected << QStringLiteral("item%1").arg(i);
    EXPECT_EQ(qvtest::labels(fetched), expected);
    // The store's own evaluation, item by item, agrees.
    FetchRequest all(EntityKind::HistoryItem);
    // Newest first, as in fetchItems, so that both results can be compared as ordered lists.
    all.sortDescriptors = {{QStringLiteral("lastCopiedAt"), false}};
    QStringList matched;
    for (HistoryItem *item : view()->fetch<HistoryItem>(all))
        if (Lists::matches(*g, *item))
            matched << item->persistentId();
    EXPECT_EQ(matched, expected);
}

TEST_F(Editor, RenderOfASmartListWithRules)
{
    applications = {{QStringLiteral("org.kde.kate"), QStringLiteral("Kate")}};
    activeApp = QStringLiteral("org.kde.kate");
    list()->setName(QStringLiteral("Work notes"));
    list()->setIcon(QStringLiteral("📎"));
    list()->setIconBgColor(QStringLiteral("orange"));
    auto e = open();
    e->setSmartList(true);
    QTest::keyClicks(qobject_cast<KeywordOptionView *>(e->ruleRows().first()->kindEditor())->keywordField(), QStringLiteral("invoice"));
    // The switch has already made the keyword rule; these three bring the number of rows to four,
    // one for each kind of editor used here.
    for (FilterType t : {FilterType::MediaType, FilterType::TextLength, FilterType::SourceApp}) {
        e->addRule();
        e->ruleRows().last()->kindPicker()->setCurrentIndex(int(t));
    }
    e->shortcutRecorder()->startRecording();
    QTest::keyClick(e->shortcutRecorder(), Qt::Key_L, Qt::MetaModifier | Qt::ShiftModifier);
    // Only the height is set; the width stays the one the editor chose for a smart list.
    e->resize(e->width(), 520);
    QCoreApplication::processEvents();
    qvtest::saveRender(*e, QStringLiteral("list_editor"));
    EXPECT_EQ(e->ruleRows().size(), 4);
}

TEST_F(Editor, ShortcutsPageRowsHaveTheirOwnRecordersPerList)
{
    addList(QStringLiteral("Favorites"), false, QStringLiteral("favorite"));
    GroupItem *unnamed = addList(QStringLiteral("No id"));
    unnamed->setPersistentId(QString());
    save();
    QWidget page;
    const QList<ListShortcutRow> rows = makeListShortcutRecorders(&page, env);
    // The fixture's own list, Favorites and the one whose identifier was emptied.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.first().title, Lists::displayTitle(*view()->existing<GroupItem>(rows.first().list)));
    QSet<QString> names;
    for (const ListShortcutRow &r : rows) {
        // The bare prefix is what a list without an identifier would get, so the rows must have
        // been given one before their recorders were made.
        EXPECT_NE(r.quickMenu->name().name(), QStringLiteral("shortcuts_list_"));
        EXPECT_EQ(r.quickMenu->parent(), &page);
        names << r.quickMenu->name().name() << r.pinnedWindow->name().name();
    }
    // Three lists with two recorders each. The set folds equal names together, so two recorders
    // sharing a name would bring the count below 6.
    EXPECT_EQ(names.size(), 6);
    EXPECT_FALSE(view()->hasChanges()); // the identifier given was stored
    rows.last().pinnedWindow->startRecording();
    QTest::keyClick(rows.last().pinnedWindow, Qt::Key_P, Qt::MetaModifier);
    EXPECT_EQ(registrations, 1);
}
