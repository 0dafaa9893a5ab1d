/*
 * Checks the quick menu's context menu from two sides. The first tests build the menu with actions
 * that write their names to a log, so rows, keys, submenus and enabled states are checked without
 * a store. The later ones run the standard actions over a real store and a Clipboard wired to
 * recording doubles, and read the effects from the pasteboard writes, the posted keys, the stored
 * objects and a list of hook calls. Work that finishes later is awaited with waitUntil, and a
 * HeldContentPool scope shows what must not have happened yet.
 */
#include "capture/HeldContentPool.h"
#include "history/PasteboardType.h"
#include "quickmenu/QuickMenuContextMenu.h"

#include "capture/Clipboard.h"
#include "capture/HistoryBridge.h"
#include "capture/OutputFormatterUtils.h"
#include "doubles/FakeFrontmostAppTracker.h"
#include "doubles/RecordingKeyEventPoster.h"
#include "doubles/RecordingPasteboard.h"
#include "foundation/Localization.h"
#include "history/History.h"
#include "history/HistoryItems.h"
#include "history/ItemContents.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/ManagedObjectContext.h"
#include "store/ManagerFixture.h"

#include "store/ObjectRef.h"
#include "testmain/Contrast.h"
#include "viewkit/MenuRowAction.h"
#include "viewkit/BoldedText.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace qv;
using Item = QuickMenuContextItems;
using qvtest::waitUntil;

namespace {

// The entries of a menu: raw values, 0 for a separator.
QList<int> entries(const QMenu &menu)
{
    // Zero is free to mark a separator because no entry has that raw value. The dividers' own
    // values (199, 210, 399) therefore do not show up in the result.
    QList<int> out;
    for (QAction *a : menu.actions())
        out << (a->isSeparator() ? 0 : a->data().toInt());
    return out;
}

// Looks a row up by the raw value in its data. Separators are skipped, so a divider gives nullptr,
// as does an entry the tab leaves out; callers use the result directly and so ask for entries
// their tab shows.
QAction *entry(const QMenu &menu, Item item)
{
    for (QAction *a : menu.actions())
        if (!a->isSeparator() && a->data().toInt() == int(item))
            return a;
    return nullptr;
}

// Every action records its name when it runs.
QuickMenuContextMenu::Actions recording(QStringList &log)
{
    // The lambdas keep a reference to the log, so the log has to outlive the menu built from these
    // actions; the tests declare it first.
    QuickMenuContextMenu::Actions a;
    auto rec = [&log](const char *name) { return [&log, name] { log << QString::fromLatin1(name); }; };
    a.paste = rec("paste");
    a.pasteAsPlain = rec("pasteAsPlain");
    a.pasteAs = [&log](Formatter f) { log << QStringLiteral("pasteAs:") + Formatters::rawValue(f); };
    a.copyOnly = rec("copyOnly");
    a.splitToMultilines = rec("split");
    a.share = rec("share");
    a.alias = rec("alias");
    a.edit = rec("edit");
    a.deleteItem = rec("delete");
    a.removeFromLists = rec("removeFromLists");
    // Being asked is logged as well, which lets a test see when the submenu fetches its lists. The
    // UUIDs are new on each call, but the row ids 3 and 4 are fixed, and those are what addToList
    // logs.
    a.lists = [&log] {
        log << QStringLiteral("lists asked");
        return QList<QuickMenuContextMenu::ListChoice>{
            {ObjectId(QUuid::createUuid(), EntityKind::GroupItem, 3), QStringLiteral("R&D")},
            {ObjectId(QUuid::createUuid(), EntityKind::GroupItem, 4), QStringLiteral("Work")}};
    };
    a.addToList = [&log](const ObjectId &id) { log << QStringLiteral("add:") + QString::number(id.rowId()); };
    a.addNewList = rec("newList");
    return a;
}

// The event goes straight to the menu and is handled before sendEvent returns, so neither window
// focus nor an event loop is needed and the log can be checked on the next line.
void press(QMenu &menu, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent e(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(&menu, &e);
}

} // namespace

TEST(QuickMenuContextMenu, EntriesRawValuesTitlesAndKeys)
{
    struct Row {
        Item item;
        int raw;
        const char *key;
        QKeySequence keys;
    };
    // The rows follow the order of allCases, which is the menu's order and not that of the
    // numbers: addToLists (221) comes after preview (301). An empty key sequence means the entry
    // has no shortcut.
    const Row rows[] = {
        {Item::paste, 100, "pin_context_paste", QKeySequence(Qt::Key_Return)},
        {Item::pasteAsPlain, 101, "pin_context_paste_as_plain", QKeySequence(Qt::SHIFT | Qt::Key_Return)},
        {Item::pasteAs, 102, "pin_context_paste_as", {}},
        {Item::divider1, 199, "", {}},
        {Item::copyOnly, 200, "pin_context_copy_to_clipboard", QKeySequence(Qt::CTRL | Qt::Key_C)},
        {Item::splitToMultilines, 201, "pin_context_split_to_multilines", {}},
        {Item::shares, 202, "pin_context_share", {}},
        {Item::divider2, 210, "", {}},
        {Item::alias, 220, "pin_context_alias", QKeySequence(Qt::CTRL | Qt::Key_A)},
        {Item::edit, 300, "pin_context_edit", QKeySequence(Qt::CTRL | Qt::Key_E)},
        {Item::preview, 301, "pin_context_preview", QKeySequence(Qt::Key_Space)},
        {Item::addToLists, 221, "pin_context_add_to_lists", {}},
        {Item::divider3, 399, "", {}},
        {Item::deleteItem, 400, "pin_context_delete", QKeySequence(Qt::CTRL | Qt::Key_D)},
        {Item::removeFromLists, 401, "pin_context_remove_from_lists", {}},
    };
    // The loop below indexes both tables with one counter, so unequal lengths must stop the test
    // here. A new entry without a row fails at this point.
    ASSERT_EQ(std::size(rows), QuickMenuContextMenu::allCases.size());
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row &r = rows[i];
        EXPECT_EQ(QuickMenuContextMenu::allCases[i], r.item);
        EXPECT_EQ(QuickMenuContextMenu::rawValue(r.item), r.raw);
        EXPECT_EQ(QuickMenuContextMenu::fromRawValue(r.raw), r.item);
        EXPECT_EQ(QuickMenuContextMenu::titleKey(r.item), QLatin1String(r.key));
        EXPECT_EQ(QuickMenuContextMenu::keyEquivalent(r.item), r.keys) << r.raw;
        // Dividers have no title key. For the others, a text equal to its key counts as a missing
        // translation.
        if (*r.key) {
            EXPECT_NE(Localization::localized(QLatin1String(r.key)), QLatin1String(r.key)) << r.key;
        }
    }
    // Numbers that belong to no entry give an empty optional, even 222, which directly follows a
    // valid 221.
    EXPECT_FALSE(QuickMenuContextMenu::fromRawValue(0));
    EXPECT_FALSE(QuickMenuContextMenu::fromRawValue(222));
}

TEST(QuickMenuContextMenu, WhatIsShownDependsOnTheCurrentTab)
{
    // Separators appear as 0. Preview (301) is missing because no tab here shows it, although it
    // has a title and a key. A tab that allows removal adds 401 at the very end.
    const QList<int> common{100, 101, 102, 0, 200, 201, 202, 0, 220, 300, 221, 0, 400};
    struct Case {
        const char *tab;
        QuickMenuContextMenu::CurrentTab current;
        bool removable;
    };
    // Removal depends on both fields: "favorite" with the smart flag off gets the entry, while
    // "image" with the flag on does not, and "all" does not even though its flag is off.
    const Case cases[] = {
        {"all", {QStringLiteral("all"), false}, false},
        {"a smart list", {QString(), true}, false},
        {"a smart preset", {QStringLiteral("image"), true}, false},
        {"favourites", {QStringLiteral("favorite"), false}, true},
        {"a manual list", {QString(), false}, true},
    };
    for (const Case &c : cases) {
        QStringList log;
        const auto menu = QuickMenuContextMenu::build(c.current, recording(log));
        EXPECT_EQ(entries(*menu), c.removable ? common + QList<int>{401} : common) << c.tab;
        EXPECT_FALSE(QuickMenuContextMenu::isShown(Item::preview, c.current));
    }
}

TEST(QuickMenuContextMenu, EntriesCallTheirActionsAndThoseWithoutOneAreDisabled)
{
    QStringList log;
    auto menu = QuickMenuContextMenu::build({QStringLiteral("favorite"), false}, recording(log));
    // The two entries left out here, pasteAs and addToLists, open submenus and are tested through
    // those.
    for (Item i : {Item::paste, Item::pasteAsPlain, Item::copyOnly, Item::splitToMultilines, Item::shares, Item::alias,
                   Item::edit, Item::deleteItem, Item::removeFromLists})
        entry(*menu, i)->trigger();
    EXPECT_EQ(log, (QStringList{"paste", "pasteAsPlain", "copyOnly", "split", "share", "alias", "edit", "delete",
                                "removeFromLists"}));

    // The formats: seven, neither plain text nor the item as it is.
    QMenu *formats = entry(*menu, Item::pasteAs)->menu();
    // An entry without a submenu would give a null pointer, which the loop below would
    // dereference.
    ASSERT_TRUE(formats);
    QStringList names;
    for (QAction *a : formats->actions())
        names << a->data().toString();
    EXPECT_EQ(names, (QStringList{"sentenceCase", "titleCase", "capitalizeWords", "upperCase", "lowerCase",
                                  "stripAllWhiteSpaces", "removeExtraSpaces"}));
    // Index 3 is upperCase in the order just checked, so this shows that a row passes on its own
    // format and not merely that some format was pasted.
    formats->actions().at(3)->trigger();
    EXPECT_EQ(log.last(), QStringLiteral("pasteAs:upperCase"));

    // An action left unset is an empty function. Its row stays in the menu but is disabled, and
    // for pasteAs this reaches the rows inside the submenu.
    QuickMenuContextMenu::Actions some;
    some.paste = [] {};
    const auto partial = QuickMenuContextMenu::build({QStringLiteral("favorite"), false}, some);
    EXPECT_TRUE(entry(*partial, Item::paste)->isEnabled());
    EXPECT_FALSE(entry(*partial, Item::deleteItem)->isEnabled());
    EXPECT_FALSE(entry(*partial, Item::pasteAs)->menu()->actions().first()->isEnabled());
}

TEST(QuickMenuContextMenu, TheListsSubmenuIsBuiltEachTimeItOpens)
{
    QStringList log;
    auto menu = QuickMenuContextMenu::build({QStringLiteral("all"), false}, recording(log));
    QMenu *lists = entry(*menu, Item::addToLists)->menu();
    ASSERT_TRUE(lists);
    // Clearing first makes sure that the request seen below comes from opening the submenu and not
    // from building the menu.
    log.clear();
    // Emitting the signal fills the submenu as opening it would, without showing a window.
    emit lists->aboutToShow();
    EXPECT_EQ(log, QStringList{"lists asked"});
    const QList<QAction *> actions = lists->actions();
    // Two lists, a separator and the entry for a new list.
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("R&&D")); // a list's name is no mnemonic
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[3]->text(), Localization::localized(QStringLiteral("pin_context_add_new_lists")));
    actions[1]->trigger();
    actions[3]->trigger();
    // The first log line is the request for the lists. Row 1 is "Work", whose row id 4 shows that
    // the id of the chosen list was passed on.
    EXPECT_EQ(log.mid(1), (QStringList{"add:4", "newList"}));
}

TEST(QuickMenuContextMenu, KeyEquivalentsChooseWhileTheMenuIsOpen)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        const char *expected; // nullptr: nothing chosen
    };
    // These run on the "all" tab with no row highlighted, so Return falls to paste. The keypad's
    // Enter arrives with its own modifier and must still count as a plain Return.
    const Case cases[] = {
        {Qt::Key_Return, Qt::NoModifier, "paste"},
        {Qt::Key_Enter, Qt::KeypadModifier, "paste"},
        {Qt::Key_Return, Qt::ShiftModifier, "pasteAsPlain"},
        {Qt::Key_C, Qt::ControlModifier, "copyOnly"},
        {Qt::Key_A, Qt::ControlModifier, "alias"},
        {Qt::Key_E, Qt::ControlModifier, "edit"},
        {Qt::Key_D, Qt::ControlModifier, "delete"},
        {Qt::Key_Space, Qt::NoModifier, nullptr}, // the hidden preview entry
        {Qt::Key_X, Qt::ControlModifier, nullptr},
    };
    for (const Case &c : cases) {
        QStringList log;
        auto menu = QuickMenuContextMenu::build({QStringLiteral("all"), false}, recording(log));
        // Unlike exec, popup returns at once, so the test can go on to send keys to the open menu.
        menu->popup(QPoint(10, 10));
        press(*menu, c.key, c.mods);
        if (c.expected) {
            EXPECT_EQ(log, QStringList{QString::fromLatin1(c.expected)}) << c.key;
            // A key handled by the menu itself must also close it, as a click on the row would.
            EXPECT_FALSE(menu->isVisible());
        } else {
            EXPECT_TRUE(log.isEmpty()) << c.key;
        }
        menu->close();
    }
    // Return chooses the highlighted entry when there is one.
    QStringList log;
    auto menu = QuickMenuContextMenu::build({QStringLiteral("all"), false}, recording(log));
    menu->popup(QPoint(10, 10));
    // With a row highlighted, Return belongs to that row, so edit runs although Return is also the
    // shortcut of paste.
    menu->setActiveAction(entry(*menu, Item::edit));
    press(*menu, Qt::Key_Return);
    EXPECT_EQ(log, QStringList{"edit"});
}

// A format's title may mark a part with double asterisks: its row in the formats
// submenu shows the title without the markers and the marked part in bold, and a click
// or Return on the row pastes in that format like any entry.
TEST(QuickMenuContextMenu, AMarkedFormatTitleShowsItsPartInBold)
{
    QTemporaryDir tables;
    {
        // The inner block ends the file's life before the table is read: the destructor closes it
        // and so flushes the text to disk.
        QFile en(tables.filePath(QStringLiteral("en.json")));
        ASSERT_TRUE(en.open(QIODevice::WriteOnly));
        en.write(R"({"make_upper_case": "Make **UPPER** case", "make_lower_case": "Make lower case"})");
    }
    // The table root and the preferred languages are shared by the whole process, so the old root
    // is kept here and both are set again at the end for the tests that follow.
    const QString previous = Localization::tableRoot();
    Localization::setTableRoot(tables.path());
    Localization::setPreferredLanguages({QStringLiteral("en")});
    QStringList log;
    auto menu = QuickMenuContextMenu::build({QStringLiteral("favorite"), false}, recording(log));
    QMenu *formats = entry(*menu, Item::pasteAs)->menu();
    ASSERT_TRUE(formats);
    // The submenu has to be on screen, since the rows' labels are checked for being visible.
    formats->popup(QPoint(220, 60));
    QApplication::processEvents();

    // Positions count characters of the shown text, without the asterisks: "Make " takes 0 to 4,
    // so UPPER starts at 5 and is 5 long. A start of -1 means that nothing is bold.
    const struct {
        int row;
        const char *shown;
        qsizetype boldAt;
        qsizetype boldLength;
    } rows[] = {{3, "Make UPPER case", 5, 5}, {4, "Make lower case", -1, 0}};
    for (const auto &r : rows) {
        auto *action = qobject_cast<MenuRowAction *>(formats->actions().at(r.row));
        ASSERT_TRUE(action) << r.shown;
        EXPECT_EQ(action->text(), QString::fromUtf8(r.shown));
        // The test goes on to take the first row widget, so there must be exactly one.
        ASSERT_EQ(action->rows().size(), 1);
        const auto *label = action->rows().first()->findChild<BoldedText *>();
        ASSERT_TRUE(label);
        EXPECT_TRUE(label->isVisible());
        EXPECT_EQ(label->info(), QString::fromUtf8(r.shown));
        EXPECT_EQ(label->emphasis() ? label->emphasis()->first : -1, r.boldAt) << r.shown;
        if (label->emphasis()) {
            EXPECT_EQ(label->emphasis()->second, r.boldLength);
        }
    }
    formats->grab().save(qvtest::outputDir() + QStringLiteral("/context-menu-paste-as-marked.png"));

    // The click goes to the row's widget and not to the menu, so the widget has to run the action
    // and close the menu itself.
    QWidget *upper = static_cast<MenuRowAction *>(formats->actions().at(3))->rows().first();
    QTest::mouseClick(upper, Qt::LeftButton, {}, upper->rect().center());
    EXPECT_EQ(log.last(), QStringLiteral("pasteAs:upperCase"));
    EXPECT_FALSE(formats->isVisible()) << "the menu stayed open after the click";

    // The click closed the submenu, so it is opened again to test the keyboard path on the other
    // row, the one without a marked part.
    formats->popup(QPoint(220, 60));
    QApplication::processEvents();
    formats->setActiveAction(formats->actions().at(4));
    QTest::keyClick(formats, Qt::Key_Return);
    EXPECT_EQ(log.last(), QStringLiteral("pasteAs:lowerCase"));

    Localization::setTableRoot(previous);
    Localization::setPreferredLanguages(QLocale::system().uiLanguages());
}

TEST(QuickMenuContextMenu, RendersTheMenuAndItsSubmenus)
{
    QStringList log;
    auto menu = QuickMenuContextMenu::build({QStringLiteral("favorite"), false}, recording(log));
    menu->popup(QPoint(20, 20));
    QApplication::processEvents();
    // The pictures are written for a person to look at; no check compares them.
    menu->grab().save(qvtest::outputDir() + QStringLiteral("/context-menu.png"));
    QMenu *formats = entry(*menu, Item::pasteAs)->menu();
    formats->popup(QPoint(220, 60));
    QApplication::processEvents();
    formats->grab().save(qvtest::outputDir() + QStringLiteral("/context-menu-paste-as.png"));
    formats->close();
    QMenu *lists = entry(*menu, Item::addToLists)->menu();
    // Opening the submenu is also what fills it, so the picture shows the two logged lists.
    lists->popup(QPoint(220, 200));
    QApplication::processEvents();
    lists->grab().save(qvtest::outputDir() + QStringLiteral("/context-menu-lists.png"));
    lists->close();
    // A rough check that the rows were laid out: on this tab the menu has eleven entries and three
    // separators, which together must be taller than 13 lines of text.
    EXPECT_GT(menu->height(), 13 * menu->fontMetrics().height());
    menu->close();
}

// --- the quick menu's own actions, over a real store and the clipboard writer ---

namespace {

// Members are destroyed in reverse order, so the clipboard goes before the bridge, the bridge
// before the history, and all three before the store and the doubles they were built on. Keep the
// declarations in this order.
struct StandardActionsTest : ::testing::Test {
    StandardActionsTest()
    {
        historyStore = std::make_unique<History>(*store.manager);
        bridge = std::make_unique<HistoryBridge>(*historyStore);
        clipboard = std::make_unique<Clipboard>(Clipboard::Services{pasteboard, apps, *bridge, &keys});
        apps.activate(QStringLiteral("org.kde.kate"));
    }
    // The services are set on the class and would outlast this fixture. The destructor's body runs
    // before the members are destroyed, so they are cleared while the store still exists.
    ~StandardActionsTest() override { History::setServices({}); }

    ManagedObjectContext &ctx() { return *store.view(); }
    // The item carries both plain text and HTML, so that a write can show whether the formatting
    // was kept. The returned pointer does not keep the item in the context: the last test relies
    // on releaseUnusedObjects dropping such an item.
    HistoryItem *textItem(const QString &text)
    {
        HistoryItem *i = HistoryItems::insertNew(ctx(), {{QStringLiteral("public.utf8-plain-text"), text.toUtf8()},
                                                         {QStringLiteral("public.html"), "<b>" + text.toUtf8() + "</b>"}},
                                                 QStringLiteral("org.example.app"));
        EXPECT_TRUE(store.manager->saveViewContext(QStringLiteral("test")));
        return i;
    }
    // With the defaults this is an ordinary manual list; the other arguments make the preset,
    // smart and deleted kinds that the list test tells apart.
    GroupItem *list(const QString &name, const QString &presetId = {}, bool smart = false, bool softDeleted = false)
    {
        auto *g = ctx().insert<GroupItem>();
        g->setName(name);
        g->setPresetId(presetId);
        g->setIsSmartList(smart);
        g->setSoftDeleted(softDeleted);
        g->setPersistentId(QUuid::createUuid().toString(QUuid::WithoutBraces));
        EXPECT_TRUE(store.manager->saveViewContext(QStringLiteral("test")));
        return g;
    }
    // The hooks write down what they were asked and do nothing else, so a "deleted" item is still
    // in the store afterwards. The actions get the item's id and not its pointer. They refer to
    // this fixture and must not outlive it.
    QuickMenuContextMenu::Actions actionsFor(HistoryItem *item, std::optional<ObjectId> tab = std::nullopt)
    {
        QuickMenuContextMenu::Hooks h;
        h.close = [this] { hooks << QStringLiteral("close"); };
        h.reload = [this] { hooks << QStringLiteral("reload"); };
        h.setAliasId = [this](const QString &id) { hooks << QStringLiteral("alias:") + id; };
        h.setEditingId = [this](const QString &id) { hooks << QStringLiteral("edit:") + id; };
        h.deleteItem = [this](const ObjectId &id) { hooks << QStringLiteral("delete:") + QString::number(id.rowId()); };
        h.currentTab = tab;
        return QuickMenuContextMenu::standardActions({clipboard.get(), store.manager.get()}, item->objectId(), h);
    }
    // The plain text of the last write, and whether it carried more than text.
    QString lastText() const
    {
        // Needs at least one write, as last() may not be called on an empty list. A write without
        // plain text and one whose plain text has no data both give an empty string.
        for (const PasteboardContent &c : pasteboard.writes().last())
            if (c.type == QLatin1String("public.utf8-plain-text"))
                return QString::fromUtf8(c.data.value_or(QByteArray()));
        return {};
    }
    bool lastHasHtml() const
    {
        for (const PasteboardContent &c : pasteboard.writes().last())
            if (c.type == QLatin1String("public.html"))
                return true;
        return false;
    }
    // The key may be posted some time after the write, hence the wait. Keys from an earlier paste
    // would satisfy it at once, so tests clear them in between; expecting false takes the full
    // wait.
    bool pasted() { return waitUntil([this] { return !keys.posted().isEmpty(); }, 1000); }

    qvtest::ManagerFixture store;
    qvtest::RecordingPasteboard pasteboard;
    qvtest::FakeFrontmostAppTracker apps;
    qvtest::RecordingKeyEventPoster keys;
    std::unique_ptr<History> historyStore;
    std::unique_ptr<HistoryBridge> bridge;
    std::unique_ptr<Clipboard> clipboard;
    QStringList hooks;
};

} // namespace

TEST_F(StandardActionsTest, PastesInThreeWaysAndCopiesWithoutPasting)
{
    HistoryItem *item = textItem(QStringLiteral("Hello  World"));
    auto a = actionsFor(item);

    a.paste();
    // Checked without waiting: a short text held in memory is written before paste returns, and
    // the key press is what may come later.
    EXPECT_TRUE(lastHasHtml());
    EXPECT_TRUE(pasted());
    EXPECT_EQ(hooks, QStringList{"close"});

    keys.clear();
    a.pasteAsPlain();
    EXPECT_FALSE(lastHasHtml());
    EXPECT_EQ(lastText(), QStringLiteral("Hello  World"));
    EXPECT_TRUE(pasted());

    keys.clear();
    // The two spaces survive, so pasting in a chosen format applies that format alone.
    a.pasteAs(Formatter::upperCase);
    EXPECT_EQ(lastText(), QStringLiteral("HELLO  WORLD"));
    EXPECT_TRUE(pasted());

    // Copy only: through the formats switched on, never pasted.
    keys.clear();
    // The switch is shared beyond this test, so it is turned off again below. With it on, the two
    // spaces in the item come out as one.
    OutputFormatterUtils::setFlag(QStringLiteral("removeExtraSpaces"), true);
    QCoreApplication::processEvents();
    a.copyOnly();
    EXPECT_EQ(lastText(), QStringLiteral("Hello World"));
    EXPECT_FALSE(pasted());
    OutputFormatterUtils::setFlag(QStringLiteral("removeExtraSpaces"), false);
    // All four actions close the menu's owner, copying included, and each does so once.
    EXPECT_EQ(hooks.count(QStringLiteral("close")), 4);
}

TEST_F(StandardActionsTest, SplitAliasEditAndDelete)
{
    const ObjectRef<HistoryItem> item = textItem(QStringLiteral("one\ntwo\nthree"));
    auto a = actionsFor(item);
    // The count includes the original item. Splitting keeps it and adds one item for each line, so
    // three lines give three more.
    const qint64 before = ctx().count(FetchRequest(EntityKind::HistoryItem));
    a.splitToMultilines();
    EXPECT_EQ(ctx().count(FetchRequest(EntityKind::HistoryItem)), before + 3);
    EXPECT_TRUE(waitUntil([this] { return hooks.contains(QStringLiteral("reload")); }));

    a.alias();
    a.edit();
    a.deleteItem();
    // The first hook is the reload from splitting. That exactly these three follow also shows that
    // splitting, aliasing, editing and deleting do not ask to close.
    EXPECT_EQ(hooks.mid(1), (QStringList{QStringLiteral("alias:") + item->persistentId(),
                                          QStringLiteral("edit:") + item->persistentId(),
                                          QStringLiteral("delete:") + QString::number(item->objectId().rowId())}));
    // Without a persistentId the editors get the empty text and open nowhere.
    item->setPersistentId(QString());
    hooks.clear();
    a.edit();
    EXPECT_EQ(hooks, QStringList{"edit:"});

    // An item without text: splitting does nothing.
    HistoryItem *image = HistoryItems::insertNew(ctx(), {{QStringLiteral("public.png"), QByteArray("png")}}, std::nullopt);
    hooks.clear();
    actionsFor(image).splitToMultilines();
    // A reload might still be waiting in the event queue; running it first gives the empty list
    // its meaning.
    QCoreApplication::processEvents();
    EXPECT_TRUE(hooks.isEmpty());
}

TEST_F(StandardActionsTest, PastingALongTextNotInMemoryReadsItOnAWorkerAndPastesOnceItIsWritten)
{
    // A long text and its HTML, read from their content files (nothing of them in memory):
    // while the content files' workers are held the paste returns with nothing written and
    // no key posted, and a short item copied after it waits too; then the long one is
    // written byte for byte (its marker carrying the text's own bytes), the key posted once,
    // and the short one written after it.
    const QString text = QStringLiteral("\u7684 a long pasted line\n").repeated(20000);
    // A line is 23 bytes in UTF-8, since its first character takes three, so the text is 460,000
    // bytes but 420,000 characters. A mix-up of the two lengths would show in the comparisons
    // below.
    HistoryItem *item = textItem(text);
    // Both contents must be in their files before the copies in memory are dropped, or the paste
    // would have nothing to read. Their size must also pass the limit above which the clipboard
    // prepares a write on a worker.
    for (const QString &type : {QStringLiteral("public.utf8-plain-text"), QStringLiteral("public.html")}) {
        const std::optional<QString> path = ItemContents::localFilePath(*item, {type});
        ASSERT_TRUE(path);
        ASSERT_TRUE(waitUntil([&] { return QFileInfo(*path).size() > Clipboard::kPrepareOffThreadBytes; })); // written after the save
    }
    HistoryItem *shortItem = textItem(QStringLiteral("short"));
    // Dropping the cached data forces the paste to go to the files. The short item keeps its own,
    // so when it waits below, that is for its turn and not for its data.
    for (HistoryItemContent *c : item->contents())
        c->setCachingData(std::nullopt);
    const qsizetype writesBefore = pasteboard.writes().size();
    {
        // The workers are held until this block ends, so everything checked inside it happens
        // before any file has been read.
        qvtest::HeldContentPool held;
        actionsFor(item).paste();
        clipboard->copy(shortItem);
        QCoreApplication::processEvents();
        EXPECT_EQ(pasteboard.writes().size(), writesBefore);
        EXPECT_TRUE(keys.posted().isEmpty());
    }
    ASSERT_TRUE(waitUntil([&] { return pasteboard.writes().size() == writesBefore + 2; }));
    const QList<PasteboardContent> &longWrite = pasteboard.writes().at(writesBefore);
    // A type without data and a type that is not there give different marker texts, neither of
    // which can equal the expected bytes.
    auto bytesOf = [](const QList<PasteboardContent> &write, const QString &type) {
        for (const PasteboardContent &c : write)
            if (c.type == type)
                return c.data.value_or(QByteArray("<none>"));
        return QByteArray("<missing>");
    };
    // Wrapped in EXPECT_TRUE because EXPECT_EQ would print both long texts on a failure.
    EXPECT_TRUE(bytesOf(longWrite, QStringLiteral("public.utf8-plain-text")) == text.toUtf8());
    EXPECT_TRUE(bytesOf(longWrite, QStringLiteral("public.html")) == "<b>" + text.toUtf8() + "</b>");
    EXPECT_TRUE(bytesOf(longWrite, PasteboardType::fromQuorvella.rawValue()) == text.toUtf8());
    EXPECT_EQ(lastText(), QStringLiteral("short"));
    EXPECT_TRUE(pasted());
    // Two writes but one key: the plain copy that was queued behind the paste must not post one.
    EXPECT_EQ(keys.posted().size(), 1);
}

TEST_F(StandardActionsTest, SplittingALongTextReadsAndCutsItOnAWorker)
{
    // Lines of 1 KB, enough of them for the text to be cut on a worker, read from its
    // content file (nothing of it in memory): while the content files' workers are held the
    // action returns with no line made and the tab not reloaded; then every line is an item
    // of its own, in the order of the text (the first line newest), as the short text's
    // lines are, and the tab loads again once. (Each line costs the worker its title and
    // digest: more lines than this only slow the test down, most under the sanitizers.)
    QStringList lines;
    // The number makes each line different, so a wrong order or a lost line shows. The accented
    // letter takes two bytes in UTF-8, which is why the file's size is compared with the encoded
    // text below.
    for (int i = 0; i < 2 * Clipboard::kSplitOffThreadLines; ++i)
        lines << QStringLiteral("line %1 ").arg(i) + QString(1000, QChar(u'\u00e9'));
    // The line breaks are two characters long and the text ends in two empty lines. Neither a
    // stray carriage return nor an empty item may come of that.
    const QString text = lines.join(QStringLiteral("\r\n")) + QStringLiteral("\n\n");
    const ObjectRef<HistoryItem> item = textItem(text);
    const std::optional<QString> path = ItemContents::localFilePath(*item, {QStringLiteral("public.utf8-plain-text")});
    ASSERT_TRUE(path);
    // The exact size is awaited, because a file still being written would lose its end once the
    // copy in memory is gone.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(*path).size() == text.toUtf8().size(); })); // written after the save
    for (HistoryItemContent *c : item->contents())
        c->setCachingData(std::nullopt);
    const qint64 before = ctx().count(FetchRequest(EntityKind::HistoryItem));
    {
        qvtest::HeldContentPool held;
        actionsFor(item).splitToMultilines();
        QCoreApplication::processEvents();
        EXPECT_EQ(ctx().count(FetchRequest(EntityKind::HistoryItem)), before);
        EXPECT_FALSE(hooks.contains(QStringLiteral("reload")));
    }
    ASSERT_TRUE(waitUntil([this] { return hooks.contains(QStringLiteral("reload")); }));
    // The wait above ends with the first reload, so a reload for every line would be seen here as
    // a higher count.
    EXPECT_EQ(hooks.count(QStringLiteral("reload")), 1);
    FetchRequest newest(EntityKind::HistoryItem);
    // The first line gets the newest time, so sorting from new to old gives back the order of the
    // text. The original was copied before its lines and falls outside the limit.
    newest.sortDescriptors = {SortDescriptor{QStringLiteral("firstCopiedAt"), false}};
    newest.fetchLimit = lines.size();
    QStringList made;
    for (HistoryItem *line : ctx().fetch<HistoryItem>(newest))
        made.append(ItemContents::text(*line).value_or(QStringLiteral("<none>")));
    EXPECT_EQ(ctx().count(FetchRequest(EntityKind::HistoryItem)), before + lines.size());
    EXPECT_EQ(made, lines);
}

TEST_F(StandardActionsTest, AddsToListsAndRemovesFromTheCurrentOne)
{
    const ObjectRef<GroupItem> all = list(QStringLiteral("All"), QStringLiteral("all"));
    const ObjectRef<GroupItem> favorites = list(QStringLiteral("Favorites"), QStringLiteral("favorite"));
    const ObjectRef<GroupItem> unnamed = list(QString());
    // These two lists are not used again; they exist to be missing from the choices below.
    list(QStringLiteral("Smart"), QString(), true);
    list(QStringLiteral("Gone"), QString(), false, true);
    const ObjectRef<HistoryItem> item = textItem(QStringLiteral("x"));

    auto a = actionsFor(item, favorites->objectId());
    QStringList titles;
    for (const auto &choice : a.lists())
        titles << choice.title;
    // Sorted because the order of the choices is not what is tested here.
    titles.sort();
    // The "all" preset, the smart list and the deleted list are left out. A list without a name is
    // offered under a substitute title.
    EXPECT_EQ(titles, (QStringList{"Favorites", "Unknown"}));

    a.addToList(favorites->objectId());
    a.addToList(favorites->objectId()); // already there: nothing changes, still saved
    a.addToList(unnamed->objectId());
    EXPECT_TRUE(favorites->items().contains(item));
    EXPECT_EQ(favorites->items().size(), 1);
    // No unsaved changes remain, so the actions save on their own and the caller does not have to.
    EXPECT_FALSE(ctx().hasChanges());

    a.removeFromLists();
    // Despite its name the action takes the item out of the current tab's list alone; the unnamed
    // list keeps it.
    EXPECT_FALSE(favorites->items().contains(item));
    EXPECT_TRUE(unnamed->items().contains(item));
    EXPECT_FALSE(ctx().hasChanges());
    EXPECT_TRUE(waitUntil([this] { return hooks.contains(QStringLiteral("reload")); }));

    // Never from "all", even when asked.
    hooks.clear();
    // Put in directly, without the actions, so that there is something that could wrongly be
    // removed.
    all->addItemsObject(item);
    store.manager->saveViewContext(QStringLiteral("test"));
    actionsFor(item, all->objectId()).removeFromLists();
    QCoreApplication::processEvents();
    EXPECT_TRUE(all->items().contains(item));
    EXPECT_TRUE(hooks.isEmpty());
}

// The actions find their item again by identifier each time: built for an item the
// release pass has let go of since, each still acts on that item.
TEST_F(StandardActionsTest, ActsOnItsItemAfterTheContextLetGoOfIt)
{
    // The test keeps ids and no pointers, so that it does not itself hold the item in the context.
    const ObjectId id = textItem(QStringLiteral("kept by id"))->objectId();
    const ObjectId favorites = list(QStringLiteral("Favorites"), QStringLiteral("favorite"))->objectId();
    auto a = actionsFor(ctx().existing<HistoryItem>(id), favorites);

    // The order matters: the list must hold the item before it can be removed. Copying and pasting
    // leave the same text, so the second step also waits for a key, which copying does not post.
    const struct {
        const char *what;
        std::function<void()> act;
        std::function<bool()> done;
    } steps[] = {
        {"copy only", [&] { a.copyOnly(); }, [&] { return lastText() == QStringLiteral("kept by id"); }},
        {"paste as plain text", [&] { a.pasteAsPlain(); }, [&] { return lastText() == QStringLiteral("kept by id") && pasted(); }},
        {"add to a list", [&] { a.addToList(favorites); },
         [&] { return ctx().existing<GroupItem>(favorites)->itemIds() == QList<ObjectId>{id}; }},
        {"remove from the current list", [&] { a.removeFromLists(); },
         [&] { return ctx().existing<GroupItem>(favorites)->itemIds().isEmpty(); }},
        {"delete", [&] { a.deleteItem(); }, [&] { return hooks.contains(QStringLiteral("delete:%1").arg(id.rowId())); }},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.what);
        // Repeated before every step, since the step before has loaded the item again. The check
        // that follows proves it is gone, so the action can succeed only by finding it by its id.
        ctx().releaseUnusedObjects();
        ASSERT_EQ(ctx().registeredObject(id), nullptr) << "the actions held their item across the turn";
        s.act();
        EXPECT_TRUE(waitUntil(s.done));
    }
}
