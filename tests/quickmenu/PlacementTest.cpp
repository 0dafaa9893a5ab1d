// Where the popup opens: below the caret (the glyph before it, a new line, wide text
// rectangles), below the focused element, and the fallbacks on the screens.
#include "QuickMenuFixture.h"

#include "foundation/UserDefaults.h"
#include "platform/Accessibility.h"
#include "quickmenu/CaretProbe.h"
#include "quickmenu/CursorUtils.h"
#include "quickmenu/PopupPlacement.h"
#include "quickmenu/SpotlightishWindowController.h"
#include "testmain/TestSupport.h"
#include "viewkit/KeyablePanel.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <future>
#include <map>

using namespace qv;

namespace {

// An accessible element of another program, as a test describes it.
struct FakeElement : AccessibleElement {
    std::optional<QString> identifier() const override { return std::nullopt; }
    std::optional<QString> title() const override { return std::nullopt; }
    std::optional<bool> enabled() const override { return true; }
    AccessibleElementPtr menuBar() const override { return nullptr; }
    std::optional<std::vector<AccessibleElementPtr>> children() const override { return kids; }
    std::optional<QString> menuItemCmdChar() const override { return std::nullopt; }
    std::optional<int> menuItemCmdModifiers() const override { return std::nullopt; }
    std::optional<int> menuItemCmdVirtualKey() const override { return std::nullopt; }
    bool press() override { return false; }
    std::optional<TextRange> selectedTextRange() const override
    {
        if (textGate.valid())
            textGate.wait();
        return selection;
    }
    std::optional<QRect> boundsForRange(int location, int length) const override
    {
        if (auto it = glyphs.find({location, length}); it != glyphs.end())
            return it->second;
        return std::nullopt;
    }
    std::optional<QRect> frame() const override { return box; }
    std::optional<bool> isWindow() const override { return window; }

    std::optional<TextRange> selection;
    std::map<std::pair<int, int>, QRect> glyphs;
    std::optional<QRect> box;
    bool window = false;
    std::vector<AccessibleElementPtr> kids;
    // While set, the program answers its text range only when the test lets it.
    std::shared_future<void> textGate;
};

struct FakeAccessibility : Accessibility {
    bool isTrusted() override { return true; }
    AccessibleElementPtr focusedApplication() override { return nullptr; }
    AccessibleElementPtr applicationForProcess(qint64 pid) override { return pid == frontProcess ? frontApp : nullptr; }
    AccessibleElementPtr focusedElement() override
    {
        readOn = QThread::currentThread();
        ++walksOfEveryProgram;
        if (focusGate.valid())
            focusGate.wait();
        return focused;
    }
    AccessibleElementPtr focusedElement(const AccessibleElement &application) override
    {
        readOn = QThread::currentThread();
        return &application == frontApp.get() ? focusedInFront : nullptr;
    }
    std::optional<QRect> caretRect() override { return std::nullopt; }
    bool trackFocus() override
    {
        trackedOn = QThread::currentThread();
        return true;
    }
    AccessibleElementPtr lastFocusedElement(qint64 processId) override
    {
        return processId == lastFocusedProcess ? lastFocused : nullptr;
    }
    AccessibleElementPtr focused;
    // The program of the active window as the bus publishes it, and its focused element.
    qint64 frontProcess = -1;
    AccessibleElementPtr frontApp;
    AccessibleElementPtr focusedInFront;
    int walksOfEveryProgram = 0;
    AccessibleElementPtr lastFocused;
    qint64 lastFocusedProcess = -1;
    std::atomic<QThread *> readOn = nullptr;
    std::atomic<QThread *> trackedOn = nullptr;
    // While set, the focused element is answered only when the test lets it.
    std::shared_future<void> focusGate;
};

struct CaretTest : ::testing::Test {
    CaretTest()
    {
        cursor.screenFrames = [] { return QList<QRectF>{QRectF(0, 0, 1280, 800)}; };
        field = std::make_shared<FakeElement>();
        a11y.focused = field;
    }
    FakeAccessibility a11y;
    CursorUtils cursor{a11y};
    std::shared_ptr<FakeElement> field;
};

TEST_F(CaretTest, TheCaretRuleAndItsFallbacks)
{
    struct Case {
        const char *name;
        std::optional<AccessibleElement::TextRange> selection;
        std::map<std::pair<int, int>, QRect> glyphs;
        std::optional<QRect> frame;
        bool window;
        std::optional<QPointF> expected;
    };
    const QRect fieldFrame(100, 100, 400, 30);
    for (const Case &c : {
             // The glyph before the caret: its right edge, its bottom.
             Case{"mid line", AccessibleElement::TextRange{5, 0}, {{{4, 1}, QRect(150, 105, 8, 20)}, {{5, 1}, QRect(158, 105, 8, 20)}},
                  fieldFrame, false, QPointF(158, 125)},
             // After the last character of a wrapped line: the start of the next line.
             Case{"wrapped", AccessibleElement::TextRange{9, 0}, {{{8, 1}, QRect(480, 105, 8, 20)}, {{9, 1}, QRect(104, 125, 8, 20)}},
                  fieldFrame, false, QPointF(104, 145)},
             // At the end of the text there is no glyph after: the one before.
             Case{"end", AccessibleElement::TextRange{5, 0}, {{{4, 1}, QRect(150, 105, 8, 20)}}, fieldFrame, false, QPointF(158, 125)},
             // A selection wider than 100 points: its left edge.
             Case{"wide", AccessibleElement::TextRange{0, 30}, {{{0, 30}, QRect(104, 105, 120, 20)}}, fieldFrame, false,
                  QPointF(104, 125)},
             // At the start of the text: the field itself (wider than 100: its left edge).
             Case{"start", AccessibleElement::TextRange{0, 0}, {}, fieldFrame, false, QPointF(100, 130)},
             // A narrow field: its right edge.
             Case{"narrow field", std::nullopt, {}, QRect(100, 100, 80, 30), false, QPointF(180, 130)},
             // A window is no anchor; nothing found at all.
             Case{"window", std::nullopt, {}, QRect(0, 0, 600, 400), true, std::nullopt},
             // A field off every screen.
             Case{"off screen", std::nullopt, {}, QRect(3000, 100, 400, 30), false, std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        field->selection = c.selection;
        field->glyphs = c.glyphs;
        field->box = c.frame;
        field->window = c.window;
        EXPECT_EQ(cursor.getActiveInsertionPointPosition(), c.expected);
    }
}

TEST_F(CaretTest, ATextDescendantOfTheFocusedElement)
{
    // The focused element is a window-like container; its text child has the caret.
    field->window = true;
    field->box = QRect(0, 0, 800, 600);
    auto panel = std::make_shared<FakeElement>();
    auto text = std::make_shared<FakeElement>();
    text->selection = AccessibleElement::TextRange{3, 0};
    text->glyphs = {{{2, 1}, QRect(300, 200, 9, 18)}};
    panel->kids = {text};
    field->kids = {std::make_shared<FakeElement>(), panel};
    EXPECT_EQ(cursor.getActiveInsertionPointPosition(), QPointF(309, 218));
}

TEST_F(CaretTest, DevicePixelsBecomeLogicalOnce)
{
    cursor.devicePixelRatio = [] { return 2.0; };
    field->selection = AccessibleElement::TextRange{1, 0};
    field->glyphs = {{{0, 1}, QRect(200, 200, 16, 40)}};
    EXPECT_EQ(cursor.getActiveInsertionPointPosition(), QPointF(108, 120));
}

TEST_F(CaretTest, WhileAHotKeyHoldsTheKeyboardTheFrontProgramsLastFocusedElementStandsIn)
{
    // GTK reports no focus under another program's grab; its field still has the caret.
    a11y.focused = nullptr;
    a11y.lastFocused = field;
    a11y.lastFocusedProcess = 4242;
    field->selection = AccessibleElement::TextRange{1, 0};
    field->glyphs = {{{0, 1}, QRect(110, 105, 8, 20)}};
    cursor.frontmostProcess = 4242;
    EXPECT_EQ(cursor.getActiveInsertionPointPosition(), QPointF(118, 125));
    // Only for the program in front: another program's field is no stand-in.
    cursor.frontmostProcess = 77;
    EXPECT_EQ(cursor.getActiveInsertionPointPosition(), std::nullopt);
}

TEST_F(CaretTest, TheActiveWindowsProgramIsAskedAloneWhenItIsOnTheBus)
{
    // Asking every program waits out the bus's time-out on one that hangs: the program of
    // the active window is asked alone when the bus knows it, then its last focused
    // element stands in; every program is asked only when the bus does not know it.
    auto other = std::make_shared<FakeElement>(); // what a walk of every program finds
    other->selection = AccessibleElement::TextRange{1, 0};
    other->glyphs = {{{0, 1}, QRect(600, 500, 8, 20)}};
    field->selection = AccessibleElement::TextRange{1, 0};
    field->glyphs = {{{0, 1}, QRect(110, 105, 8, 20)}};
    a11y.focused = other;
    struct Case {
        const char *name;
        bool frontOnTheBus;
        bool focusedInFront;
        bool remembered;
        std::optional<QPointF> expected;
        int walksOfEveryProgram;
    };
    for (const Case &c : {
             Case{"focused in front", true, true, false, QPointF(118, 125), 0},
             Case{"front reads nothing focused", true, false, true, QPointF(118, 125), 0},
             Case{"front reads nothing, nothing remembered", true, false, false, std::nullopt, 0},
             Case{"front not on the bus", false, false, false, QPointF(608, 520), 1},
         }) {
        SCOPED_TRACE(c.name);
        a11y.frontProcess = 4242;
        a11y.frontApp = c.frontOnTheBus ? std::make_shared<FakeElement>() : nullptr;
        a11y.focusedInFront = c.focusedInFront ? field : nullptr;
        a11y.lastFocused = c.remembered ? field : nullptr;
        a11y.lastFocusedProcess = 4242;
        a11y.walksOfEveryProgram = 0;
        cursor.frontmostProcess = 4242;
        EXPECT_EQ(cursor.getActiveInsertionPointPosition(), c.expected);
        EXPECT_EQ(a11y.walksOfEveryProgram, c.walksOfEveryProgram);
    }
}

TEST_F(CaretTest, AnyAnswerOfTheProgramAskedSaysItIsAlive)
{
    // What tells a slow program from one that hangs: it has answered something.
    struct Case {
        const char *name;
        bool focused;  // it names its focused element
        bool standIn;  // else its element that took the focus last stands in
        bool hasText;  // the element answers a text range
        bool hasFrame; // the element answers a frame
        bool heard;
    };
    for (const Case &c : {
             Case{"names its focused element", true, false, false, false, true},
             Case{"a stand-in answers its text range", false, true, true, false, true},
             Case{"a stand-in answers its frame", false, true, false, true, true},
             Case{"a stand-in: the program told where its focus went", false, true, false, false, true},
             Case{"nothing focused, nothing remembered", false, false, false, false, false},
         }) {
        SCOPED_TRACE(c.name);
        a11y.focused = c.focused ? field : nullptr;
        a11y.lastFocused = c.standIn ? field : nullptr;
        a11y.lastFocusedProcess = 4242;
        cursor.frontmostProcess = 4242;
        field->selection = c.hasText ? std::optional(AccessibleElement::TextRange{1, 0}) : std::nullopt;
        field->glyphs = {{{0, 1}, QRect(110, 105, 8, 20)}};
        field->box = c.hasFrame ? std::optional(QRect(100, 100, 400, 30)) : std::nullopt;
        int heard = 0;
        cursor.answered = [&heard] { ++heard; };
        cursor.getActiveInsertionPointPosition();
        EXPECT_EQ(heard > 0, c.heard);
    }
}

TEST(CaretProbe, ReadsOnItsOwnThreadAndAnswersOnTheAskingOne)
{
    FakeAccessibility a11y;
    auto field = std::make_shared<FakeElement>();
    field->selection = AccessibleElement::TextRange{1, 0};
    field->glyphs = {{{0, 1}, QRect(110, 105, 8, 20)}};
    a11y.focused = field;
    CaretProbe probe(a11y);
    CaretProbe::Desktop desktop;
    desktop.screens = {QRectF(0, 0, 1280, 800)};
    std::optional<CaretProbe::Reading> reading;
    QThread *answeredOn = nullptr;
    probe.read(desktop, [&](const CaretProbe::Reading &r) {
        reading = r;
        answeredOn = QThread::currentThread();
    });
    ASSERT_TRUE(qvtest::waitUntil([&] { return reading.has_value(); }));
    EXPECT_EQ(reading->insertionPoint, QPoint(118, 125));
    EXPECT_EQ(answeredOn, QThread::currentThread());
    EXPECT_NE(a11y.readOn.load(), QThread::currentThread());
    // Focus is followed from the thread that reads.
    EXPECT_EQ(a11y.trackedOn.load(), a11y.readOn.load());
}

// The popup waits for the caret of a program that answers, however slowly, longer than
// for one that has answered nothing.
struct CaretPatienceTest : qvtest::QuickMenuFixture {
    CaretPatienceTest()
    {
        addTexts(3);
        field = std::make_shared<FakeElement>();
        field->selection = AccessibleElement::TextRange{1, 0};
        field->glyphs = {{{0, 1}, QRect(192, 142, 8, 20)}};
        a11y.focused = field;
        SpotlightishWindowController::Services s(*manager);
        s.scheduler = &time();
        s.accessibility = &a11y;
        s.automationTraces = false;
        popup = std::make_unique<SpotlightishWindowController>(std::move(s));
    }
    ~CaretPatienceTest() override { popup.reset(); }

    // Where the panel stands once it shows, or none while it waits.
    std::optional<QPoint> placed()
    {
        QCoreApplication::processEvents();
        if (!popup->panel()->isVisible())
            return std::nullopt;
        return popup->panel()->geometry().topLeft();
    }
    void close()
    {
        popup->closePanel();
        time().advance(1000);
        QCoreApplication::processEvents();
    }

    FakeAccessibility a11y;
    std::shared_ptr<FakeElement> field;
    std::unique_ptr<SpotlightishWindowController> popup;
};

TEST_F(CaretPatienceTest, AProgramThatHasAnsweredIsWaitedForLongerThanOneThatHasNot)
{
    // Without delays: the place at the caret, at once.
    const auto opened = time().now();
    popup->showPanel();
    ASSERT_TRUE(qvtest::waitUntil([&] { return placed().has_value(); }));
    const QPoint atCaret = *placed();
    EXPECT_EQ(time().now(), opened);
    close();

    struct Case {
        const char *name;
        bool focusAnswered;                 // the program names its focused element at once
        std::optional<int> caretAfterMs;    // when its caret comes (none: not while the test waits)
        int placedAtMs;                     // when the panel shows
        bool atTheCaret;
    };
    for (const Case &c : {
             Case{"alive, its caret after 600 ms", true, 600, 600, true},
             Case{"alive, its caret not by 750 ms", true, std::nullopt, 750, false},
             Case{"nothing answered by 250 ms", false, std::nullopt, 250, false},
         }) {
        SCOPED_TRACE(c.name);
        std::promise<void> focus, text;
        a11y.focusGate = c.focusAnswered ? std::shared_future<void>() : focus.get_future().share();
        field->textGate = text.get_future().share();
        const auto start = time().now();
        popup->showPanel();
        if (c.focusAnswered) {
            // The probe now waits for the text range: the program has answered.
            ASSERT_TRUE(qvtest::waitUntil([&] { return a11y.readOn.load() != nullptr && a11y.walksOfEveryProgram > 0; }));
        }
        QThread::msleep(50);
        std::optional<QPoint> at;
        for (int ms = 50; ms <= 800 && !at; ms += 50) {
            time().advance(50);
            if (c.caretAfterMs && ms == *c.caretAfterMs) {
                text.set_value();
                ASSERT_TRUE(qvtest::waitUntil([&] { return placed().has_value(); }));
            }
            at = placed();
            if (at) {
                EXPECT_EQ((time().now() - start).count(), c.placedAtMs);
            }
        }
        ASSERT_TRUE(at);
        EXPECT_EQ(*at == atCaret, c.atTheCaret);
        // A late answer moves nothing.
        if (!c.caretAfterMs)
            text.set_value();
        if (!c.focusAnswered)
            focus.set_value();
        QThread::msleep(50);
        EXPECT_EQ(placed(), at);
        close();
        a11y.walksOfEveryProgram = 0;
        field->textGate = {};
        a11y.focusGate = {};
    }
}

struct PlacementTest : ::testing::Test {
    PlacementTest()
    {
        desktop.screens = [this] { return screens; };
        desktop.mainScreen = [] { return 0; };
        desktop.mousePosition = [] { return QPoint(640, 300); };
        desktop.frontmostWindowFrame = [this] { return windowFrame; };
        desktop.frontmostBundleId = [this] { return app; };
        desktop.insertionPoint = [this] { return caret; };
        desktop.focusedElementAnchor = [this] { return element; };
    }
    PopupPlacement placement() { return PopupPlacement(desktop, defaults); }

    qvtest::TempProfile profile;
    UserDefaults &defaults = UserDefaults::standard();
    PopupPlacement::Desktop desktop;
    QList<PopupPlacement::Screen> screens{{QRect(0, 0, 1280, 800), QRect(0, 24, 1280, 776)},
                                          {QRect(1280, 0, 1920, 1080), QRect(1280, 0, 1920, 1080)}};
    std::optional<QRect> windowFrame;
    QString app = QStringLiteral("org.example.editor");
    std::optional<QPoint> caret;
    std::optional<std::pair<QPoint, QSize>> element;
};

TEST_F(PlacementTest, BelowTheCaretOnTheCaretsOwnScreen)
{
    const QSize panel(340, 200);
    struct Case {
        const char *name;
        QPoint caret;
        QPoint expected;
    };
    for (const Case &c : {Case{"plain", QPoint(400, 300), QPoint(400, 300)},
                          // 10 points above the bottom: the panel stays 16 points above it.
                          Case{"near the bottom", QPoint(400, 790), QPoint(400, 800 - 16 - 200)},
                          Case{"near the right edge", QPoint(1200, 300), QPoint(1280 - 340, 300)},
                          // On the second screen the second screen's edges count.
                          Case{"second screen", QPoint(3100, 1070), QPoint(3200 - 340, 1080 - 16 - 200)}}) {
        SCOPED_TRACE(c.name);
        caret = c.caret;
        EXPECT_EQ(placement().positionPanel(std::nullopt, panel), c.expected);
    }
}

TEST_F(PlacementTest, FallbacksWhenNoCaretIsFound)
{
    const QSize panel(340, 400);
    windowFrame = QRect(100, 100, 600, 300);
    struct Case {
        const char *fallback;
        QString app;
        QPoint expected;
    };
    for (const Case &c : {
             Case{"cursor", {}, QPoint(640, 300)},
             // Taller than the window: aligned with its top, one point above.
             Case{"window", {}, QPoint(100 + (600 - 340) / 2 + 1, 99)},
             Case{"center", {}, QPoint((1280 - 340) / 2 + 1, 24 + (776 - 400) / 2 - 1)},
             // No place for the status item here: the pointer.
             Case{"statusItem", {}, QPoint(640, 300)},
         }) {
        SCOPED_TRACE(c.fallback);
        defaults.set(QStringLiteral("textFallbackPosition"), QString::fromLatin1(c.fallback));
        EXPECT_EQ(placement().positionPanel(std::nullopt, panel), c.expected);
    }
    // "popupPosition" "statusItem" too.
    defaults.set(QStringLiteral("popupPosition"), QStringLiteral("statusItem"));
    EXPECT_EQ(placement().positionPanel(std::nullopt, panel), QPoint(640, 300));
    // "center" on the screen "popupScreen" names; an index past the screens: the main one.
    defaults.set(QStringLiteral("popupPosition"), QStringLiteral("center"));
    defaults.set(QStringLiteral("popupScreen"), 2);
    EXPECT_EQ(placement().positionPanel(std::nullopt, panel), QPoint(1280 + (1920 - 340) / 2 + 1, (1080 - 400) / 2 - 1));
    defaults.set(QStringLiteral("popupScreen"), 7);
    EXPECT_EQ(placement().positionPanel(std::nullopt, panel), QPoint((1280 - 340) / 2 + 1, 24 + (776 - 400) / 2 - 1));
}

TEST_F(PlacementTest, TheCaretIsNotSearchedInFallbackApplications)
{
    caret = QPoint(400, 300);
    app = QStringLiteral("com.apple.FinalCut");
    EXPECT_EQ(placement().positionPanel(std::nullopt, QSize(340, 200)), QPoint(640, 300));
}

TEST_F(PlacementTest, AFocusedElementWithoutCaretAndATallOne)
{
    const QSize panel(340, 150);
    element = std::make_pair(QPoint(200, 500), QSize(300, 30));
    EXPECT_EQ(placement().positionPanel(std::nullopt, panel), QPoint(200, 500));
    // Taller than twice the panel: up into the element by half the difference.
    element = std::make_pair(QPoint(200, 700), QSize(300, 500));
    EXPECT_EQ(placement().positionPanel(std::nullopt, panel), QPoint(200, 700 - (500 - 150) / 2));
}

TEST_F(PlacementTest, AutomationTraces)
{
    QStringList lines;
    desktop.automationTrace = [&](const QString &l) { lines << l; };
    caret = QPoint(412, 633);
    placement().positionPanel(std::nullopt, QSize(340, 100));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("QuickMenu automation autoPosition branch=activeInsertionPoint point=(412.0, 633.0)"),
                                  QStringLiteral("QuickMenu automation position source=textCursor ideal=(412.0, 633.0) final=(412.0, 633.0)")}));
}

} // namespace
