/*
 * Tests the format menu from the inside out: first the view state, the format table and the rows
 * on their own, then the controller that shows the window. The controller cases send key events to
 * a separate text field, because the menu takes the keys of another widget while it shows. What
 * the menu decides comes back through two callbacks, which the fixture writes to one list so that
 * their order can be checked. Keys count only after the key that opened the menu has come up,
 * which open() sees to.
 */
#include "quickmenu/FormatMenuWindow.h"

#include "capture/OutputFormatterUtils.h"
#include "platform/WindowList.h"
#include "testmain/Contrast.h"
#include "testmain/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace qv;

namespace {

// Two spaces after the comma and mixed case, so that upper case, lower case and space removal each
// give a text different from the title.
const QString kTitle = QStringLiteral("hello,  world. the END");

// Keys as the keyboard delivers them to whichever widget has the focus.
struct Keyboard {
    QWidget *target;
    // sendEvent() delivers before it returns, so a test can check the effect on the next line
    // without running the event loop.
    bool press(int key, const QString &text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier, bool repeat = false)
    {
        QKeyEvent e(QEvent::KeyPress, key, mods, text, repeat);
        QApplication::sendEvent(target, &e);
        return e.isAccepted();
    }
    void release(int key, const QString &text = {}, bool repeat = false)
    {
        QKeyEvent e(QEvent::KeyRelease, key, Qt::NoModifier, text, repeat);
        QApplication::sendEvent(target, &e);
    }
    void click(int key, const QString &text = {})
    {
        press(key, text);
        release(key, text);
    }
};

struct FormatMenuTest : ::testing::Test {
    // Both callbacks write to one list, because the order matters: closed has to come before
    // selected. originMode would appear as a bare "selected:", its raw value being empty.
    FormatMenuTest()
    {
        controller.onItemSelected = [this](Formatter f) {
            events << QStringLiteral("selected:") + Formatters::rawValue(f);
        };
        controller.onMenuClosed = [this] { events << QStringLiteral("closed"); };
        field.show();
    }
    void open()
    {
        // An id has to go with the title: shown with std::nullopt the menu drops the title and has
        // nothing to preview.
        controller.show(ObjectId(QUuid::createUuid(), EntityKind::HistoryItem, 5), kTitle, QPoint(40, 60));
        // The key that opened the menu comes up first.
        keys.release(Qt::Key_4, QStringLiteral("4"));
    }

    FormatterMenu::ViewState state;
    FormatMenuWindowController controller{FormatMenuWindowController::Services{}, state};
    QLineEdit field; // stands for the popup that had the keys
    Keyboard keys{&field};
    QStringList events;
};

} // namespace

TEST(FormatterMenuViewState, ChoosesByOneBasedNumberAndKeepsTheHighlightInside)
{
    FormatterMenu::ViewState state;
    std::optional<Formatter> chosen;
    state.select(3); // nobody listens: nothing happens
    state.onItemSelected = [&](Formatter f) { chosen = f; };
    // The numbers run from 1 to 9, so 0 and 10 are the nearest ones outside; they have to be
    // ignored, not moved to the closest row.
    for (int n : {0, -1, 10}) {
        state.select(n);
        EXPECT_FALSE(chosen) << n;
    }
    state.select(9);
    EXPECT_EQ(chosen, Formatter::removeExtraSpaces);
    state.select(2);
    EXPECT_EQ(Formatters::rawValue(*chosen), QString()); // originMode: the item as it is
    state.select(1);
    EXPECT_EQ(Formatters::rawValue(*chosen), QStringLiteral("plainMode"));

    // Twelve steps over nine rows tell stopping from wrapping: a highlight that wrapped would
    // stand at 3 after going down, not at 8.
    for (int i = 0; i < 12; ++i)
        state.moveDown();
    EXPECT_EQ(state.highlightIndex(), 8);
    for (int i = 0; i < 12; ++i)
        state.moveUp();
    EXPECT_EQ(state.highlightIndex(), 0);
    EXPECT_EQ(state.formatList().size(), 9);
}

TEST(FormatterMenuViewState, FormatsRawValuesAndTitlesTable)
{
    struct Row {
        Formatter f;
        const char *raw;
        const char *key;
    };
    // In menu order: the loop pairs row i with allCases[i], so a format that moves in the menu has
    // to move here too.
    const Row rows[] = {
        {Formatter::plainMode, "plainMode", "paste_as_plain"},
        {Formatter::originMode, "", "paste_as_origin"},
        {Formatter::sentenceCase, "sentenceCase", "make_sentence_case"},
        {Formatter::titleCase, "titleCase", "make_title_case"},
        {Formatter::capitalizeWords, "capitalizeWords", "capitalize_words"},
        {Formatter::upperCase, "upperCase", "make_upper_case"},
        {Formatter::lowerCase, "lowerCase", "make_lower_case"},
        {Formatter::stripAllWhiteSpaces, "stripAllWhiteSpaces", "strip_all_whitespaces"},
        {Formatter::removeExtraSpaces, "removeExtraSpaces", "remove_extra_spaces"},
    };
    int i = 0;
    for (const Row &r : rows) {
        EXPECT_EQ(Formatters::allCases[size_t(i++)], r.f);
        EXPECT_EQ(Formatters::rawValue(r.f), QLatin1String(r.raw));
        // The empty raw value is a real one: it has to read back as originMode, not as unknown.
        EXPECT_EQ(Formatters::fromRawValue(QLatin1String(r.raw)), r.f);
        EXPECT_EQ(Formatters::titleKey(r.f), QLatin1String(r.key));
        EXPECT_NE(Formatters::title(r.f), QLatin1String(r.key)) << r.key; // every key has an English text
    }
    // Raw values are matched by exact case: "upperCase" is known, "UpperCase" is not.
    EXPECT_FALSE(Formatters::fromRawValue(QStringLiteral("UpperCase")));
}

TEST(FormatterMenu, RowsShowTitlesOrPreviewsOfTheItem)
{
    FormatterMenu::ViewState state;
    FormatterMenu menu(state);
    state.setHistoryItem(std::nullopt, kTitle); // no item: no title to preview
    state.setPreviewMode(true);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(menu.row(i)->label(), QString()) << i;

    state.setHistoryItem(ObjectId(QUuid::createUuid(), EntityKind::HistoryItem, 7), kTitle);
    EXPECT_EQ(menu.row(0)->label(), kTitle);                                      // plain text, unchanged
    EXPECT_EQ(menu.row(1)->label(), kTitle);                                      // the item as it is
    // row() counts from 0 and select() from 1: row 5 is the format that digit 6 chooses.
    EXPECT_EQ(menu.row(5)->label(), QStringLiteral("HELLO,  WORLD. THE END"));    // upper case
    EXPECT_EQ(menu.row(8)->label(), QStringLiteral("hello, world. the END"));     // extra spaces
    state.setPreviewMode(false);
    EXPECT_EQ(menu.row(5)->label(), Formatters::title(Formatter::upperCase));

    // The pointer on a row highlights it and previews that row only.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // Sent to the row directly, so the test does not depend on where the real pointer is. Row 6
    // previews although the preview mode is off.
    QApplication::sendEvent(menu.row(6), &enter);
    EXPECT_EQ(state.highlightIndex(), 6);
    EXPECT_EQ(menu.row(6)->label(), QStringLiteral("hello,  world. the end"));
    EXPECT_EQ(menu.row(5)->label(), Formatters::title(Formatter::upperCase));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(menu.row(6), &leave);
    EXPECT_EQ(state.highlightIndex(), 6); // leaving changes nothing but the preview
    EXPECT_EQ(menu.row(6)->label(), Formatters::title(Formatter::lowerCase));
    // Moving the highlight by keys previews nothing.
    state.moveDown();
    EXPECT_EQ(menu.row(7)->label(), Formatters::title(Formatter::stripAllWhiteSpaces));
}

TEST_F(FormatMenuTest, KeysChooseMoveAndPreviewWhileTheMenuShows)
{
    open();
    ASSERT_TRUE(controller.showing());
    ASSERT_TRUE(controller.observesKeyboard());
    const FormatterMenu *menu = controller.window()->menu();

    keys.click(Qt::Key_Down);
    keys.click(Qt::Key_Down);
    EXPECT_EQ(state.highlightIndex(), 2);
    keys.click(Qt::Key_Up);
    keys.click(Qt::Key_Up);
    keys.click(Qt::Key_Up);
    EXPECT_EQ(state.highlightIndex(), 0);
    // Keys without a meaning in the menu, 0 among them as it is no row's number, are swallowed:
    // they neither close the menu nor reach the field.
    keys.click(Qt::Key_Left);
    keys.click(Qt::Key_0, QStringLiteral("0"));
    keys.click(Qt::Key_A, QStringLiteral("a"));
    EXPECT_TRUE(controller.showing());
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(field.text().isEmpty()); // every key was the menu's

    // Space held: every row previews, auto-repeat included; released: titles again.
    keys.press(Qt::Key_Space, QStringLiteral(" "));
    // A release marked as auto-repeat does not end the hold, so the previews stay on until the
    // unmarked release below.
    keys.release(Qt::Key_Space, QStringLiteral(" "), true);
    keys.press(Qt::Key_Space, QStringLiteral(" "), Qt::NoModifier, true);
    EXPECT_TRUE(state.previewMode());
    EXPECT_EQ(menu->row(5)->label(), QStringLiteral("HELLO,  WORLD. THE END"));
    keys.release(Qt::Key_Space, QStringLiteral(" "));
    EXPECT_FALSE(state.previewMode());

    for (int i = 0; i < 20; ++i)
        keys.click(Qt::Key_Down);
    EXPECT_EQ(state.highlightIndex(), 8);
    keys.click(Qt::Key_Return);
    // Closed first, then the choice.
    EXPECT_EQ(events, (QStringList{QStringLiteral("closed"), QStringLiteral("selected:removeExtraSpaces")}));
    EXPECT_FALSE(controller.showing());
    EXPECT_FALSE(controller.window()->isVisible());
    // Closing puts the shared state back, the highlight from 8 to 0 and the item to none, so the
    // choice has to be taken from the highlight before that is cleared.
    EXPECT_EQ(state.highlightIndex(), 0);
    EXPECT_FALSE(state.historyItem());

    // Closed: keys reach the rest of the program untouched.
    EXPECT_FALSE(controller.observesKeyboard());
    QTest::keyClicks(&field, QStringLiteral("ok"));
    EXPECT_EQ(field.text(), QStringLiteral("ok"));
}

TEST_F(FormatMenuTest, TheKeyHeldToOpenTheMenuChoosesNothing)
{
    // Not open(), which would send the release this case holds back.
    controller.show(std::nullopt, kTitle, QPoint(40, 60));
    // The long-pressed 4 repeats and Space goes down before any key came up.
    keys.press(Qt::Key_4, QStringLiteral("4"), Qt::NoModifier, true);
    keys.press(Qt::Key_Space, QStringLiteral(" "));
    keys.release(Qt::Key_4, QStringLiteral("4"), true); // inside auto-repeat: no release
    keys.press(Qt::Key_4, QStringLiteral("4"), Qt::NoModifier, true);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_FALSE(state.previewMode());
    keys.release(Qt::Key_4, QStringLiteral("4"));
    // A digit pressed afresh chooses; keypad digits count too.
    keys.press(Qt::Key_6, QStringLiteral("6"), Qt::KeypadModifier);
    EXPECT_EQ(events, (QStringList{QStringLiteral("closed"), QStringLiteral("selected:upperCase")}));
}

TEST_F(FormatMenuTest, RepeatsAsPlainReleaseAndPressPairsChooseNothing)
{
    // Synthetic keys on X11 repeat as releases and presses the toolkit does not mark.
    auto send = [this](QEvent::Type type, int key, const QString &text, quint64 at) {
        // Built without the auto-repeat flag, so a repeat has to be told from a new key by the
        // time and order of the events.
        QKeyEvent e(type, key, Qt::NoModifier, text);
        e.setTimestamp(at);
        QApplication::sendEvent(&field, &e);
    };
    controller.show(std::nullopt, kTitle, QPoint(40, 60));
    // Fourteen pairs, 40 ms apart, the release and the press of a pair at the same time. Taking
    // the first release for the real one would let the press right after it choose number 4,
    // titleCase.
    for (quint64 at = 660; at < 1200; at += 40) {
        send(QEvent::KeyRelease, Qt::Key_4, QStringLiteral("4"), at);
        send(QEvent::KeyPress, Qt::Key_4, QStringLiteral("4"), at);
    }
    EXPECT_TRUE(events.isEmpty());
    send(QEvent::KeyRelease, Qt::Key_4, QStringLiteral("4"), 1300);
    // Released for real: the next digit chooses.
    send(QEvent::KeyPress, Qt::Key_6, QStringLiteral("6"), 1500);
    EXPECT_EQ(events, (QStringList{QStringLiteral("closed"), QStringLiteral("selected:upperCase")}));
}

TEST_F(FormatMenuTest, EscapeClosesAndReportsWithoutAChoice)
{
    open();
    keys.click(Qt::Key_Escape);
    EXPECT_EQ(events, QStringList{QStringLiteral("closed")});
    EXPECT_FALSE(controller.showing());
    // Shown again: from the first row, previews off, for the new item.
    state.setPreviewMode(true);
    // The previews were switched on just now, so showing has to switch them off itself; without an
    // id the text "next" is dropped.
    controller.show(std::nullopt, QStringLiteral("next"), QPoint(0, 0));
    EXPECT_EQ(state.highlightIndex(), 0);
    EXPECT_FALSE(state.previewMode());
    EXPECT_EQ(state.title(), QString()); // no item given
    controller.close();
    // One report from Escape and one from close(): closing by call reports too, and showing adds
    // nothing.
    EXPECT_EQ(events.size(), 2);
}

TEST_F(FormatMenuTest, ClickingARowChoosesIt)
{
    open();
    FormatterMenuItem *row = controller.window()->menu()->row(3);
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_EQ(events, (QStringList{QStringLiteral("closed"), QStringLiteral("selected:titleCase")}));
}

TEST_F(FormatMenuTest, RendersTheMenuWithTitlesAndWithPreviews)
{
    open();
    FormatMenuWindow *w = controller.window();
    keys.click(Qt::Key_Down);
    keys.click(Qt::Key_Down);
    QApplication::processEvents();
    const QImage titles = w->grab().toImage();
    titles.save(qvtest::outputDir() + QStringLiteral("/format-menu.png"));
    state.setHistoryItem(ObjectId(QUuid::createUuid(), EntityKind::HistoryItem, 1), kTitle);
    state.setPreviewMode(true);
    QApplication::processEvents();
    const QImage previews = w->grab().toImage();
    previews.save(qvtest::outputDir() + QStringLiteral("/format-menu-previews.png"));

    EXPECT_EQ(w->width(), FormatterMenu::kWidth + 2 * FormatterMenu::kPadding);
    // The highlighted third row is drawn in the highlight colour.
    const QRect third = controller.window()->menu()->row(2)->geometry();
    // Two pixels below the row's top edge the fill shows and not the label. The row's coordinates
    // serve as image pixels, which holds at a device pixel ratio of 1.
    EXPECT_EQ(titles.pixelColor(third.center().x() - 60, third.top() + 2), QColor(0x6F, 0x83, 0xFF));
    EXPECT_NE(titles, previews);
}

namespace {
// A window list that a test fills by hand, front window first, so the look-up needs no real
// desktop. An entry is a process id and a frame.
struct ListedWindows : WindowList {
    QList<Window> windows;
    QList<Window> onScreenWindows() const override { return windows; }
};
} // namespace

TEST(FormatMenuWindowController, FrontmostWindowFrameOfAProcess)
{
    ListedWindows list;
    EXPECT_FALSE(FormatMenuWindowController::frontmostWindowFrame(list, 42)); // no windows at all
    // For process 42 the first entry is 0 x 0 and passed over, the 400 x 300 one is the answer,
    // and the 10 x 10 one lies behind it.
    list.windows = {{7, QRect(0, 0, 50, 50)}, {42, QRect(10, 0, 0, 0)}, {42, QRect(100, 0, 400, 300)},
                    {42, QRect(5, 5, 10, 10)}, {0, QRect(1, 1, 1, 1)}};
    // Front to back: the first of its windows that has an area.
    EXPECT_EQ(FormatMenuWindowController::frontmostWindowFrame(list, 42), QRect(100, 0, 400, 300));
    EXPECT_FALSE(FormatMenuWindowController::frontmostWindowFrame(list, 43));
    // Process ids below 1 find nothing, even though the list has an entry with id 0 and an area.
    EXPECT_FALSE(FormatMenuWindowController::frontmostWindowFrame(list, 0));
    EXPECT_FALSE(FormatMenuWindowController::frontmostWindowFrame(list, -1));
}
