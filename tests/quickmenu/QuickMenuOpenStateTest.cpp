// Whether the quick menu is open is its panel's to say: however the panel goes, the popup
// is closed and opens again on the next press; a keyboard another program holds closes it
// with a word for the user; a shell without a gear menu gets a footer without one.
// Offscreen, with a window system whose grabs are scripted.
#include "QuickMenuFixture.h"

#include "foundation/Defaults.h"
#include "foundation/Localization.h"
#include "quickmenu/OutputFormatPreference.h"
#include "quickmenu/PopupKeyHandler.h"
#include "quickmenu/QuickMenu.h"
#include "quickmenu/QuickMenuPreferencesButton.h"
#include "quickmenu/QuickMenuSearchTextField.h"
#include "quickmenu/QuickMenuViewState.h"
#include "quickmenu/SpotlightishWindowController.h"
#include "platform/WindowSystem.h"
#include "viewkit/KeyablePanel.h"
#include "viewkit/OpenMenus.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QSignalSpy>
#include <QWindow>

#include <tuple>
#include <vector>

using namespace qvtest;
using qv::SpotlightishWindowController;

namespace {

// Grabs succeed or are refused (another program holds the keyboard).
class ScriptedWindowSystem : public qv::WindowSystem {
public:
    bool refuse = false;
    bool grabKeyboard(QWindow *window) override
    {
        if (refuse)
            return false;
        holder_ = window;
        return true;
    }
    void releaseKeyboard() override { holder_ = nullptr; }
    QWindow *keyboardGrabWindow() const override { return holder_; }
    void setFloating(QWindow *, bool) override {}
    void setOnAllSpaces(QWindow *, bool) override {}

private:
    QWindow *holder_ = nullptr;
};

struct OpenStateTest : QuickMenuFixture {
    OpenStateTest()
    {
        addTexts(3);
        SpotlightishWindowController::Services s(*manager);
        s.scheduler = &time();
        s.windows = &windows;
        s.notice = [this](const QString &message) { notices << message; };
        s.gearMenu = []() -> std::unique_ptr<QWidget> { return nullptr; }; // the shell has none to give
        s.previewPane = [](const qv::ObjectId &, const QString &, std::function<void()>) { return std::make_unique<QWidget>(); };
        popup = std::make_unique<SpotlightishWindowController>(std::move(s));
    }
    ~OpenStateTest() override { popup.reset(); }

    void open()
    {
        popup->showPanel();
        QCoreApplication::processEvents();
        time().runPending();
        QCoreApplication::processEvents();
    }

    ScriptedWindowSystem windows;
    QStringList notices;
    std::unique_ptr<SpotlightishWindowController> popup;
};

} // namespace

TEST_F(OpenStateTest, HoweverThePanelGoesThePopupIsClosedAndOpensAgain)
{
    // Each way the panel can go without the popup's own close: a click outside while a
    // format menu's resign was still to be ignored, and a plain hide by a window of ours.
    struct Case {
        const char *name;
        std::function<void(SpotlightishWindowController &)> goes;
    };
    const Case cases[] = {
        {"a click outside after the format menu",
         [](SpotlightishWindowController &p) {
             p.historyState().ignoreNextResign = true;
             p.panel()->close();
             emit p.panel()->closedByOutsideClick();
         }},
        {"hidden", [](SpotlightishWindowController &p) { p.panel()->hide(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open();
        ASSERT_TRUE(popup->panel()->isVisible());
        ASSERT_TRUE(popup->showing());
        QSignalSpy closed(popup.get(), &SpotlightishWindowController::closed);
        c.goes(*popup);
        time().runPending();
        EXPECT_FALSE(popup->showing());
        EXPECT_EQ(closed.count(), 1);
        EXPECT_FALSE(popup->selectedItem());
        // The next press opens it, rather than switching the list of a popup nobody sees.
        popup->togglePopup();
        QCoreApplication::processEvents();
        time().runPending();
        EXPECT_TRUE(popup->panel()->isVisible());
        popup->closePanel();
        EXPECT_FALSE(popup->showing());
    }
}

// The popup's hot key, pressed while the popup shows, goes on to the next list as an
// opening shows it: no preview of a card of the list before (Space opened it), and none
// on its way for the pointer that rested on the card whose menu then opened.
TEST_F(OpenStateTest, TheHotKeyAgainShowsTheNextListAsAnOpeningDoes)
{
    open();
    qv::QuickMenuViewState &state = popup->historyState();
    state.startHoverPreviewTimer(0);
    ASSERT_TRUE(state.isHoverPreviewPending());
    popup->showContextMenu(state.currentItem(), popup->panel()->geometry().center());
    EXPECT_FALSE(state.isHoverPreviewPending()) << "a preview is on its way beside the card's menu";
    qv::closeOpenMenus();
    state.togglePreview();
    ASSERT_TRUE(state.previewMode());
    popup->togglePopup();
    time().advance(10);
    EXPECT_EQ(state.currentTab().presetId, QStringLiteral("favorite"));
    EXPECT_FALSE(state.previewMode());
    popup->closePanel();
}

TEST_F(OpenStateTest, AWindowOfTheProgramThatTakesTheFocusClosesThePopupItsPanelsDoNot)
{
    // A window the program brings up by itself while the popup is open (the data
    // upgrade's progress, the tutorial, the settings) takes the focus, and with it the keys
    // the panel's grab receives: the popup goes, and the next press opens it again rather
    // than switching the list of a popup that hears no Escape. A panel of the program's
    // own (a torn-off preview) leaves it open.
    struct Case {
        const char *name;
        Qt::WindowFlags flags;
        bool closes;
    };
    const Case cases[] = {
        {"a window", Qt::Window, true},
        {"a dialog", Qt::Dialog, true},
        {"a tool panel", Qt::Tool | Qt::FramelessWindowHint, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open();
        ASSERT_TRUE(popup->panel()->hasKeyboard());
        QSignalSpy closed(popup.get(), &SpotlightishWindowController::closed);
        QWidget other(nullptr, c.flags);
        other.resize(200, 100);
        other.show();
        other.raise();
        other.activateWindow();
        ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == other.windowHandle(); }));
        QCoreApplication::processEvents();
        time().advance(SpotlightishWindowController::kResignCloseDelay);
        EXPECT_EQ(popup->showing(), !c.closes);
        EXPECT_EQ(closed.count(), c.closes ? 1 : 0);
        other.hide();
        if (c.closes) {
            popup->togglePopup();
            QCoreApplication::processEvents();
            time().runPending();
            EXPECT_TRUE(popup->panel()->isVisible());
            EXPECT_EQ(popup->historyState().currentTab(), popup->historyState().tabs().value(0));
        }
        popup->closePanel();
        EXPECT_FALSE(popup->showing());
    }
}

TEST_F(OpenStateTest, AKeyboardAnotherProgramHoldsClosesThePopupAndSaysWhy)
{
    windows.refuse = true;
    open();
    ASSERT_TRUE(popup->panel()->isVisible());
    // The panel tries for a while, then gives up: the popup goes, and the user is told.
    EXPECT_TRUE(waitUntil([&] { return !popup->panel()->isVisible(); }, qv::KeyablePanel::kGrabRetryMs * 4));
    EXPECT_FALSE(popup->showing());
    EXPECT_EQ(notices, QStringList{qv::Localization::localized(QStringLiteral("quickmenu_keyboard_refused"))});

    // Once the keyboard is free again the popup works as ever.
    windows.refuse = false;
    open();
    EXPECT_TRUE(popup->panel()->isVisible());
    EXPECT_TRUE(popup->panel()->hasKeyboard());
    EXPECT_EQ(notices.size(), 1);
}

TEST_F(OpenStateTest, AMenuOfTheProgramStillOpenClosesAsThePopupOpens)
{
    // Another window's menu, with a submenu open: Qt would give it every key.
    QMenu menu;
    QMenu *sub = menu.addMenu(QStringLiteral("Lists"));
    sub->addAction(QStringLiteral("Work"));
    menu.popup(QPoint(10, 10));
    sub->popup(QPoint(60, 10));
    ASSERT_EQ(QApplication::activePopupWidget(), sub);
    open();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_FALSE(menu.isVisible());
    EXPECT_TRUE(popup->panel()->isVisible());
}

TEST_F(OpenStateTest, AShellWithoutAGearMenuGivesAFooterWithoutOne)
{
    qv::Defaults::quickMenuAlwaysShowFooter.set(true);
    open();
    qv::QuickMenu &view = *popup->contentView();
    ASSERT_TRUE(view.footerShown());
    // The footer's buttons as they stand, left to right: search, plain text, output
    // formats and settings, the settings button last at the footer's right margin; no
    // gear, and no room kept for one.
    QWidget *bar = view.searchButton()->parentWidget();
    QList<QAbstractButton *> shown;
    for (QAbstractButton *b : bar->findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly))
        if (b->isVisible())
            shown << b;
    std::sort(shown.begin(), shown.end(), [](const QWidget *a, const QWidget *b) { return a->x() < b->x(); });
    ASSERT_EQ(shown.size(), 4);
    EXPECT_EQ(shown.at(0), view.searchButton());
    EXPECT_EQ(shown.at(1), view.plainModeButton());
    EXPECT_TRUE(qobject_cast<qv::FormatBrushButton *>(shown.at(2)));
    EXPECT_EQ(shown.at(3), popup->preferencesButton());
    EXPECT_EQ(bar->width() - shown.last()->geometry().right() - 1, bar->layout()->contentsMargins().right());
    qv::Defaults::quickMenuAlwaysShowFooter.set(false);
}

namespace {

// The desktop's accessibility bridge as it stands between the server and a widget: it
// keeps each key that reaches a window for its listeners and hands the widget a copy,
// without the server's stamp, once they have answered.
class AccessibilityBridge : public QObject {
public:
    AccessibilityBridge() { qApp->installEventFilter(this); }
    ~AccessibilityBridge() override { qApp->removeEventFilter(this); }
    bool on = true;
    void answered(QWidget *to)
    {
        for (const auto &[type, key, text] : std::exchange(kept_, {})) {
            QKeyEvent copy(type, key, Qt::NoModifier, text);
            QApplication::sendEvent(to, &copy);
        }
    }

private:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!on || !watched->isWindowType() || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        kept_.push_back({event->type(), key->key(), key->text()});
        return true;
    }
    std::vector<std::tuple<QEvent::Type, int, QString>> kept_;
};

} // namespace

// Space tapped turns the preview on; held, it shows only while it is down. How long it was
// down is told by the server's stamps, however late the keys reach the popup: through the
// accessibility bridge they come as copies without stamps, each after a round trip that a
// busy machine draws out, the press's and the release's not alike.
TEST_F(OpenStateTest, HowLongSpaceWasHeldIsToldByTheServersStampsEvenThroughTheAccessibilityBridge)
{
    AccessibilityBridge bridge; // asked after the popup, as a filter older than its own
    const struct {
        const char *name;
        bool throughTheBridge;
        quint64 heldMs;
        int pressAnsweredMs, releaseAnsweredMs;
        bool previewStays;
    } cases[] = {
        {"tapped, its release read late through the bridge", true, 80, 0, 500, true},
        {"held, its press read late through the bridge", true, 600, 500, 0, false},
        {"tapped, straight", false, 80, 0, 0, true},
        {"held, straight", false, 600, 0, 0, false},
    };
    quint64 stamp = 100000;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bridge.on = c.throughTheBridge;
        open();
        qv::QuickMenuViewState &state = popup->historyState();
        QWindow *window = popup->panel()->windowHandle();
        ASSERT_TRUE(window);
        auto send = [&](QEvent::Type type, quint64 at, int answeredMs) {
            QKeyEvent e(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            e.setTimestamp(at);
            QApplication::sendEvent(window, &e);
            time().advance(answeredMs);
            bridge.answered(popup->panel());
        };
        send(QEvent::KeyPress, stamp, c.pressAnsweredMs);
        if (!c.throughTheBridge)
            time().advance(std::chrono::milliseconds(c.heldMs));
        send(QEvent::KeyRelease, stamp + c.heldMs, c.releaseAnsweredMs);
        time().advance(qv::PopupKeyHandler::kRepeatGrace);
        EXPECT_EQ(state.previewMode(), c.previewStays);
        state.setPreviewMode(false);
        popup->closePanel();
        stamp += 10000;
    }
}

// Keys typed in a burst with the letter that opens the search (held for the popup while it
// opened, or read in one go by a busy program): Qt hands each to the widget that had the
// focus when it was read, before the search field was there. Each reaches the field all
// the same, as typed and in order, straight or through the accessibility bridge's copies.
TEST_F(OpenStateTest, KeysTypedInABurstWithTheFirstLetterReachTheSearchFieldAsTyped)
{
    struct Key {
        int key;
        QString text;
    };
    const auto text = [](const QString &t) {
        QList<Key> keys;
        for (const QChar c : t)
            keys << Key{c == QLatin1Char(' ') ? int(Qt::Key_Space) : int(c.toUpper().unicode()), QString(c)};
        return keys;
    };
    const Key backspace{Qt::Key_Backspace, QStringLiteral("\b")};
    const Key left{Qt::Key_Left, QString()};
    const struct {
        const char *name;
        QList<Key> keys;
        QString field;
    } sequences[] = {
        {"a blank among letters", text(QStringLiteral("ab cd")), QStringLiteral("ab cd")},
        {"digits and blanks", text(QStringLiteral("number 41111 ")), QStringLiteral("number 41111 ")},
        {"a letter taken back", text(QStringLiteral("abx")) << backspace << text(QStringLiteral("c")), QStringLiteral("abc")},
        {"a letter put in before another", text(QStringLiteral("ac")) << left << text(QStringLiteral("b")), QStringLiteral("abc")},
    };
    AccessibilityBridge bridge;
    for (const bool throughTheBridge : {false, true}) {
        for (const auto &s : sequences) {
            SCOPED_TRACE(testing::Message() << s.name << (throughTheBridge ? ", through the bridge" : ", straight"));
            bridge.on = throughTheBridge;
            open();
            QWindow *window = popup->panel()->windowHandle();
            ASSERT_TRUE(window);
            // All of them before the program turns to anything else.
            for (const Key &k : s.keys) {
                for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                    QKeyEvent e(type, k.key, Qt::NoModifier, k.text);
                    QApplication::sendEvent(window, &e);
                }
            }
            if (throughTheBridge)
                bridge.answered(popup->panel());
            QCoreApplication::processEvents();
            time().advance(qv::PopupKeyHandler::kRepeatGrace);
            const qv::QuickMenuViewState &state = popup->historyState();
            EXPECT_TRUE(state.showSearch());
            EXPECT_FALSE(state.previewMode()) << "a blank opened the preview";
            ASSERT_TRUE(popup->contentView()->searchField());
            EXPECT_EQ(popup->contentView()->searchField()->text(), s.field);
            EXPECT_EQ(state.searchFieldText(), s.field);
            popup->closePanel();
        }
    }
}
