// The copy stack as a user meets it, in the private X11 session: the real program opened
// by its hot key while another program's text field has the focus, copies made with
// xclip, Ctrl+V pressed with xdotool, rows dragged with the mouse.
#include "ShellProcess.h"
#include "WindowSearch.h"
#include "X11Helpers.h"

#include <QDir>
#include <QFile>
#include <QPoint>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <ostream>

#include <deque>

namespace {

const QString kTargetTitle = QStringLiteral("qv-copystack-target");
const QString kPanelTitle = QStringLiteral("^Copy Stack$");

using qvshell::tool;

QString activeWindow()
{
    return QString::fromLatin1(tool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).trimmed());
}

QString visiblePanel()
{
    return qvx::searchWindows(qvx::WindowQuery::byName(kPanelTitle)).join(QLatin1Char('\n'));
}

// Lets the event loop run for `ms` (our own process serves nothing here, but waits the
// same way as the rest of the tests).
void pause(int ms)
{
    qvtest::waitUntil([] { return false; }, ms);
}

class CopyStackRoad : public ::testing::Test {
protected:
    // Starts the program with `settings`, the target field focused, and opens the stack
    // with its hot key.
    // `program`: the Qt field, "qv_gtk_paste_target" (a GTK field), or "xterm" (a stock
    // xterm whose shell writes what it gets into a file).
    // `targetArgs`: more arguments for the Qt or GTK field ("--slow-paste MS").
    void open(const QByteArray &settings = {}, const QString &program = QStringLiteral("qv_paste_target"),
              const QStringList &targetArgs = {})
    {
        shell = std::make_unique<qvshell::Shell>(settings);
        if (program == QLatin1String("xterm")) {
            xtermOut = QDir(shell->profilePath()).filePath(QStringLiteral("xterm-got"));
            target.process().start(QStringLiteral("xterm"),
                                   {QStringLiteral("-xrm"), QString(), QStringLiteral("-T"), kTargetTitle, QStringLiteral("-e"),
                                    QStringLiteral("sh"), QStringLiteral("-c"),
                                    QStringLiteral("stty -icanon -echo; exec cat > '%1'").arg(xtermOut)});
            ASSERT_TRUE(target.process().waitForStarted());
        } else {
            ASSERT_TRUE(target.startAndWaitReady(qvx::toolPath(program.toLatin1().constData()), QStringList{kTargetTitle} + targetArgs));
        }
        ASSERT_TRUE(qvx::activateWindow(qvx::WindowQuery::byName(QLatin1Char('^') + kTargetTitle + QLatin1Char('$'))));
        targetWindow = activeWindow();
        shell->start();
        ASSERT_TRUE(shell->waitFor("services-started")) << shell->output().constData();
        ASSERT_TRUE(qvx::xdotool({QStringLiteral("key"), QStringLiteral("super+apostrophe")}));
        ASSERT_TRUE(qvtest::waitUntil([] { return !visiblePanel().isEmpty(); })) << shell->output().constData();
        ASSERT_TRUE(shell->waitFor("strategy selected=inputMonitoring"));
        EXPECT_EQ(activeWindow(), targetWindow) << "the panel took the focus";
        const QString panel = visiblePanel();
        EXPECT_TRUE(tool(QStringLiteral("xprop"), {QStringLiteral("-id"), panel, QStringLiteral("WM_CLASS")}).contains("\"quorvella\""));
    }
    // Another program copies each text; each is collected before the next one.
    void copy(const QStringList &texts)
    {
        for (const QString &t : texts) {
            const int before = count("firstToClipboard() title");
            owners.emplace_back();
            ASSERT_TRUE(owners.back().copyWithXclip(t.toUtf8()));
            ASSERT_TRUE(qvtest::waitUntil([&] { return count("firstToClipboard() title") > before; }))
                << "not collected: " << t.toStdString();
        }
    }
    void pressPaste(int times, int gapMs = 400)
    {
        for (int i = 0; i < times; ++i) {
            ASSERT_TRUE(qvx::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+v")}));
            pause(gapMs);
        }
    }
    int count(const char *text) { return int(shell->output().count(text)); }
    QString targetText()
    {
        if (!xtermOut.isEmpty()) {
            QFile f(xtermOut);
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        }
        QString last;
        for (const QByteArray &line : target.output().split('\n'))
            if (line.startsWith("text:"))
                last = QString::fromUtf8(line.mid(5));
        return last;
    }
    bool waitForTarget(const QString &text, int timeoutMs = 5000)
    {
        return qvtest::waitUntil([&] { return targetText() == text; }, timeoutMs);
    }
    void screenshot(const QString &name)
    {
        const QString dir = QStringLiteral(QV_TEST_OUTPUT_DIR);
        QDir().mkpath(dir);
        tool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), dir + QLatin1Char('/') + name});
    }
    // The panel's top left corner on the screen.
    QPoint panelOrigin()
    {
        const QByteArray geometry = tool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), visiblePanel()});
        const QRegularExpression re(QStringLiteral("Position: (-?\\d+),(-?\\d+)"));
        const auto m = re.match(QString::fromLatin1(geometry));
        return m.hasMatch() ? QPoint(m.captured(1).toInt(), m.captured(2).toInt()) : QPoint();
    }
    // The centre of a row of the panel (0-based), in screen coordinates: the title bar
    // about 35 px, rows 40 px each, the card starting 24 px in.
    QPoint rowCentre(int row) { return panelOrigin() + QPoint(120, 35 + 20 + row * 40); }
    // A row's edit button, at the card's trailing end.
    QPoint editButton(int row) { return panelOrigin() + QPoint(199, 35 + 20 + row * 40); }
    // The toolbar's output-format brush.
    QPoint formatBrush() { return panelOrigin() + QPoint(192, 284); }
    void moveTo(QPoint p) { qvx::xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())}); }
    void clickAt(QPoint p)
    {
        moveTo(p - QPoint(10, 0));
        pause(150);
        moveTo(p);
        pause(250);
        qvx::xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }
    // The program's windows shown now (the panel, and a popover while one is open).
    int shownWindows()
    {
        return int(qvx::searchWindows(qvx::WindowQuery::byClass(QStringLiteral("quorvella"))).size());
    }
    void drag(QPoint from, QPoint to)
    {
        auto move = [](QPoint p) {
            qvx::xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
        };
        move(from);
        qvx::xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        for (int i = 1; i <= 8; ++i) {
            move(from + (to - from) * i / 8);
            pause(60);
        }
        pause(200);
        qvx::xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        pause(300);
    }
    void TearDown() override
    {
        if (shell) {
            EXPECT_EQ(shell->terminate(), 0) << "the program did not end in order";
        }
    }

    std::unique_ptr<qvshell::Shell> shell;
    qvx::Helper target;
    std::deque<qvx::Helper> owners;
    QString targetWindow;
    QString xtermOut; // what the xterm's shell got
};

struct OrderCase {
    const char *order;
    QString pasted; // none: each item exactly once, in any order
};
// Cases print as their names in test logs.
void PrintTo(const OrderCase &c, std::ostream *os) { *os << c.order; }

class CopyStackOrderRoad : public CopyStackRoad, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(CopyStackOrderRoad, EachCtrlVPastesTheNextItemAndThePanelNeverTakesTheFocus)
{
    const OrderCase c = GetParam();
    open(QByteArray("pasteStackOrder=") + c.order + "\n");
    copy({"<1>", "<2>", "<3>", "<4>", "<5>"});
    pressPaste(2);
    screenshot(QStringLiteral("copystack-%1-pending-and-used.png").arg(QString::fromLatin1(c.order)));
    pressPaste(3);
    if (!c.pasted.isEmpty()) {
        EXPECT_TRUE(waitForTarget(c.pasted)) << targetText().toStdString() << shell->output().constData();
    } else {
        ASSERT_TRUE(qvtest::waitUntil([&] { return targetText().size() == 15; })) << targetText().toStdString();
        QStringList parts = targetText().split(QLatin1Char('<'), Qt::SkipEmptyParts);
        parts.sort();
        EXPECT_EQ(parts, (QStringList{"1>", "2>", "3>", "4>", "5>"})) << targetText().toStdString();
    }
    // One advance per paste, then the stack starts over and stays open.
    EXPECT_EQ(count("input monitoring strategy observed Cmd+V"), 5);
    EXPECT_EQ(count("onConsumed before"), 5);
    EXPECT_TRUE(shell->output().contains("onConsumed after display=5 used=0"));
    EXPECT_FALSE(visiblePanel().isEmpty());
    EXPECT_EQ(activeWindow(), targetWindow);

    // Closed by its hot key: the paste key is no longer heard.
    ASSERT_TRUE(qvx::xdotool({QStringLiteral("key"), QStringLiteral("super+apostrophe")}));
    ASSERT_TRUE(qvtest::waitUntil([] { return visiblePanel().isEmpty(); }));
    pressPaste(1);
    EXPECT_EQ(count("input monitoring strategy observed Cmd+V"), 5);
}

INSTANTIATE_TEST_SUITE_P(Orders, CopyStackOrderRoad,
                         ::testing::Values(OrderCase{"queue", QStringLiteral("<1><2><3><4><5>")},
                                           OrderCase{"stack", QStringLiteral("<5><4><3><2><1>")},
                                           OrderCase{"shuffle", QString()}),
                         [](const auto &info) { return std::string(info.param.order); });

// Copies made one after another, less than a second apart, are each collected in the
// order they were made: the stack tells its own writes apart by what they carry, not by
// the time, and never takes the clipboard from a copy it has not read yet.
TEST_F(CopyStackRoad, CopiesAThirdOfASecondApartAreEachCollectedAndPastedInOrder)
{
    open();
    const QStringList texts{"<1>", "<2>", "<3>", "<4>", "<5>", "<6>"};
    for (const QString &t : texts) {
        owners.emplace_back();
        ASSERT_TRUE(owners.back().copyWithXclipAndWaitOwner(t.toUtf8()));
        pause(300);
    }
    // The sixth copy joins as the sixth row (the panel scrolls to it).
    ASSERT_TRUE(qvtest::waitUntil([&] { return count("newInsertedIndex: 5") > 0; })) << shell->output().constData() << shell->errors().constData();
    pause(300);
    pressPaste(3);
    EXPECT_TRUE(waitForTarget(QStringLiteral("<1><2><3>"))) << targetText().toStdString() << shell->output().constData();
    pressPaste(3);
    EXPECT_TRUE(waitForTarget(QStringLiteral("<1><2><3><4><5><6>"))) << targetText().toStdString() << shell->output().constData();
    EXPECT_FALSE(shell->output().contains("suppress"));
    EXPECT_TRUE(shell->output().contains("onConsumed after display=6 used=0")) << "six items, all pasted once";
}

struct PaceCase {
    const char *name;
    int gapMs;         // between the program hearing one Ctrl+V and the next press
    int slowPasteMs;   // the field asks for the clipboard this long after the key; 0: at once
    bool ctrlHeld = false; // Ctrl held down through the three V, let go of right after
};
void PrintTo(const PaceCase &c, std::ostream *os) { *os << c.name; }

class CopyStackPaceRoad : public CopyStackRoad, public ::testing::WithParamInterface<PaceCase> {
protected:
    // Every press the program heard: pasted, held for the next item, or taken for a
    // duplicate of the last.
    int heard() { return count("observed Cmd+V") + count("holds Cmd+V") + count("ignored duplicate"); }
    // Types `keys` with xdotool once the program has heard the last paste key: the
    // program learns of the key as the field gets it, and holds the keys from then on.
    void typeOnceHeard(const QStringList &keys)
    {
        const int before = heard();
        ASSERT_TRUE(qvx::xdotool(keys));
        ASSERT_TRUE(qvtest::waitUntil([&] { return heard() > before; })) << shell->output().constData();
    }
};

// Each Ctrl+V pastes the next item whatever the pace: one pressed while the last paste's
// item is still waiting to be read (a field that asks late, or a press right after the
// last) is held until the next item is on the clipboard, so the field never gets the
// same item twice, nor a refusal; one whose Ctrl was let go of meanwhile still pastes.
TEST_P(CopyStackPaceRoad, EachCtrlVPastesTheNextItem)
{
    const PaceCase c = GetParam();
    open({}, QStringLiteral("qv_paste_target"),
         c.slowPasteMs ? QStringList{QStringLiteral("--slow-paste"), QString::number(c.slowPasteMs)} : QStringList{});
    copy({"<1>", "<2>", "<3>", "<4>"});
    const QString key = QStringLiteral("key");
    if (c.ctrlHeld) {
        ASSERT_TRUE(qvx::xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl")}));
    }
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            pause(c.gapMs);
        typeOnceHeard({key, c.ctrlHeld ? QStringLiteral("v") : QStringLiteral("ctrl+v")});
    }
    if (c.ctrlHeld) {
        ASSERT_TRUE(qvx::xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl")}));
    }
    EXPECT_TRUE(waitForTarget(QStringLiteral("<1><2><3>"))) << targetText().toStdString() << shell->output().constData();
    // Nothing arrives late, and each paste used up one item.
    pause(600);
    EXPECT_EQ(targetText(), QStringLiteral("<1><2><3>"));
    EXPECT_EQ(count("onConsumed before"), 3) << shell->output().constData();
    EXPECT_TRUE(shell->output().contains("onConsumed after display=1 used=3"));
    EXPECT_FALSE(shell->output().contains("ignored duplicate"));
    // The keyboard is the user's again: typing reaches the field.
    ASSERT_TRUE(qvx::xdotool({QStringLiteral("type"), QStringLiteral("ok")}));
    EXPECT_TRUE(waitForTarget(QStringLiteral("<1><2><3>ok"))) << targetText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Paces, CopyStackPaceRoad,
    ::testing::Values(PaceCase{"at_once", 0, 0}, PaceCase{"20ms", 20, 0}, PaceCase{"300ms", 300, 0},
                      PaceCase{"slow_field_at_once", 0, 400}, PaceCase{"slow_field_20ms", 20, 400},
                      PaceCase{"slow_field_300ms", 300, 400}, PaceCase{"ctrl_held_50ms", 50, 0, true},
                      PaceCase{"slow_field_ctrl_held_50ms", 50, 400, true}),
    [](const auto &info) { return std::string(info.param.name); });

// In a text field of either toolkit Ctrl+Shift+V pastes nothing, and uses up nothing;
// paste all, merged, puts the separator of the post action after each item.
class CopyStackFieldRoad : public CopyStackRoad, public ::testing::WithParamInterface<const char *> {};

TEST_P(CopyStackFieldRoad, CtrlShiftVUsesUpNothingAndPasteAllPutsTheSeparatorBetweenItems)
{
    open("postAction=text\npostActionText=\" | \"\nKeyboardShortcuts_copyStackPasteAllWithMerge=Meta+M\n", QString::fromLatin1(GetParam()));
    copy({"one", "two", "three"});
    ASSERT_TRUE(qvx::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+v")}));
    pause(600);
    EXPECT_EQ(count("onConsumed before"), 0) << "nothing pasted, nothing used up";
    EXPECT_TRUE(shell->output().contains("does not paste in the program in front"));
    pressPaste(1);
    EXPECT_TRUE(waitForTarget(QStringLiteral("one | "))) << targetText().toStdString();
    ASSERT_TRUE(qvx::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")}));
    ASSERT_TRUE(waitForTarget(QString()));
    ASSERT_TRUE(qvx::xdotool({QStringLiteral("key"), QStringLiteral("super+m")}));
    // The one already pasted is used; the two waiting ones are merged.
    EXPECT_TRUE(waitForTarget(QStringLiteral("two | three | "))) << targetText().toStdString() << shell->output().constData();
}

INSTANTIATE_TEST_SUITE_P(Toolkits, CopyStackFieldRoad, ::testing::Values("qv_paste_target", "qv_gtk_paste_target"),
                         [](const auto &info) { return std::string(info.param[3] == 'g' ? "gtk" : "qt"); });

// A stock xterm pastes the primary selection with Shift+Insert and takes Ctrl+V for a
// control character: the stack's items wait in the primary selection too, Shift+Insert
// pastes them one after another, and Ctrl+V uses up nothing.
TEST_F(CopyStackRoad, AStockXtermPastesTheItemsWithShiftInsert)
{
    open({}, QStringLiteral("xterm"));
    copy({"one", "two", "three"});
    ASSERT_TRUE(qvx::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+v")}));
    pause(400);
    EXPECT_EQ(count("onConsumed before"), 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(qvx::xdotool({QStringLiteral("key"), QStringLiteral("shift+Insert")}));
        pause(400);
    }
    EXPECT_TRUE(waitForTarget(QStringLiteral("\x16onetwothree"))) << targetText().toStdString() << shell->output().constData();
    EXPECT_EQ(count("onConsumed before"), 3);
}

TEST_F(CopyStackRoad, WithRemoveAfterPasteTheStackEmptiesAndStaysOpen)
{
    open("removeAfterPaste=true\n");
    copy({"a", "b", "c"});
    pressPaste(3);
    EXPECT_TRUE(waitForTarget(QStringLiteral("abc")));
    EXPECT_TRUE(shell->output().contains("onConsumed after display=0 used=0"));
    EXPECT_FALSE(visiblePanel().isEmpty());
}

struct PostActionCase {
    const char *name;
    QByteArray settings;
    bool oneByOneHotKey; // else each item by its own Ctrl+V
    QString text;
    QByteArray keyLine; // what follows each paste
};
void PrintTo(const PostActionCase &c, std::ostream *os) { *os << c.name; }

class CopyStackPasteAllRoad : public CopyStackRoad, public ::testing::WithParamInterface<PostActionCase> {};

// The post action follows each paste alone: a modifier the user still holds (Super of
// the hot key) is let go of first.
TEST_P(CopyStackPasteAllRoad, EachPasteIsFollowedByThePostActionWithoutModifiers)
{
    const PostActionCase c = GetParam();
    open(c.settings + "KeyboardShortcuts_copyStackPasteAllOneByOne=Meta+O\n");
    copy({"A", "B", "C"});
    if (c.oneByOneHotKey) {
        ASSERT_TRUE(qvx::xdotool({QStringLiteral("keydown"), QStringLiteral("super")}));
        ASSERT_TRUE(qvx::xdotool({QStringLiteral("key"), QStringLiteral("o")}));
        pause(1500);
        ASSERT_TRUE(qvx::xdotool({QStringLiteral("keyup"), QStringLiteral("super")}));
    } else {
        pressPaste(3);
    }
    EXPECT_TRUE(waitForTarget(c.text)) << targetText().toStdString() << shell->output().constData() << shell->errors().constData() << target.output().constData();
    ASSERT_TRUE(qvtest::waitUntil([&] { return target.output().count(c.keyLine) == 3; })) << target.output().constData();
    EXPECT_EQ(target.output().count("key:"), 3) << target.output().constData();
}

INSTANTIATE_TEST_SUITE_P(
    PostActions, CopyStackPasteAllRoad,
    ::testing::Values(PostActionCase{"enterOneByOne", "postAction=enter\n", true, QStringLiteral("ABC"), "key:Enter mods:0"},
                      PostActionCase{"enterEachCtrlV", "postAction=enter\n", false, QStringLiteral("ABC"), "key:Enter mods:0"},
                      PostActionCase{"tabOneByOne", "postAction=tab\n", true, QStringLiteral("ABC"), "key:Tab mods:0"},
                      PostActionCase{"tabEachCtrlV", "postAction=tab\n", false, QStringLiteral("ABC"), "key:Tab mods:0"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CopyStackRoad, PasteAllMergedJoinsTheTextsWithTheSeparator)
{
    open("postAction=text\npostActionText=|\nKeyboardShortcuts_copyStackPasteAllWithMerge=Meta+M\n");
    copy({"A", "B", "C"});
    ASSERT_TRUE(qvx::xdotool({QStringLiteral("key"), QStringLiteral("super+m")}));
    EXPECT_TRUE(waitForTarget(QStringLiteral("A|B|C|"))) << targetText().toStdString() << shell->output().constData();
    // The items stay, and the next Ctrl+V gives the first of them with its text.
    pause(400);
    pressPaste(1);
    EXPECT_TRUE(waitForTarget(QStringLiteral("A|B|C|A|"))) << targetText().toStdString();
}

// Rows are cards; a row's edit button opens the item editor over the panel, which takes
// the keys while it is open and leaves the other program active; what it saves is what
// the next Ctrl+V in that program pastes.
TEST_F(CopyStackRoad, AnEditedRowIsWhatTheNextCtrlVPastes)
{
    open();
    copy({"draft text", "second item"});
    screenshot(QStringLiteral("copystack-rows-as-cards.png"));
    const int before = shownWindows();
    clickAt(editButton(0));
    ASSERT_TRUE(qvtest::waitUntil([&] { return shownWindows() > before; })) << "no editor";
    pause(500);
    screenshot(QStringLiteral("copystack-row-editor.png"));
    ASSERT_TRUE(qvx::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")}));
    ASSERT_TRUE(qvx::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("edited text")}));
    ASSERT_TRUE(qvx::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+s")}));
    // Saved, the editor closes by itself.
    ASSERT_TRUE(qvtest::waitUntil([&] { return shownWindows() == before; }));
    pause(400);
    screenshot(QStringLiteral("copystack-row-edited.png"));
    EXPECT_EQ(activeWindow(), targetWindow);
    EXPECT_TRUE(targetText().isEmpty()) << "the typing went into the editor, not the other program";

    pressPaste(2);
    EXPECT_TRUE(waitForTarget(QStringLiteral("edited textsecond item"))) << targetText().toStdString();
    screenshot(QStringLiteral("copystack-edited-pasted.png"));
    // Copied and edited text never reaches the program's output.
    for (const char *text : {"draft", "edited", "second item"})
        EXPECT_FALSE(shell->output().contains(text)) << text;
}

// The toolbar's brush opens the output-format switches; one switched there applies to the
// item waiting on the clipboard, so the next Ctrl+V pastes it formatted.
TEST_F(CopyStackRoad, TheFormatBrushSwitchesAFormatTheNextCtrlVApplies)
{
    open();
    copy({"quiet words", "more"});
    const int before = shownWindows();
    clickAt(formatBrush());
    ASSERT_TRUE(qvtest::waitUntil([&] { return shownWindows() > before; })) << "no popover";
    pause(400);
    // The panel stands at the top of the screen: the popover opens below the brush; its
    // "UPPER CASE" switch is the second of the case switches.
    clickAt(panelOrigin() + QPoint(112, 416));
    pause(300);
    screenshot(QStringLiteral("copystack-format-brush.png"));
    ASSERT_TRUE(qvx::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(qvtest::waitUntil([&] { return shownWindows() == before; }));
    EXPECT_EQ(activeWindow(), targetWindow) << shell->output().constData();
    pressPaste(2);
    EXPECT_TRUE(waitForTarget(QStringLiteral("QUIET WORDSMORE"))) << targetText().toStdString();
}

TEST_F(CopyStackRoad, DraggingARowReordersTheStackAndDraggingItOutGivesItsText)
{
    open();
    copy({"a", "b", "c"});
    // "a" dropped on the lower half of "c": after it.
    drag(rowCentre(0), rowCentre(2) + QPoint(0, 8));
    // "b" dragged onto the other program's field: it receives the row's text, the stack
    // keeps the row.
    QByteArray geometry = tool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), targetWindow});
    const QRegularExpression re(QStringLiteral("Position: (-?\\d+),(-?\\d+)"));
    const auto m = re.match(QString::fromLatin1(geometry));
    ASSERT_TRUE(m.hasMatch());
    drag(rowCentre(0), QPoint(m.captured(1).toInt() + 100, m.captured(2).toInt() + 15));
    EXPECT_TRUE(waitForTarget(QStringLiteral("b"))) << targetText().toStdString() << shell->output().constData() << target.output().constData();
    ASSERT_TRUE(qvx::activateWindow(qvx::WindowQuery::byName(QLatin1Char('^') + kTargetTitle + QLatin1Char('$'))));
    ASSERT_TRUE(qvx::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")}));
    pressPaste(3);
    EXPECT_TRUE(waitForTarget(QStringLiteral("bca"))) << targetText().toStdString();
}

} // namespace
