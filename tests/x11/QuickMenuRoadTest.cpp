// The quick menu as a user meets it: the real program, a text field of another program
// (Qt, then GTK), the hot key pressed with xdotool. The popup opens below the caret while
// the field's window stays active, a digit pastes into the field, Escape closes, a held
// digit never pastes by repeat, a second press switches the list, a paste meant for a
// window that is no longer active is refused, and scripts can read the highlighted item.
#include "QuickMenuRoad.h"

#include <QScopeGuard>

#include <csignal>

using namespace qvshell;
using namespace qmroad;

namespace {

void opensAtTheCaretAndPastesWithADigit(Road &road, const QString &shot)
{
    const std::optional<QRect> fieldFrame = geometryOf(road.fieldWindow);
    ASSERT_TRUE(fieldFrame);
    ASSERT_TRUE(road.openPopup());
    const QString popup = popupWindow();
    EXPECT_TRUE(tool(QStringLiteral("xprop"), {QStringLiteral("-id"), popup, QStringLiteral("WM_CLASS")}).contains("\"quorvella\""));
    // The field's window is still the active one: the popup takes keys without activation.
    EXPECT_EQ(activeWindow(), road.fieldWindow);
    // Just below the caret: over the field's window, a little right of its left edge
    // (after the "x"), its top below the text line's top.
    const std::optional<QRect> at = geometryOf(popup);
    ASSERT_TRUE(at);
    EXPECT_TRUE(road.shell.output().contains("quickmenu_open reason=showPanel total="));
    EXPECT_GT(at->left(), fieldFrame->left());
    EXPECT_LT(at->left(), fieldFrame->left() + 60);
    EXPECT_GT(at->top(), fieldFrame->top());
    EXPECT_LE(at->top(), fieldFrame->bottom() + 4);
    // Found through the caret, not through a fallback.
    EXPECT_FALSE(road.shell.output().contains("insertPoint failed")) << road.shell.output().constData() << road.shell.errors().constData();
    EXPECT_GT(at->height(), 100);
    screenshot(shot);

    // 2 chooses the second newest item, on release.
    xdotool({QStringLiteral("key"), QStringLiteral("2")});
    EXPECT_TRUE(road.popupClosed());
    EXPECT_TRUE(qvtest::waitUntil([&] { return road.fieldText() == QStringLiteral("xbeta two"); })) << road.field.output().constData();
    EXPECT_EQ(road.shell.terminate(), 0);
}

TEST(QuickMenuRoad, OpensAtTheCaretOfAQtFieldAndADigitPastesIntoIt)
{
    Road road;
    opensAtTheCaretAndPastesWithADigit(road, QStringLiteral("quickmenu-qt-field.png"));
}

TEST(QuickMenuRoad, OpensAtTheCaretOfAGtkFieldAndADigitPastesIntoIt)
{
    // GTK reports its window inactive while the hot key's grab lasts: the caret is read
    // all the same.
    Road road(QStringLiteral("qv_gtk_paste_target"));
    opensAtTheCaretAndPastesWithADigit(road, QStringLiteral("quickmenu-gtk-field.png"));
}

TEST(QuickMenuRoad, FindsTheCaretOfAGtkFieldThatHadTheFocusBeforeTheProgramStarted)
{
    // No focus event ever reaches the program: the field is found when its window is
    // seen active.
    Road road(QStringLiteral("qv_gtk_paste_target"), true);
    opensAtTheCaretAndPastesWithADigit(road, QStringLiteral("quickmenu-gtk-field-first.png"));
}

TEST(QuickMenuRoad, FindsTheCaretWhileAnotherProgramOnTheAccessibilityBusAnswersNothing)
{
    // A program that hangs (here: stopped) stays registered on the accessibility bus, and
    // every call into it waits for the bus's time-out. The caret of the field the user
    // types in is found without asking it anything, for a GTK field (whose window reads
    // inactive during the hot key's grab) and a Qt one.
    for (const char *target : {"qv_gtk_paste_target", "qv_paste_target"}) {
        SCOPED_TRACE(target);
        qvx::Helper stalled;
        ASSERT_TRUE(stalled.startAccessibleAndWaitReady(kToolDir + QStringLiteral("/qv_paste_target"), {QStringLiteral("qv stalled program")}));
        const qint64 stalledPid = stalled.process().processId();
        qv::AtspiAccessibility bus;
        ASSERT_TRUE(qvtest::waitUntil([&] { return bus.applicationForProcess(stalledPid) != nullptr; })) << "never on the bus";
        Road road(QString::fromLatin1(target));
        ASSERT_EQ(::kill(pid_t(stalledPid), SIGSTOP), 0);
        opensAtTheCaretAndPastesWithADigit(road, QStringLiteral("quickmenu-stalled-neighbour-%1.png").arg(QString::fromLatin1(target)));
        ::kill(pid_t(stalledPid), SIGCONT);
    }
}

TEST(QuickMenuRoad, EscapeClosesWithoutPastingAndAHeldDigitNeverRepeats)
{
    Road road;
    ASSERT_TRUE(road.openPopup());
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(road.popupClosed());
    qvtest::waitUntil([] { return false; }, 400);
    EXPECT_EQ(road.fieldText(), QStringLiteral("x"));

    // A digit held for long: the desktop repeats it, the popup chooses nothing.
    ASSERT_TRUE(road.openPopup());
    xdotool({QStringLiteral("keydown"), QStringLiteral("1")});
    qvtest::waitUntil([] { return false; }, 900);
    xdotool({QStringLiteral("keyup"), QStringLiteral("1")});
    qvtest::waitUntil([] { return false; }, 400);
    EXPECT_EQ(road.fieldText(), QStringLiteral("x"));
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(road.popupClosed());
    EXPECT_EQ(road.shell.terminate(), 0);
}

TEST(QuickMenuRoad, ALongPressOpensTheFormatMenuWithTheKeyboardAndAFormatPastesThroughIt)
{
    Road road;
    ASSERT_TRUE(road.openPopup());
    const std::optional<QRect> popup = geometryOf(popupWindow());
    ASSERT_TRUE(popup);
    // Held past the long press: the format menu below card 1, holding the keyboard.
    xdotool({QStringLiteral("keydown"), QStringLiteral("1")});
    ASSERT_TRUE(qvtest::waitUntil([] { return !windowNamed(QStringLiteral("Format Menu")).isEmpty(); }));
    qvtest::waitUntil([] { return false; }, 300);
    xdotool({QStringLiteral("keyup"), QStringLiteral("1")});
    const std::optional<QRect> menu = geometryOf(windowNamed(QStringLiteral("Format Menu")));
    ASSERT_TRUE(menu);
    EXPECT_GT(menu->top(), popup->top());
    EXPECT_LT(menu->top(), popup->top() + 80) << "below the first card";
    EXPECT_FALSE(popupWindow().isEmpty()) << "the popup stays open under the menu";
    EXPECT_EQ(activeWindow(), road.fieldWindow);
    EXPECT_EQ(road.fieldText(), QStringLiteral("x")) << "the release chose nothing";
    screenshot(QStringLiteral("quickmenu-format-menu.png"));

    // Its sixth row, upper case: the item is pasted through that format.
    xdotool({QStringLiteral("key"), QStringLiteral("6")});
    EXPECT_TRUE(road.popupClosed());
    EXPECT_TRUE(qvtest::waitUntil([&] { return road.fieldText() == QStringLiteral("xGAMMA THREE"); })) << road.field.output().constData();
    EXPECT_TRUE(windowNamed(QStringLiteral("Format Menu")).isEmpty());
    EXPECT_EQ(road.shell.terminate(), 0);
}

TEST(QuickMenuRoad, TypingSearchesAndTheContextMenuOpensOnACard)
{
    Road road;
    ASSERT_TRUE(road.openPopup());
    // Typing starts a search in the field of the popup, not in the other program's.
    xdotool({QStringLiteral("type"), QStringLiteral("bet")});
    EXPECT_TRUE(road.shell.waitFor("quickmenu search results count=1"));
    EXPECT_EQ(road.fieldText(), QStringLiteral("x"));
    qvtest::waitUntil([] { return false; }, 400);
    screenshot(QStringLiteral("quickmenu-search.png"));
    EXPECT_EQ(road.shell.run({QStringLiteral("get"), QStringLiteral("--selected")}).out, "beta two");

    // The pointer over the panel shows the footer; a right click on the card its menu.
    const std::optional<QRect> popup = geometryOf(popupWindow());
    ASSERT_TRUE(popup);
    xdotool({QStringLiteral("mousemove"), QString::number(popup->left() + 120), QString::number(popup->top() + 24)});
    qvtest::waitUntil([] { return false; }, 500);
    screenshot(QStringLiteral("quickmenu-footer.png"));
    xdotool({QStringLiteral("click"), QStringLiteral("3")});
    qvtest::waitUntil([] { return false; }, 600);
    screenshot(QStringLiteral("quickmenu-context-menu.png"));
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    qvtest::waitUntil([] { return false; }, 300);
    EXPECT_FALSE(popupWindow().isEmpty()) << "closing the menu leaves the popup";

    // A click on the menu's first entry lands in a window of the program, not outside
    // the popup: it pastes the card into the field.
    xdotool({QStringLiteral("click"), QStringLiteral("3")});
    std::optional<QRect> menu;
    ASSERT_TRUE(qvtest::waitUntil([&] {
        for (const QString &w : qvx::searchWindows(qvx::WindowQuery::byClass(QStringLiteral("quorvella"))))
            if (w != popupWindow())
                if (const auto g = geometryOf(w); g && g->contains(popup->left() + 124, popup->top() + 28))
                    menu = g;
        return menu.has_value();
    }));
    xdotool({QStringLiteral("mousemove"), QString::number(menu->left() + 40), QString::number(menu->top() + 14)});
    qvtest::waitUntil([] { return false; }, 200);
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(road.popupClosed());
    EXPECT_TRUE(qvtest::waitUntil([&] { return road.fieldText() == QStringLiteral("xbeta two"); })) << road.field.output().constData();
    EXPECT_EQ(road.shell.terminate(), 0);
}

TEST(QuickMenuRoad, ASecondPressSwitchesTheListAndScriptsReadTheHighlightedItem)
{
    Road road;
    // Closed: nothing is highlighted, and the command says so.
    const Finished closed = road.shell.run({QStringLiteral("get"), QStringLiteral("--selected")});
    EXPECT_NE(closed.exitCode, 0);
    EXPECT_TRUE(closed.out.isEmpty());
    EXPECT_TRUE(closed.err.contains("no item is selected")) << closed.err.constData();

    ASSERT_TRUE(road.openPopup());
    const Finished selected = road.shell.run({QStringLiteral("get"), QStringLiteral("--selected")});
    EXPECT_EQ(selected.exitCode, 0);
    EXPECT_EQ(selected.out, "gamma three");
    xdotool({QStringLiteral("key"), QStringLiteral("Down")});
    EXPECT_TRUE(qvtest::waitUntil([&] { return road.shell.run({QStringLiteral("get"), QStringLiteral("--selected")}).out == "beta two"; }));

    // The hot key again: the next list ("favorite", empty here), the popup stays.
    xdotool({QStringLiteral("key"), QStringLiteral("super+semicolon")});
    EXPECT_TRUE(road.shell.waitFor("tab=favorite"));
    EXPECT_FALSE(popupWindow().isEmpty());
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(road.popupClosed());
    EXPECT_EQ(road.shell.terminate(), 0);
}

TEST(QuickMenuRoad, APasteMeantForAWindowThatIsNoLongerActiveIsRefused)
{
    Road road;
    qvx::Helper other;
    ASSERT_TRUE(other.startAndWaitReady(kToolDir + QStringLiteral("/qv_paste_target"), {QStringLiteral("qv other field")}));
    const QString otherWindow = qvx::waitForWindow(qvx::WindowQuery::byName(QStringLiteral("qv other field")));
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), road.fieldWindow});
    ASSERT_TRUE(qvtest::waitUntil([&] { return activeWindow() == road.fieldWindow; }));
    ASSERT_TRUE(road.openPopup());
    // Another window becomes active while the popup is open.
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), otherWindow});
    ASSERT_TRUE(qvtest::waitUntil([&] { return activeWindow() == otherWindow; }));
    xdotool({QStringLiteral("key"), QStringLiteral("1")});
    EXPECT_TRUE(road.popupClosed());
    EXPECT_TRUE(qvtest::waitUntil([&] { return road.shell.errors().contains("nothing pasted: the active window changed"); }))
        << road.shell.errors().constData();
    qvtest::waitUntil([] { return false; }, 300);
    EXPECT_EQ(road.fieldText(), QStringLiteral("x"));
    EXPECT_FALSE(other.output().contains("text:gamma"));
    // The item was still copied.
    EXPECT_EQ(qvx::xclipRead(QStringLiteral("UTF8_STRING")), "gamma three");
    EXPECT_EQ(road.shell.terminate(), 0);
}

} // namespace

TEST(QuickMenuRoad, TheEditorTakesTheKeysAtOnceAndGivesThemBackAfterSave)
{
    Road road;
    ASSERT_TRUE(road.openPopup());
    pause(300);
    // Ctrl+E on the highlighted card, and typing right away: the keys go into the text.
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+e")});
    pause(80);
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("ZZ")});
    pause(500);
    screenshot(QStringLiteral("quickmenu-editor.png"));
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+s")});
    EXPECT_TRUE(qvtest::waitUntil([&] { return road.shell.run({QStringLiteral("get"), QStringLiteral("1")}).out == "gamma threeZZ"; }))
        << road.shell.run({QStringLiteral("get"), QStringLiteral("1")}).out.constData();
    pause(300);
    EXPECT_FALSE(popupWindow().isEmpty()) << "the popup stays after Save";
    // The popup has the keyboard again: Escape closes it, nothing reaches the field.
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(road.popupClosed());
    pause(300);
    EXPECT_EQ(road.fieldText(), QStringLiteral("x"));
    EXPECT_EQ(road.shell.terminate(), 0);
}

TEST(QuickMenuRoad, ThePopupKeepsTheSizeItOpenedWith)
{
    Road road;
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(road.openPopup());
        const std::optional<QRect> first = geometryOf(popupWindow());
        ASSERT_TRUE(first);
        // Past the delayed shrink and the caret's deadline: nothing moves or resizes.
        for (int i = 0; i < 20; ++i) {
            pause(40);
            const std::optional<QRect> now = geometryOf(popupWindow());
            ASSERT_TRUE(now);
            EXPECT_EQ(*now, *first) << "round " << round << " after " << (i + 1) * 40 << " ms";
        }
        if (round == 0)
            screenshot(QStringLiteral("quickmenu-one-layout.png"));
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        ASSERT_TRUE(road.popupClosed());
        pause(300);
    }
    EXPECT_EQ(road.shell.terminate(), 0);
}

TEST(QuickMenuRoad, TheFooterOffersTheKeyLegendTheCompactSettingsAndTheGearWithoutLosingTheKeys)
{
    Road road;
    // Opens the popup with the pointer over it, which shows the footer; its frame.
    auto openWithFooter = [&]() -> std::optional<QRect> {
        // The pointer comes from outside, wherever an earlier step left it.
        mouseAt(5, 700);
        // An earlier step's popup has gone before the hot key asks for a new one.
        if (!road.popupClosed())
            return std::nullopt;
        pause(200);
        if (!road.openPopup())
            return std::nullopt;
        const std::optional<QRect> closed = geometryOf(popupWindow());
        if (!closed)
            return std::nullopt;
        pause(200);
        mouseAt(closed->left() + 120, closed->top() + 40);
        std::optional<QRect> open;
        qvtest::waitUntil([&] {
            open = geometryOf(popupWindow());
            return open && open->height() > closed->height();
        });
        return open && open->height() > closed->height() ? open : std::nullopt;
    };
    // The footer's controls from the right: the gear, then the settings button.
    auto footerControl = [](const QRect &popup, int fromRight) { return QPoint(popup.right() - 16 - 21 * fromRight, popup.bottom() - 14); };
    auto newWindow = [](const QStringList &before, int minHeight) -> std::optional<QRect> {
        std::optional<QRect> found;
        qvtest::waitUntil([&] {
            for (const QString &w : otherWindows())
                if (const auto g = geometryOf(w); !before.contains(w) && g && g->height() >= minHeight)
                    found = g;
            return found.has_value();
        });
        return found;
    };
    auto closePopup = [&] {
        while (!popupWindow().isEmpty()) {
            xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
            pause(200);
        }
    };

    std::optional<QRect> popup = openWithFooter();
    ASSERT_TRUE(popup);
    // Ctrl+H: the key legend beside the popup.
    QStringList before = otherWindows();
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+h")});
    // Where the program put the legend's parts and the tips (window|body|arrow), as it
    // reports them once every footer control shows its tip...
    const auto rects = [](const QString &text, int which = 0) {
        QList<QRect> out;
        for (const QString &item : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QStringList n = item.split(QLatin1Char('|')).value(which).split(QLatin1Char(','));
            if (n.size() == 4)
                out << QRect(n[0].toInt(), n[1].toInt(), n[2].toInt(), n[3].toInt());
        }
        return out;
    };
    static const QRegularExpression helpLine(QStringLiteral("QuickMenu automation help legend=(\\S+) parts=([^\\n]*) tips=([^\\n]*)"));
    QRegularExpressionMatch placed;
    ASSERT_TRUE(qvtest::waitUntil([&] {
        for (auto it = helpLine.globalMatch(QString::fromUtf8(road.shell.errors())); it.hasNext();)
            placed = it.next();
        return placed.hasMatch() && !placed.captured(1).isEmpty() && rects(placed.captured(3)).size() >= 6;
    })) << road.shell.errors().constData();
    pause(300);
    for (auto it = helpLine.globalMatch(QString::fromUtf8(road.shell.errors())); it.hasNext();)
        placed = it.next();
    const std::optional<QRect> legend = rects(placed.captured(1)).value(0);
    EXPECT_GE(legend->left(), popup->right() - 2) << "beside the popup";
    const QRect legendFrame = *legend;
    const QList<QRect> parts = rects(placed.captured(2));
    const QList<QRect> tips = rects(placed.captured(3), 0);
    const QList<QRect> bodies = rects(placed.captured(3), 1);
    const QList<QRect> arrows = rects(placed.captured(3), 2);
    // ...and what the window system shows: the legend and every tip are windows of their own.
    QList<QRect> shown;
    for (const QString &w : otherWindows())
        if (const auto g = geometryOf(w); g && !before.contains(w))
            shown << *g;
    EXPECT_TRUE(shown.contains(legendFrame)) << "the legend as reported is on screen";
    EXPECT_EQ(parts.size(), 6) << "three rows of a key and what it does";
    for (const QRect &part : parts)
        EXPECT_TRUE(legendFrame.contains(part)) << "a row's part reaches out of the legend";
    EXPECT_GE(tips.size(), 6) << "every footer control's tip";
    ASSERT_EQ(bodies.size(), tips.size());
    ASSERT_EQ(arrows.size(), tips.size());
    const QRect screen(0, 0, 1280, 800);
    for (qsizetype i = 0; i < tips.size(); ++i) {
        EXPECT_TRUE(shown.contains(tips[i])) << "tip " << i << " as reported is on screen";
        EXPECT_TRUE(screen.contains(tips[i])) << "tip " << i << " is whole on the screen";
        EXPECT_FALSE(bodies[i].intersects(legendFrame) || arrows[i].intersects(legendFrame)) << "tip " << i << " lies over the legend";
        for (qsizetype j = 0; j < tips.size(); ++j) {
            if (i == j)
                continue;
            EXPECT_FALSE(i < j && bodies[i].intersects(bodies[j])) << "tips " << i << " and " << j << " overlap";
            EXPECT_FALSE(arrows[i].intersects(bodies[j])) << "the arrow of tip " << i << " crosses tip " << j;
        }
    }
    screenshot(QStringLiteral("quickmenu-help-legend.png"));
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+h")});
    pause(400);

    // A right click on the settings button: the compact settings; Escape closes them and
    // the popup takes the keys again.
    QPoint at = footerControl(*popup, 1);
    mouseAt(at.x(), at.y());
    pause(300);
    before = otherWindows();
    xdotool({QStringLiteral("click"), QStringLiteral("3")});
    const std::optional<QRect> prefs = newWindow(before, 200);
    ASSERT_TRUE(prefs) << "no compact settings";
    EXPECT_GE(prefs->width(), 300);
    pause(300);
    screenshot(QStringLiteral("quickmenu-compact-settings.png"));
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    pause(400);
    EXPECT_FALSE(popupWindow().isEmpty());
    xdotool({QStringLiteral("type"), QStringLiteral("bet")});
    EXPECT_TRUE(road.shell.waitFor("quickmenu search results count=1"));
    EXPECT_EQ(road.fieldText(), QStringLiteral("x"));
    closePopup();

    // The gear: the tray's commands; Escape leaves the popup with the keys.
    popup = openWithFooter();
    ASSERT_TRUE(popup);
    at = footerControl(*popup, 0);
    mouseAt(at.x(), at.y());
    pause(300);
    before = otherWindows();
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    const std::optional<QRect> menu = newWindow(before, 60);
    ASSERT_TRUE(menu) << "no gear menu";
    pause(300);
    screenshot(QStringLiteral("quickmenu-gear-menu.png"));
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    pause(400);
    EXPECT_FALSE(popupWindow().isEmpty());
    xdotool({QStringLiteral("type"), QStringLiteral("gam")});
    EXPECT_TRUE(qvtest::waitUntil([&] { return road.shell.run({QStringLiteral("get"), QStringLiteral("--selected")}).out == "gamma three"; }));
    EXPECT_EQ(road.fieldText(), QStringLiteral("x"));
    closePopup();

    // A click on the settings button: the settings window, and the popup makes way.
    popup = openWithFooter();
    ASSERT_TRUE(popup);
    at = footerControl(*popup, 1);
    mouseAt(at.x(), at.y());
    pause(200);
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(road.popupClosed());
    EXPECT_TRUE(qvtest::waitUntil([] { return !windowNamed(QStringLiteral("Settings")).isEmpty(); }));
    pause(800);
    screenshot(QStringLiteral("quickmenu-settings-page.png"));
    EXPECT_EQ(road.fieldText(), QStringLiteral("x"));
    EXPECT_EQ(road.shell.terminate(), 0);
}

TEST(QuickMenuRoad, APreviewTornOffStaysOnScreenAndAltKeepsThePopup)
{
    Road road;
    struct Case {
        const char *name;
        bool alt;
    };
    int torn = 0;
    for (const Case c : {Case{"plain", false}, Case{"alt", true}}) {
        // The pointer away from where the popup opens: resting on a card, it would open
        // the preview itself after a second (before the Space on a busy machine), and the
        // Space would close it.
        mouseAt(5, 700);
        ASSERT_TRUE(road.openPopup());
        pause(300);
        const QStringList before = otherWindows();
        xdotool({QStringLiteral("key"), QStringLiteral("space")});
        const std::optional<QRect> preview = newPreviewWindow(before);
        if (!preview)
            screenshot(QStringLiteral("quickmenu-torn-preview-missing-%1.png").arg(QLatin1String(c.name)));
        ASSERT_TRUE(preview) << c.name << "; the program's trace:\n" << road.shell.errors().right(3000).constData();
        // Pressed on its background and dragged away (Alt held from the start of the move).
        mouseAt(preview->left() + 30, preview->top() + 8);
        pause(150);
        xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        if (c.alt)
            xdotool({QStringLiteral("keydown"), QStringLiteral("alt")});
        for (int i = 1; i <= 6; ++i) {
            mouseAt(preview->left() + 30 + 15 * i, preview->top() + 8 + 12 * i);
            pause(50);
        }
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        if (c.alt)
            xdotool({QStringLiteral("keyup"), QStringLiteral("alt")});
        ++torn;
        EXPECT_TRUE(qvtest::waitUntil([&] {
            int windows = 0;
            for (const QString &w : otherWindows())
                windows += xdotool({QStringLiteral("getwindowname"), w}) == QStringLiteral("Preview");
            return windows == torn;
        })) << c.name;
        pause(400);
        screenshot(QStringLiteral("quickmenu-torn-preview-%1.png").arg(QLatin1String(c.name)));
        if (c.alt) {
            EXPECT_FALSE(popupWindow().isEmpty()) << "Alt keeps the popup";
            // ...and the keyboard with it.
            xdotool({QStringLiteral("type"), QStringLiteral("bet")});
            EXPECT_TRUE(road.shell.waitFor("quickmenu search results count=1"));
            xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
            xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        }
        EXPECT_TRUE(road.popupClosed()) << c.name;
    }
    EXPECT_EQ(road.fieldText(), QStringLiteral("x"));
    EXPECT_EQ(road.shell.terminate(), 0);
}

TEST(QuickMenuRoad, EveryPopupOfACardGivesTheKeysBackAsItClosesAndTheNextOpeningPastes)
{
    Road road;
    // What a popup opened from the first card shows as: a new window of the program.
    auto opened = [](const QStringList &before) {
        return qvtest::waitUntil([&] {
            for (const QString &w : otherWindows())
                if (!before.contains(w))
                    return true;
            return false;
        });
    };
    auto rightClickCard = [](const QRect &popup) {
        mouseAt(popup.left() + 120, popup.top() + 28);
        pause(200);
        xdotool({QStringLiteral("click"), QStringLiteral("3")});
    };
    auto key = [](const char *keys) {
        for (const QString &k : QString::fromLatin1(keys).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            xdotool({QStringLiteral("key"), k});
            pause(150);
        }
    };
    struct Case {
        const char *popup;
        std::function<void(const QRect &popup)> open;
        const char *closeKeys; // Escape, or a choice in it
    };
    const auto contextMenu = [&](const QRect &popup) { rightClickCard(popup); };
    // Share is the fifth entry from the menu's end (alias, edit, lists and delete follow).
    const auto share = [&](const QRect &popup) {
        const QStringList before = otherWindows();
        rightClickCard(popup);
        EXPECT_TRUE(opened(before)) << "no card menu";
        pause(300);
        const QStringList menus = otherWindows();
        key("Up Up Up Up Up Return");
        EXPECT_TRUE(opened(menus)) << "no share menu";
    };
    const auto formatMenu = [](const QRect &) {
        xdotool({QStringLiteral("keydown"), QStringLiteral("1")});
        qvtest::waitUntil([] { return !windowNamed(QStringLiteral("Format Menu")).isEmpty(); });
        pause(200);
        xdotool({QStringLiteral("keyup"), QStringLiteral("1")});
    };
    const auto gear = [](const QRect &popup) {
        mouseAt(popup.left() + 120, popup.top() + 40);
        std::optional<QRect> open;
        qvtest::waitUntil([&] {
            open = geometryOf(popupWindow());
            return open && open->height() > popup.height();
        });
        mouseAt(open->right() - 16, open->bottom() - 14);
        pause(300);
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
    };
    const auto editor = [](const QRect &) { xdotool({QStringLiteral("key"), QStringLiteral("ctrl+e")}); };
    const auto alias = [](const QRect &) { xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")}); };
    const Case cases[] = {
        {"card menu", contextMenu, "Escape"},
        {"card menu", contextMenu, "Down Down Down Down ctrl+c"}, // "Copy only": the popup stays
        {"share", share, "Escape"},
        {"share", share, "Down Return"}, // "Copy"
        {"format menu", formatMenu, "Escape"},
        {"gear", gear, "Escape"},
        {"editor", editor, "Escape"},
        {"editor", editor, "ctrl+s"},
        {"alias", alias, "Escape"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.popup) + " closed by " + c.closeKeys);
        const QString before = road.fieldText();
        mouseAt(5, 700);
        ASSERT_TRUE(road.openPopup());
        pause(300);
        const std::optional<QRect> popup = geometryOf(popupWindow());
        ASSERT_TRUE(popup);
        const QStringList windowsBefore = otherWindows();
        c.open(*popup);
        EXPECT_TRUE(opened(windowsBefore)) << "the popup did not open";
        pause(400);
        screenshot(QStringLiteral("quickmenu-card-popup-%1.png").arg(QString::fromLatin1(c.popup).replace(QLatin1Char(' '), QLatin1Char('-'))));
        key(c.closeKeys);
        pause(500);
        // Whatever the popup was and however it went, the quick menu has the keys again:
        // Escape closes it (the first one ends the preview of the card under the pointer,
        // when there is one), and nothing was typed into the field.
        for (int i = 0; i < 2 && !popupWindow().isEmpty(); ++i) {
            key("Escape");
            pause(300);
        }
        if (!road.popupClosed()) {
            screenshot(QStringLiteral("quickmenu-card-popup-failed.png"));
            ADD_FAILURE() << "Escape did not close the quick menu";
            break;
        }
        EXPECT_EQ(road.fieldText(), before);
        // The next opening works, and a digit pastes the second item into the other
        // program's field.
        const QString second = QString::fromUtf8(road.shell.run({QStringLiteral("get"), QStringLiteral("2")}).out);
        mouseAt(5, 700);
        ASSERT_TRUE(road.openPopup());
        xdotool({QStringLiteral("key"), QStringLiteral("2")});
        EXPECT_TRUE(road.popupClosed());
        EXPECT_TRUE(qvtest::waitUntil([&] { return road.fieldText() == before + second; })) << road.fieldText().toStdString();
        if (HasFailure()) {
            screenshot(QStringLiteral("quickmenu-card-popup-failed.png"));
            break;
        }
    }
    // The quit after all of them, Share included, is clean.
    EXPECT_EQ(road.shell.terminate(), 0);
}

TEST(QuickMenuRoad, ALinkOpensItsWindowWithThePopupGoneAndThePopupOpensAgain)
{
    Road road;
    ASSERT_TRUE(road.openPopup());
    const Finished link = road.shell.run({QStringLiteral("qv://settings/lists?action=add")});
    EXPECT_EQ(link.exitCode, 0) << link.err.constData();
    EXPECT_TRUE(road.popupClosed()) << "the settings opened under the popup";
    EXPECT_TRUE(qvtest::waitUntil([] { return !windowNamed(QStringLiteral("Settings")).isEmpty(); }));
    pause(600);
    screenshot(QStringLiteral("quickmenu-link-settings.png"));
    // The settings window has the keys: Escape there leaves the popup closed.
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    pause(300);
    EXPECT_TRUE(popupWindow().isEmpty());

    // Back in the field, the hot key opens the popup and a digit pastes.
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), road.fieldWindow});
    EXPECT_TRUE(qvtest::waitUntil([&] { return activeWindow() == road.fieldWindow; }));
    ASSERT_TRUE(road.openPopup());
    xdotool({QStringLiteral("key"), QStringLiteral("2")});
    EXPECT_TRUE(road.popupClosed());
    EXPECT_TRUE(qvtest::waitUntil([&] { return road.fieldText() == QStringLiteral("xbeta two"); })) << road.field.output().constData();
    EXPECT_EQ(road.shell.terminate(), 0);
}

TEST(QuickMenuRoad, TheProgramsOwnHotKeysActWhileThePopupHoldsTheKeys)
{
    Road road;
    ASSERT_TRUE(road.openPopup());
    // The copy stack's key toggles the stack instead of typing "'" into the search.
    xdotool({QStringLiteral("key"), QStringLiteral("super+apostrophe")});
    EXPECT_TRUE(road.shell.waitFor("[HotKey] copyStackQuote down"));
    EXPECT_TRUE(qvtest::waitUntil([] { return !windowNamed(QStringLiteral("Copy Stack")).isEmpty(); }));
    pause(300);
    EXPECT_FALSE(road.shell.output().contains("quickmenu search results")) << "a combination typed into the search";
    EXPECT_EQ(road.shell.run({QStringLiteral("get"), QStringLiteral("--selected")}).out, "gamma three");
    EXPECT_FALSE(popupWindow().isEmpty());
    // The pinned window's key opens it, and the popup makes way for it.
    xdotool({QStringLiteral("key"), QStringLiteral("super+shift+semicolon")});
    EXPECT_TRUE(road.shell.waitFor("[HotKey] pinnedWindow up"));
    EXPECT_TRUE(qvtest::waitUntil([] { return !windowNamed(QStringLiteral("Pinned")).isEmpty(); }));
    EXPECT_TRUE(road.popupClosed());
    pause(400);
    screenshot(QStringLiteral("quickmenu-hot-keys.png"));
    // Copy and split copies in the program the user works in: the popup goes first, so
    // the copy key it posts reaches that program, not the popup.
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), road.fieldWindow});
    ASSERT_TRUE(road.openPopup());
    xdotool({QStringLiteral("key"), QStringLiteral("super+shift+c")});
    EXPECT_TRUE(road.shell.waitFor("[HotKey] copyAndSplit up"));
    EXPECT_TRUE(road.popupClosed());
    EXPECT_FALSE(road.shell.output().contains("quickmenu search results")) << "a combination typed into the search";
    EXPECT_EQ(road.fieldText(), QStringLiteral("x"));
    EXPECT_EQ(road.shell.terminate(), 0);
}

// Typed right after the hot key, while the popup still waits for the caret (here the
// field's program is stopped, as a program slow to answer on a busy machine, so the popup
// shows only when that wait is over): a search is the popup's, and so is Escape, which
// closes it as it shows. Nothing reaches the field meanwhile, and once the popup has gone
// the keys are the field's again. The keys go out at once with the hot key's release,
// once the program has read its press.
TEST(QuickMenuRoad, WhatIsTypedRightAfterTheHotKeyIsThePopupsHoweverLongItWaitsForTheCaret)
{
    Road road;
    const auto field = pid_t(road.field.process().processId());
    const auto typedWithTheHotKey = [&](const QStringList &keys) {
        const QByteArray held = "keys held for the popup";
        const QByteArray opened = "quickmenu_open reason=showPanel";
        const QByteArray waited = "cursor deadline passed";
        const qsizetype holds = road.shell.errors().count(held);
        const qsizetype opens = road.shell.output().count(opened);
        const qsizetype waits = road.shell.errors().count(waited);
        EXPECT_EQ(::kill(field, SIGSTOP), 0);
        const auto resume = qScopeGuard([field] { ::kill(field, SIGCONT); });
        xdotool({QStringLiteral("keydown"), QStringLiteral("super+semicolon")});
        EXPECT_TRUE(qvtest::waitUntil([&] { return road.shell.errors().count(held) > holds; }));
        xdotool(QStringList{QStringLiteral("keyup"), QStringLiteral("super+semicolon"), QStringLiteral("key"),
                            QStringLiteral("--delay"), QStringLiteral("0")} + keys);
        const bool shown = qvtest::waitUntil([&] { return road.shell.output().count(opened) > opens; });
        EXPECT_GT(road.shell.errors().count(waited), waits) << "the popup did not wait for the caret";
        return shown;
    };

    ASSERT_TRUE(typedWithTheHotKey({QStringLiteral("b"), QStringLiteral("e"), QStringLiteral("t")}));
    EXPECT_TRUE(road.shell.waitFor("quickmenu search results count=1"));
    EXPECT_EQ(road.shell.run({QStringLiteral("get"), QStringLiteral("--selected")}).out, "beta two");
    pause(300);
    EXPECT_EQ(road.fieldText(), QStringLiteral("x"));
    EXPECT_FALSE(popupWindow().isEmpty());
    // The first Escape ends the search, the second closes.
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(road.popupClosed());

    ASSERT_TRUE(typedWithTheHotKey({QStringLiteral("Escape")}));
    EXPECT_TRUE(road.popupClosed());
    xdotool({QStringLiteral("type"), QStringLiteral("k")});
    EXPECT_TRUE(qvtest::waitUntil([&] { return road.fieldText() == QStringLiteral("xk"); }))
        << "typed keys went elsewhere: " << road.fieldText().toStdString();
    // The next press opens the popup, and the keys come back to the field as it closes.
    ASSERT_TRUE(road.openPopup());
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(road.popupClosed());
    xdotool({QStringLiteral("type"), QStringLiteral("4")});
    EXPECT_TRUE(qvtest::waitUntil([&] { return road.fieldText() == QStringLiteral("xk4"); }))
        << "typed keys went elsewhere: " << road.fieldText().toStdString();
    EXPECT_EQ(road.shell.terminate(), 0);
}

// The popup opened over the pinned window, closed with Escape: the keys go on to the field
// the popup would have pasted into, however long the window manager takes to act (here:
// stopped for a second, as on a busy machine), and never back to the pinned window.
TEST(QuickMenuRoad, ClosedOverThePinnedWindowThePopupGivesTheKeysToTheFieldHoweverLateTheWindowManager)
{
    Road road;
    xdotool({QStringLiteral("key"), QStringLiteral("super+shift+semicolon")});
    ASSERT_TRUE(qvtest::waitUntil([] { return !windowNamed(QStringLiteral("Pinned")).isEmpty(); }));
    const QString pinned = windowNamed(QStringLiteral("Pinned"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return activeWindow() == pinned; })) << "the pinned window did not take the keys";
    ASSERT_TRUE(road.openPopup());
    pause(300);
    const pid_t wm = qvx::windowManagerPid();
    ASSERT_GT(wm, 0) << "no window manager found for this display";
    ASSERT_EQ(::kill(wm, SIGSTOP), 0);
    {
        const auto resume = qScopeGuard([wm] { ::kill(wm, SIGCONT); });
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        EXPECT_TRUE(road.popupClosed());
        pause(1000);
    }
    EXPECT_TRUE(qvtest::waitUntil([&] { return activeWindow() == road.fieldWindow; }))
        << "the active window is " << activeWindow().toStdString() << ", the pinned window " << pinned.toStdString()
        << "; the program's trace:\n"
        << road.shell.errors().constData();
    pause(300);
    EXPECT_NE(activeWindow(), pinned) << "the keys came back to the pinned window";
    xdotool({QStringLiteral("type"), QStringLiteral("k3")});
    EXPECT_TRUE(qvtest::waitUntil([&] { return road.fieldText() == QStringLiteral("xk3"); }))
        << "typed keys went elsewhere: " << road.fieldText().toStdString();
    EXPECT_EQ(road.shell.terminate(), 0);
}

TEST(QuickMenuRoad, TheButtonOfATornOffPreviewPastesTheItemItShows)
{
    Road road;
    // Twice in a row, each time the second card: never the item the clipboard holds (the
    // first card), and after the first paste another one, as a pasted item moves up.
    QString pasted = QStringLiteral("x");
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        mouseAt(5, 700);
        ASSERT_TRUE(road.openPopup());
        pause(300);
        const QByteArray clipboard = road.shell.run({QStringLiteral("get"), QStringLiteral("1")}).out;
        const QByteArray second = road.shell.run({QStringLiteral("get"), QStringLiteral("2")}).out;
        ASSERT_NE(clipboard, second);
        // The second card previewed.
        xdotool({QStringLiteral("key"), QStringLiteral("Down")});
        EXPECT_TRUE(qvtest::waitUntil([&] { return road.shell.run({QStringLiteral("get"), QStringLiteral("--selected")}).out == second; }));
        const QStringList before = otherWindows();
        xdotool({QStringLiteral("key"), QStringLiteral("space")});
        const std::optional<QRect> preview = newPreviewWindow(before);
        if (!preview)
            screenshot(QStringLiteral("quickmenu-torn-preview-paste-missing-%1.png").arg(round));
        ASSERT_TRUE(preview) << "the program's trace:\n" << road.shell.errors().right(3000).constData();
        // Dragged 250 px away (left, into the screen) by its background: a window of its
        // own, and the popup goes.
        mouseAt(preview->left() + 30, preview->top() + 8);
        pause(150);
        xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        for (int i = 1; i <= 10; ++i) {
            mouseAt(preview->left() + 30 - 25 * i, preview->top() + 8 + 12 * i);
            pause(40);
        }
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        EXPECT_TRUE(road.popupClosed());
        QString torn;
        ASSERT_TRUE(qvtest::waitUntil([&] {
            for (const QString &w : otherWindows())
                if (!before.contains(w) && xdotool({QStringLiteral("getwindowname"), w}) == QStringLiteral("Preview"))
                    torn = w;
            return !torn.isEmpty();
        }));
        pause(400);
        const std::optional<QRect> window = geometryOf(torn);
        ASSERT_TRUE(window);
        screenshot(QStringLiteral("quickmenu-torn-preview-paste-%1.png").arg(round));
        // Its "Paste to …" button, at the right end of its footer.
        ASSERT_LE(window->right(), 1279) << "the preview was dragged off the screen";
        mouseAt(window->right() - 40, window->bottom() - 14);
        pause(200);
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
        pasted += QString::fromUtf8(second);
        EXPECT_TRUE(qvtest::waitUntil([&] { return road.fieldText() == pasted; })) << road.fieldText().toStdString();
        // The field's window has the keys again for the next round (the torn-off preview
        // stays, out of the way of the next one).
        xdotool({QStringLiteral("windowmove"), torn, QStringLiteral("0"), QStringLiteral("600")});
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), road.fieldWindow});
        EXPECT_TRUE(qvtest::waitUntil([&] { return activeWindow() == road.fieldWindow; }));
    }
    EXPECT_EQ(road.shell.terminate(), 0);
}
