// The popup's keys on a manual clock: digits and Return act on release, a hold opens the
// format menu, repeats of a held key never act twice, and typing starts a search.
#include "QuickMenuFixture.h"

#include "quickmenu/PopupKeyHandler.h"
#include "quickmenu/QuickMenuOptionsWindowController.h"

#include <QKeyEvent>
#include <QSignalSpy>

using namespace qvtest;
using qv::ObjectId;
using qv::PopupKey;
using qv::PopupKeyHandler;
using qv::QuickMenuViewState;
using Code = qv::PopupKey::Code;

namespace {

// A format menu that records what it was asked.
class RecordingFormatMenu : public qv::FormatMenuPresenter {
public:
    bool showing() const override { return open; }
    void show(const ObjectId &item, const QPoint &topLeft) override
    {
        open = true;
        shownFor = item;
        at = topLeft;
    }
    void close() override
    {
        open = false;
        if (onMenuClosed)
            onMenuClosed();
    }
    bool open = false;
    ObjectId shownFor;
    QPoint at;
};

// The popup shown over the store's items, its keys handled, its format menu recorded.
struct PopupKeysFixture : QuickMenuFixture {
    // Call once the items are added.
    void showWithCards()
    {
        makeState();
        state->prepareForShow();
        state->loadCurrentTab();
        state->setFormatMenu(&menu);
        // Cards 40 points high from the top of a window at (100, 200).
        for (int p = 0; p < 10; ++p)
            state->viewFrames[p] = QRect(8, 8 + 40 * p, 320, 40);
        state->cardScreenRect = [](const QRect &r) { return std::optional<QRect>(r.translated(100, 200)); };
        keys = std::make_unique<PopupKeyHandler>(*state);
        keys->showing = [this] { return showing; };
    }
    void press(const PopupKey &k) { keys->keyDown(k); }
    void release(const PopupKey &k) { keys->keyUp(k); }
    // A press held for heldMs, released, and the release settled.
    void tap(const PopupKey &k, int heldMs = 50)
    {
        press(k);
        time().advance(heldMs);
        release(k);
        time().advance(PopupKeyHandler::kRepeatGrace);
    }

    RecordingFormatMenu menu;
    std::unique_ptr<PopupKeyHandler> keys;
};

struct KeyTest : PopupKeysFixture {
    KeyTest()
    {
        ids = addTexts(23);
        showWithCards();
    }
    // The item of the n-th newest item (0: the newest).
    ObjectId newest(int n) const { return ids[ids.size() - 1 - n]; }

    QList<ObjectId> ids;
};

TEST_F(KeyTest, DigitsAndReturnActOnReleaseAndHoldsOpenTheFormatMenu)
{
    struct Case {
        const char *name;
        PopupKey key;
        int heldMs;
        int selectedNewest; // -1: nothing chosen
        bool menu;
    };
    const PopupKey four = PopupKey::typed(QStringLiteral("4"));
    const PopupKey zero = PopupKey::typed(QStringLiteral("0"));
    const PopupKey ret = PopupKey::named(Code::returnKey);
    for (const Case &c : {Case{"short 4", four, 100, 3, false}, Case{"held 4", four, 200, -1, true},
                          Case{"0 on pages of 5", zero, 50, -1, false}, Case{"short Return", ret, 50, 0, false},
                          Case{"held Return", ret, 250, -1, true}}) {
        SCOPED_TRACE(c.name);
        selected.clear();
        state->setUserIndex(1);
        tap(c.key, c.heldMs);
        if (c.selectedNewest < 0)
            EXPECT_TRUE(selected.empty());
        else
            EXPECT_EQ(selected, std::vector<ObjectId>{newest(c.selectedNewest)});
        EXPECT_EQ(menu.open, c.menu);
        // The menu takes the release; closing it ends the press.
        EXPECT_EQ(state->isNumberDown, c.menu);
        if (c.menu) {
            EXPECT_TRUE(state->ignoreNextResign);
            // Below the card, at its lower left corner on the screen.
            const int position = c.key.code == Code::returnKey ? 0 : 3;
            EXPECT_EQ(menu.at, QPoint(108, 200 + 8 + 40 * position + 40));
            EXPECT_EQ(menu.shownFor, newest(position));
            menu.close();
            EXPECT_FALSE(state->isNumberDown);
        }
    }
}

TEST_F(KeyTest, RepeatsOfAHeldKeyNeverActTwice)
{
    // The desktop repeats a held key as releases and presses marked as repeats.
    PopupKey three = PopupKey::typed(QStringLiteral("3"));
    PopupKey repeat = three;
    repeat.autoRepeat = true;
    press(three);
    for (int i = 0; i < 10; ++i) {
        time().advance(30);
        EXPECT_TRUE(keys->keyUp(repeat));
        press(repeat);
    }
    EXPECT_TRUE(selected.empty());
    EXPECT_TRUE(menu.open) << "held past the long press";
    release(three);
    time().advance(PopupKeyHandler::kRepeatGrace);
    EXPECT_TRUE(selected.empty()) << "the release after the long press chooses nothing";

    // Return held the same way.
    menu.close();
    PopupKey ret = PopupKey::named(Code::returnKey);
    PopupKey retRepeat = ret;
    retRepeat.autoRepeat = true;
    press(ret);
    time().advance(40);
    keys->keyUp(retRepeat);
    press(retRepeat);
    time().advance(40);
    release(ret);
    time().advance(PopupKeyHandler::kRepeatGrace);
    // The long press highlighted card 3: Return chooses it, once.
    EXPECT_EQ(selected, std::vector<ObjectId>{newest(2)});
}

TEST_F(KeyTest, RepeatsAsPlainReleaseAndPressPairsNeverActEither)
{
    // Synthetic keys on X11 repeat as releases and presses the toolkit does not mark.
    const PopupKey one = PopupKey::typed(QStringLiteral("1"));
    press(one);
    for (int i = 0; i < 10; ++i) {
        time().advance(40);
        release(one);
        time().advance(1);
        press(one);
    }
    EXPECT_TRUE(selected.empty());
    EXPECT_TRUE(menu.open);
    release(one);
    time().advance(PopupKeyHandler::kRepeatGrace);
    EXPECT_TRUE(selected.empty());
    menu.close();
    // A quick tap still chooses, once the release has settled.
    tap(one);
    EXPECT_EQ(selected, std::vector<ObjectId>{newest(0)});
}

TEST_F(KeyTest, ChoosingWhatTheKeysName)
{
    // Option+7 on pages of 5: the page grows to 10 and card 7 is highlighted.
    press(PopupKey::typed(QStringLiteral("7"), Qt::AltModifier));
    time().runPending();
    EXPECT_TRUE(state->expanded());
    EXPECT_EQ(state->userIndex(), 7);
    // In preview mode a short digit moves the preview instead of choosing.
    state->setPreviewMode(true);
    tap(PopupKey::typed(QStringLiteral("2")));
    EXPECT_TRUE(selected.empty());
    EXPECT_EQ(state->userIndex(), 2);
    // Escape leaves the preview first, then closes.
    tap(PopupKey::named(Code::escape));
    EXPECT_FALSE(state->previewMode());
    EXPECT_EQ(closes, 0);
    tap(PopupKey::named(Code::escape));
    EXPECT_EQ(closes, 1);
}

TEST_F(KeyTest, TypingStartsASearchAndTheFieldKeepsItsKeys)
{
    EXPECT_TRUE(keys->keyDown(PopupKey::typed(QStringLiteral("a"))));
    EXPECT_TRUE(state->showSearch());
    EXPECT_EQ(state->searchFieldText(), QStringLiteral("a"));
    // Now the field has the keys: letters, Backspace and Ctrl+C reach it.
    EXPECT_FALSE(keys->keyDown(PopupKey::typed(QStringLiteral("b"))));
    EXPECT_FALSE(keys->keyDown(PopupKey::named(Code::backspace)));
    EXPECT_FALSE(keys->keyDown(PopupKey::typed(QStringLiteral("c"), Qt::ControlModifier)));
    // Escape hides the row; Ctrl+C then copies the highlighted item and closes.
    EXPECT_TRUE(keys->keyDown(PopupKey::named(Code::escape)));
    EXPECT_FALSE(state->showSearch());
    EXPECT_TRUE(keys->keyDown(PopupKey::typed(QStringLiteral("c"), Qt::ControlModifier)));
    EXPECT_EQ(closes, 1);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].item, newest(0));
    EXPECT_FALSE(copies[0].paste);
    // With Shift the letter is a capital and names no action.
    EXPECT_FALSE(keys->keyDown(PopupKey::typed(QStringLiteral("C"), Qt::ControlModifier | Qt::ShiftModifier)));
}

// In a search, every key that is none of the popup's own is the field's: handed to it
// (the popup may have read it before the field was there), Space and the editing keys
// as much as letters.
TEST_F(KeyTest, InASearchEveryKeyThatIsNotThePopupsOwnIsHandedToTheField)
{
    int handed = 0;
    keys->typeIntoSearchField = [&] {
        ++handed;
        return true;
    };
    ASSERT_TRUE(keys->keyDown(PopupKey::typed(QStringLiteral("n"))));
    ASSERT_TRUE(state->showSearch());
    EXPECT_EQ(handed, 0) << "the first letter opens the search";
    const struct {
        const char *name;
        PopupKey key;
        bool field;
    } cases[] = {
        {"a letter", PopupKey::typed(QStringLiteral("u")), true},
        {"a digit", PopupKey::typed(QStringLiteral("4")), true},
        {"Space", PopupKey::named(Code::space), true},
        {"Backspace", PopupKey::named(Code::backspace), true},
        {"Left", PopupKey::named(Code::left), true},
        {"Right", PopupKey::named(Code::right), true},
        {"Ctrl+A", PopupKey::typed(QStringLiteral("a"), Qt::ControlModifier), true},
        {"Tab", PopupKey::named(Code::tab), false},
        {"Down", PopupKey::named(Code::down), false},
        {"Ctrl+F", PopupKey::typed(QStringLiteral("f"), Qt::ControlModifier), false},
        {"Ctrl+2", PopupKey::typed(QStringLiteral("2"), Qt::ControlModifier), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int before = handed;
        EXPECT_TRUE(keys->keyDown(c.key));
        EXPECT_EQ(handed - before, c.field ? 1 : 0);
        EXPECT_TRUE(state->showSearch());
        EXPECT_FALSE(state->previewMode());
    }
    // The field had the key already: it goes on.
    keys->typeIntoSearchField = [] { return false; };
    EXPECT_FALSE(keys->keyDown(PopupKey::named(Code::space)));
}

TEST_F(KeyTest, SpaceTapTogglesAndHoldPeeks)
{
    tap(PopupKey::named(Code::space), 100);
    EXPECT_TRUE(state->previewMode());
    tap(PopupKey::named(Code::space), 100);
    EXPECT_FALSE(state->previewMode());
    tap(PopupKey::named(Code::space), 500);
    EXPECT_FALSE(state->previewMode()) << "held: shown only while down";
    // How long the key was down is what the desktop stamped on its press and release,
    // not when a busy program got to them.
    const struct {
        unsigned long down, up;
        int readMs; // between reading the press and the release
        bool stays;
    } stamped[] = {
        {1000, 1060, 900, true},           // a tap whose release was read late
        {1000, 1600, 20, false},           // held, its release read at once
        {4294967280ul, 40, 900, true},     // a tap as the desktop's clock wraps (56 ms)
    };
    for (const auto &c : stamped) {
        SCOPED_TRACE(c.down);
        PopupKey down = PopupKey::named(Code::space), up = down;
        down.time = c.down;
        up.time = c.up;
        press(down);
        time().advance(c.readMs);
        release(up);
        time().advance(PopupKeyHandler::kRepeatGrace);
        EXPECT_EQ(state->previewMode(), c.stays);
        state->setPreviewMode(false);
    }
}

TEST_F(KeyTest, TheKeyLegendAndThePreviewTakeTurnsBesideThePopup)
{
    // Both stand beside the popup: one showing ends the other, and resting on a card
    // opens no preview over the legend.
    const PopupKey help = PopupKey::typed(QStringLiteral("h"), Qt::ControlModifier);
    tap(PopupKey::named(Code::space), 100);
    ASSERT_TRUE(state->previewMode());
    tap(help);
    EXPECT_TRUE(state->showHelpSheet());
    EXPECT_FALSE(state->previewMode());
    state->startHoverPreviewTimer(1);
    time().advance(5000);
    EXPECT_FALSE(state->previewMode()) << "a rest on a card while the legend shows";
    tap(PopupKey::named(Code::space), 100);
    EXPECT_TRUE(state->previewMode());
    EXPECT_FALSE(state->showHelpSheet());
}

TEST_F(KeyTest, NoPreviewWithoutAPreviewPane)
{
    state.reset();
    makeState(false);
    keys = std::make_unique<PopupKeyHandler>(*state);
    keys->showing = [] { return true; };
    tap(PopupKey::named(Code::space), 100);
    EXPECT_FALSE(state->previewMode());
}

TEST_F(KeyTest, ArrowsAndTabWalkThePages)
{
    struct Step {
        PopupKey key;
        int page;
        int userIndex;
        bool expanded;
    };
    // Pages of 5 at first; Down from card 5 grows the page, Tab turns it.
    state->setUserIndex(5);
    const std::vector<Step> steps{
        {PopupKey::named(Code::down), 0, 6, true},
        {PopupKey::named(Code::tab), 1, 1, true},
        {PopupKey::named(Code::up), 0, 0, true},
        {PopupKey::named(Code::tab, Qt::ShiftModifier), 0, 1, true},
    };
    for (const Step &s : steps) {
        press(s.key);
        time().advance(50);
        EXPECT_EQ(state->page(), s.page);
        EXPECT_EQ(state->userIndex(), s.userIndex);
        EXPECT_EQ(state->expanded(), s.expanded);
    }
    // Down on the last item does nothing.
    for (int i = 0; i < 40; ++i) {
        press(PopupKey::named(Code::down));
        time().advance(50);
    }
    EXPECT_EQ(state->page(), 2);
    EXPECT_EQ(state->userIndex(), 3);
}

TEST_F(KeyTest, CtrlDigitAndArrowsSwitchListsWithWrap)
{
    const int tabCount = int(state->tabs().size());
    ASSERT_EQ(tabCount, 2);
    press(PopupKey::typed(QStringLiteral("2"), Qt::ControlModifier));
    time().advance(10);
    EXPECT_EQ(state->currentTab().presetId, QStringLiteral("favorite"));
    press(PopupKey::named(Code::right, Qt::ControlModifier));
    time().advance(10);
    EXPECT_EQ(state->currentTab().presetId, QStringLiteral("all"));
    press(PopupKey::named(Code::left, Qt::ControlModifier));
    time().advance(10);
    EXPECT_EQ(state->currentTab().presetId, QStringLiteral("favorite"));
    press(PopupKey::typed(QStringLiteral("9"), Qt::ControlModifier));
    time().advance(10);
    EXPECT_EQ(state->currentTab().presetId, QStringLiteral("favorite"));
}

// The pointer rests on a card (its preview is on its way) and the hot key, pressed again,
// switches to the next list: the next list takes the keys as after any opening. No preview
// opens there for the pointer that rested on the list before; Escape closes, a digit chooses.
TEST_F(KeyTest, AfterAListSwitchTheKeysActAsAfterAnOpening)
{
    state->star(newest(0)); // "favorite" holds the newest item
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "a digit");
        closes = 0;
        selected.clear();
        press(PopupKey::typed(QStringLiteral("1"), Qt::ControlModifier));
        time().advance(10);
        ASSERT_EQ(state->currentTab().presetId, QStringLiteral("all"));
        state->startHoverPreviewTimer(2);
        ASSERT_TRUE(state->isHoverPreviewPending());
        state->switchTab();
        time().advance(10);
        ASSERT_EQ(state->currentTab().presetId, QStringLiteral("favorite"));
        time().advance(1500); // past the preview's delay (1 s)
        EXPECT_FALSE(state->previewMode());
        if (escape) {
            tap(PopupKey::named(Code::escape));
            EXPECT_EQ(closes, 1);
        } else {
            tap(PopupKey::typed(QStringLiteral("1")));
            EXPECT_EQ(selected, std::vector<ObjectId>{newest(0)});
        }
    }
}

// The list-switching keys write the list chooser's state along with the tab.
TEST_F(KeyTest, SwitchingListsWithTheKeysWritesTheScopeState)
{
    const qv::ScopeState &scope = state->scopeState();
    QSignalSpy written(&scope, &qv::ScopeState::currentTabChanged);
    struct Step {
        PopupKey key;
        const char *preset;
    };
    const Step steps[] = {
        {PopupKey::typed(QStringLiteral("2"), Qt::ControlModifier), "favorite"},
        {PopupKey::named(Code::right, Qt::ControlModifier), "all"},
        {PopupKey::named(Code::left, Qt::ControlModifier), "favorite"},
        {PopupKey::typed(QStringLiteral("1"), Qt::ControlModifier), "all"},
    };
    int n = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(n);
        press(step.key);
        time().advance(10);
        ++n;
        EXPECT_EQ(scope.currentTab().presetId, QLatin1String(step.preset));
        EXPECT_EQ(scope.currentTab(), state->currentTab());
        EXPECT_EQ(written.count(), n);
    }
}

TEST_F(KeyTest, HoldingCtrlShowsTheOptionsBarWhenAskedTo)
{
    qv::QuickMenuOptionsWindowController options(qv::UserDefaults::standard());
    state->setOptionsWindow(&options);
    keys->optionsWindowVisible = [&] { return options.isVisible(); };
    const PopupKey ctrl = PopupKey::named(Code::command, Qt::ControlModifier);
    keys->modifierChanged(ctrl, true);
    EXPECT_FALSE(options.isVisible()) << "the setting is off";
    qv::UserDefaults::standard().set(QStringLiteral("quickMenuOptionShowWhenCmdDown"), true);
    keys->modifierChanged(ctrl, true);
    EXPECT_TRUE(options.isVisible());
    EXPECT_FALSE(options.viewModel().showShortcuts());
    time().advance(2000);
    EXPECT_TRUE(options.viewModel().showShortcuts());
    keys->modifierChanged(PopupKey::named(Code::command), false);
    EXPECT_FALSE(options.isVisible());
    EXPECT_FALSE(options.viewModel().showShortcuts());
    // Shift with Ctrl shows nothing.
    keys->modifierChanged(PopupKey::named(Code::command, Qt::ControlModifier | Qt::ShiftModifier), true);
    EXPECT_FALSE(options.isVisible());
}

// A choice made while a search's answer is on its way. Three needles lie behind a hundred
// newer items (the loaded ones), and the index's read is held after its first batch (hay
// only), so the cards stay the hay until the test lets the read go on and the answer come.
struct ChoiceBeforeAnswer;
struct ChoiceCase {
    const char *name;
    const char *search;
    // The choice, made while the answer is on its way (the search row shows).
    std::function<void(ChoiceBeforeAnswer &)> choose;
    // The needle chosen with the answer (0: the oldest, the answer's last card); -1: none.
    int chosen;
    bool formatMenu = false;
};
void PrintTo(const ChoiceCase &c, std::ostream *os)
{
    *os << c.name;
}

struct ChoiceBeforeAnswer : PopupKeysFixture, ::testing::WithParamInterface<ChoiceCase> {
    ChoiceBeforeAnswer()
    {
        needles = addTexts(3, QStringLiteral("needle "));
        addTexts(100, QStringLiteral("hay "));
        held = &holdIndex(80, 2);
        showWithCards();
        QObject::connect(state.get(), &QuickMenuViewState::searchPublished, state.get(), [this] { ++answers; });
        held->index.prepare();
        held->waitForBatches(1);
    }

    QList<ObjectId> needles; // oldest first
    HeldSearchIndex *held = nullptr;
    int answers = 0;
};

const PopupKey kReturn = PopupKey::named(Code::returnKey);
const PopupKey kEscape = PopupKey::named(Code::escape);

const ChoiceCase kChoiceCases[] = {
    // Return chooses the highlighted card: the answer's first.
    {"Return", "needle", [](ChoiceBeforeAnswer &t) { t.tap(kReturn); }, 2},
    // A digit names its card of the answer, as if the answer had been shown already.
    {"a digit", "needle",
     [](ChoiceBeforeAnswer &t) {
         t.tap(kEscape); // the search row hides; digits choose again
         t.tap(PopupKey::typed(QStringLiteral("2")));
     },
     1},
    // A click on a card the answer hides chooses as Return does.
    {"a click", "needle", [](ChoiceBeforeAnswer &t) { t.state->chooseItem(t.state->visibleSlice().value(1)); }, 2},
    // Held, Return opens the format menu on the answer's first card.
    {"Return held", "needle", [](ChoiceBeforeAnswer &t) { t.tap(kReturn, 250); }, -1, true},
    // The last choice counts.
    {"Return, then a digit", "needle",
     [](ChoiceBeforeAnswer &t) {
         t.tap(kReturn);
         t.tap(PopupKey::typed(QStringLiteral("3")));
     },
     0},
    // An answer without cards: nothing.
    {"Return, an empty answer", "zzz", [](ChoiceBeforeAnswer &t) { t.tap(kReturn); }, -1},
    // The query changed after the choice (a letter deleted): the user goes on searching.
    {"Return, then Backspace", "needle",
     [](ChoiceBeforeAnswer &t) {
         t.tap(kReturn);
         t.tap(PopupKey::named(Code::backspace));
         t.time().advance(QuickMenuViewState::kSearchDebounce);
     },
     -1},
    {"Return, then Escape", "needle",
     [](ChoiceBeforeAnswer &t) {
         t.tap(kReturn);
         t.tap(kEscape);
     },
     -1},
    // The hot key again: the next list.
    {"Return, then the next list", "needle",
     [](ChoiceBeforeAnswer &t) {
         t.tap(kReturn);
         t.state->switchTab();
         t.time().advance(10);
     },
     -1},
};

// Never a card the search hides: the choice waits for the answer and acts on it, or is
// dropped by what the user did after it.
TEST_P(ChoiceBeforeAnswer, ActsOnTheAnswerWhenItComes)
{
    const ChoiceCase &c = GetParam();
    typeSearch(QString::fromLatin1(c.search));
    ASSERT_TRUE(state->choiceWaitsForAnswer());
    ASSERT_FALSE(state->visibleSlice().isEmpty()); // the hay's cards stay meanwhile
    c.choose(*this);
    EXPECT_TRUE(selected.empty()) << "chosen before the answer came";
    EXPECT_FALSE(menu.open);

    held->letGo(2);
    // The answer comes (unless the list went, and the search with it).
    if (state->currentTab().presetId == QLatin1String("all")) {
        ASSERT_TRUE(settleUntil([&] { return !state->choiceWaitsForAnswer() && answers > 0; }));
    }
    time().runPending();
    EXPECT_FALSE(state->hasDeferredChoice());
    if (c.chosen < 0) {
        EXPECT_TRUE(selected.empty());
    } else {
        EXPECT_EQ(selected, std::vector<ObjectId>{needles[c.chosen]});
    }
    EXPECT_EQ(menu.open, c.formatMenu);
    if (c.formatMenu) {
        EXPECT_EQ(menu.shownFor, needles.last());
    }
}

INSTANTIATE_TEST_SUITE_P(Choices, ChoiceBeforeAnswer, ::testing::ValuesIn(kChoiceCases),
                         [](const ::testing::TestParamInfo<ChoiceCase> &info) {
                             std::string name;
                             for (const char *p = info.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

TEST(PopupKeyTest, ReadsQtKeyEvents)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        QString text;
        bool repeat;
        Code code;
        QString characters;
        std::optional<int> digit;
    };
    for (const Case &c : {
             Case{Qt::Key_3, Qt::NoModifier, QStringLiteral("3"), false, Code::other, QStringLiteral("3"), 3},
             Case{Qt::Key_3, Qt::KeypadModifier, QStringLiteral("3"), false, Code::other, QStringLiteral("3"), 3},
             Case{Qt::Key_1, Qt::ControlModifier, QString(), false, Code::other, QStringLiteral("1"), 1},
             Case{Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"), false, Code::other, QStringLiteral("c"), {}},
             Case{Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("\x13"), false, Code::other,
                  QStringLiteral("S"), {}},
             Case{Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true, Code::returnKey, QString(), {}},
             Case{Qt::Key_Backtab, Qt::NoModifier, QString(), false, Code::tab, QString(), {}},
             Case{Qt::Key_A, Qt::NoModifier, QStringLiteral("a"), false, Code::other, QStringLiteral("a"), {}},
         }) {
        const QKeyEvent e(QEvent::KeyPress, c.key, c.mods, c.text, c.repeat);
        const PopupKey k = PopupKey::from(e);
        EXPECT_EQ(k.code, c.code);
        EXPECT_EQ(k.characters, c.characters);
        EXPECT_EQ(k.digit(), c.digit);
        EXPECT_EQ(k.autoRepeat, c.repeat);
    }
}

} // namespace
