// The seams of the quick menu, as one table: each way the popup is open (the first list,
// the next list by its hot key again, after a search, with a card's preview showing) x each
// thing that takes the keyboard from it (the tray menu, a card's menu and its submenus, the
// preview torn off, the alias and item editors, a settings link, the program's other hot
// keys, a click in the other program's field or on the desktop) x each way the user comes
// back (Escape, a click in the field, the hot key). Afterwards no window of the program
// holds the keyboard, the window the user works in has the focus (or the window the user
// went into), typed keys reach the field, and the next press opens on the first list.
//
// One program start per way of opening; every case starts from the same state: the popup
// closed, only the field and the tray icon on screen, the field active holding "x". The
// next press after a case is the next case's own first press (checked there: the first
// list, its newest item highlighted). A thing that closes the popup as it takes the keys
// (the preview torn off, a settings link, the pinned window's key, a click outside)
// leaves the same closed popup whichever way it was open: after it, every way back is
// tried with the first list only, and with each other way of opening one of them in turn.
#include "QuickMenuRoad.h"

#include <QFile>

#include <xcb/xcb.h>

#include <functional>

using namespace qvshell;
using namespace qmroad;

namespace {

// Whether another client could take the keyboard now: nobody holds a grab.
bool keyboardFree()
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_grab_keyboard_reply_t *r = xcb_grab_keyboard_reply(
        c, xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    const bool free = r && r->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(r);
    // Let go and wait for the server to have done it: a grab left to the disconnect ends
    // only when the server gets round to the closed connection, and the program's next
    // grab would be refused until then.
    std::free(xcb_request_check(c, xcb_ungrab_keyboard_checked(c, XCB_CURRENT_TIME)));
    xcb_disconnect(c);
    return free;
}

// Keys pressed one after the other, as a quick typist does.
void key(const QString &keys)
{
    xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100")}
            + keys.split(QLatin1Char(' '), Qt::SkipEmptyParts));
    pause(100);
}

// A mapped window of the program by its title.
QString programWindowTitled(const QString &title)
{
    return qvx::searchWindows(qvx::WindowQuery::byName(QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')))
        .value(0);
}

// Whether the server gives a click at `at` to the window `id` (or a window inside it):
// the deepest window under the pointer, moved there, is it or one of its children.
bool clickReaches(const QString &id, const QPoint &at)
{
    mouseAt(at.x(), at.y());
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    bool reaches = false;
    if (!xcb_connection_has_error(c)) {
        xcb_window_t w = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        for (int depth = 0; depth < 16 && !reaches; ++depth) {
            xcb_query_pointer_reply_t *r = xcb_query_pointer_reply(c, xcb_query_pointer(c, w), nullptr);
            const xcb_window_t child = r ? r->child : XCB_NONE;
            std::free(r);
            if (child == XCB_NONE)
                break;
            w = child;
            reaches = w == id.toUInt();
        }
    }
    xcb_disconnect(c);
    return reaches;
}

// A point of the window `id` with the frame `frame` where a click reaches it: on none of
// the program's windows, or where one of them shows nothing (around a popover's bubble,
// within its window), searched from the right end of its top rows (clicked there, a
// field puts its caret after its text).
std::optional<QPoint> freePoint(const QString &id, const QRect &frame)
{
    QList<QRect> taken;
    for (const QString &w : programWindowIds())
        if (const auto g = geometryOf(w))
            taken << *g;
    for (int y = frame.top() + 5; y < frame.top() + 17; y += 6)
        for (int x = frame.right() - 12; x > frame.left() + 12; x -= 4) {
            const QPoint p(x, y);
            if (std::none_of(taken.begin(), taken.end(), [&](const QRect &r) { return r.contains(p); }) || clickReaches(id, p))
                return p;
        }
    return std::nullopt;
}

void clickAt(const QPoint &p, int button = 1)
{
    mouseAt(p.x(), p.y());
    pause(120);
    xdotool({QStringLiteral("click"), QString::number(button)});
}

// The failures of the running test so far.
int failures()
{
    const ::testing::TestResult *r = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    int n = 0;
    for (int i = 0; i < r->total_part_count(); ++i)
        n += r->GetTestPartResult(i).failed();
    return n;
}

// Asks a window to close, as the window manager does for its close button.
void closeWindow(const QString &window)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(c)) {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = window.toUInt();
        ev.type = internAtom(c, "WM_PROTOCOLS");
        ev.data.data32[0] = internAtom(c, "WM_DELETE_WINDOW");
        ev.data.data32[1] = XCB_CURRENT_TIME;
        // Checked: the server has sent the event on before this connection closes. The
        // server drops what it has not yet read from a connection that is already closed,
        // which a loaded machine turns into a window that seems to ignore its close.
        std::free(xcb_request_check(
            c, xcb_send_event_checked(c, 0, ev.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&ev))));
    }
    xcb_disconnect(c);
}

// Where the keyboard's focus should be once the user is back: in the field, in the window
// the thing that took the keys opened and the user stayed in, or in none of the two (a
// click on the desktop took it from the field).
enum class Focus { field, itsWindow, neither };

enum class Back { escape, click, hotKey };
constexpr Back kBacks[] = {Back::escape, Back::click, Back::hotKey};
const char *name(Back b)
{
    switch (b) {
    case Back::escape: return "Escape";
    case Back::click: return "a click in the field";
    case Back::hotKey: return "the hot key";
    }
    return "";
}

struct Seams;

// One thing that takes the keyboard from the open popup.
struct Taker {
    const char *name;
    std::function<bool(Seams &)> take;
    // Where the focus is afterwards, for each way back (Escape, click, hot key).
    Focus focus[3];
    // The popup goes as it takes the keys.
    bool closesPopup = false;
};

struct OpenWay {
    const char *name;
    std::function<bool(Seams &)> open;
    // Its place in the table: which way back a thing that closes the popup is tried with
    // (the first way of opening tries all of them).
    int row;
};
void PrintTo(const OpenWay &way, std::ostream *os)
{
    *os << way.name;
}

struct Seams {
    std::unique_ptr<Road> road;
    QRect popup;
    // The search row has the keys (Ctrl and Space go to its text).
    bool searching = false;
    // The case just done, whose next press is the next opening.
    std::string lastCase;

    void start()
    {
        // Pastes leave the history's order as it is: the first list's newest item stays the
        // same for every case.
        road = std::make_unique<Road>(QStringLiteral("qv_paste_target"), false, "quickMenuMoveToTop=false\n");
        // Top left, where neither the settings window nor the pinned window covers it.
        xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), road->fieldWindow, QStringLiteral("20"), QStringLiteral("40")});
        // The next list ("favorite") holds the newest item.
        ASSERT_TRUE(road->openPopup());
        pause(200);
        key(QStringLiteral("ctrl+s Escape"));
        ASSERT_TRUE(road->popupClosed());
    }

    // Where a click reaches the field.
    std::optional<QPoint> pointInField() const
    {
        return freePoint(road->fieldWindow, geometryOf(road->fieldWindow).value_or(QRect()));
    }

    // The same state before every case; false when it cannot be had.
    bool clean()
    {
        searching = false;
        for (int i = 0; i < 4 && !popupWindow().isEmpty(); ++i)
            key(QStringLiteral("Escape"));
        if (!popupWindow().isEmpty()) {
            // Stuck: a click outside is the user's last way out.
            clickAt(QPoint(5, 795));
            if (!road->popupClosed())
                return false;
        }
        for (const char *title : {"Settings", "Preview"})
            for (QString w; !(w = programWindowTitled(QString::fromLatin1(title))).isEmpty();) {
                // Asked again now and then: a loaded machine may be slow to answer.
                const bool closed = qvtest::waitUntil([&] {
                    closeWindow(w);
                    return qvtest::waitUntil([&] { return programWindowTitled(QString::fromLatin1(title)) != w; }, 1500);
                }, 6000);
                if (!closed) {
                    // Every mapped window of that title, where it is: a second one (a hidden
                    // helper, an offscreen window) would take the close meant for the one shown.
                    std::string all;
                    for (const QString &id : qvx::searchWindows(qvx::WindowQuery::byName(QStringLiteral("^%1$").arg(QLatin1String(title))))) {
                        const QRect g = geometryOf(id).value_or(QRect());
                        all += QStringLiteral(" %1 at %2,%3 %4x%5").arg(id).arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height()).toStdString();
                    }
                    ADD_FAILURE() << "the window " << title << " (" << w.toStdString() << ") does not close; windows of that title:" << all;
                    return false;
                }
            }
        for (const auto &[title, hotKey] : {std::pair{"Pinned", "super+shift+semicolon"}, std::pair{"Copy Stack", "super+apostrophe"}})
            if (!programWindowTitled(QString::fromLatin1(title)).isEmpty()) {
                key(QString::fromLatin1(hotKey));
                if (!qvtest::waitUntil([&] { return programWindowTitled(QString::fromLatin1(title)).isEmpty(); }, 3000))
                    return false;
            }
        mouseAt(5, 795);
        if (activeWindow() != road->fieldWindow)
            xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), road->fieldWindow});
        if (!qvtest::waitUntil([&] { return activeWindow() == road->fieldWindow; }))
            return false;
        if (road->fieldText() != QStringLiteral("x"))
            key(QStringLiteral("ctrl+a BackSpace x"));
        return qvtest::waitUntil([&] { return road->fieldText() == QStringLiteral("x"); }) && keyboardFree();
    }

    // The hot key: the popup opens, on the first list with its newest item highlighted.
    bool openPopup()
    {
        // The pointer off the popup, which would highlight the card under it.
        mouseAt(5, 795);
        if (!road->openPopup())
            return false;
        pause(250);
        popup = geometryOf(popupWindow()).value_or(QRect());
        const bool first = qvtest::waitUntil(
            [&] { return road->shell.run({QStringLiteral("get"), QStringLiteral("--selected")}).out == "gamma three"; }, 2000);
        EXPECT_TRUE(first) << "after " << lastCase << ", the next press does not open on the first list";
        lastCase.clear();
        return !popup.isEmpty();
    }

    // A click outside the popup closes it, whatever else it closes.
    bool closedByTheClick() const
    {
        return qvtest::waitUntil([] { return popupWindow().isEmpty(); }, 1500);
    }

    // The search row hides (Escape), its results stay: Ctrl and Space act on cards again.
    void leaveSearch()
    {
        if (std::exchange(searching, false)) {
            key(QStringLiteral("Escape"));
            pause(150);
        }
    }

    bool newWindow(const QStringList &before)
    {
        return qvtest::waitUntil([&] {
            for (const QString &w : otherWindows())
                if (!before.contains(w))
                    return true;
            return false;
        });
    }

    bool rightClickCard()
    {
        const QStringList before = otherWindows();
        clickAt(QPoint(popup.left() + 120, popup.top() + 22), 3);
        return newWindow(before);
    }

    bool previewShown() { return !previewWindow().isEmpty(); }
    // The preview beside the popup: a window of the program wider than a menu or a hint.
    QString previewWindow()
    {
        for (const QString &w : otherWindows())
            if (const auto g = geometryOf(w); g && g->width() > 200 && g->height() > 50
                && xdotool({QStringLiteral("getwindowname"), w}) != QStringLiteral("Copy Stack"))
                return w;
        return {};
    }
};

const OpenWay kOpenWays[] = {
    {"FirstList", [](Seams &s) { return s.openPopup(); }, 0},
    {"NextList",
     [](Seams &s) {
         if (!s.openPopup())
             return false;
         const qsizetype before = s.road->shell.output().count("tab=favorite");
         key(QStringLiteral("super+semicolon"));
         const bool switched = qvtest::waitUntil([&] { return s.road->shell.output().count("tab=favorite") > before; });
         pause(300);
         return switched;
     },
     1},
    {"AfterASearch",
     [](Seams &s) {
         if (!s.openPopup())
             return false;
         const qsizetype before = s.road->shell.output().count("quickmenu search results count=");
         xdotool({QStringLiteral("type"), QStringLiteral("a")});
         s.searching = qvtest::waitUntil([&] { return s.road->shell.output().count("quickmenu search results count=") > before; });
         pause(300);
         return s.searching;
     },
     2},
    {"WithAPreview",
     [](Seams &s) {
         if (!s.openPopup())
             return false;
         key(QStringLiteral("space"));
         return qvtest::waitUntil([&] { return s.previewShown(); });
     },
     3},
};

const Taker kTakers[] = {
    {"the tray menu",
     [](Seams &s) {
         const std::optional<QRect> icon = trayIconGeometry();
         if (!icon)
             return false;
         const QStringList before = otherWindows();
         clickTrayIcon(*icon, 3);
         return s.newWindow(before);
     },
     {Focus::field, Focus::field, Focus::field}},
    {"a card's menu", [](Seams &s) { return s.rightClickCard(); }, {Focus::field, Focus::field, Focus::field}},
    {"a card's Share menu",
     [](Seams &s) {
         if (!s.rightClickCard())
             return false;
         pause(200);
         const QStringList menus = otherWindows();
         // Paste, as plain, as…, Copy only, Split, Share.
         key(QStringLiteral("Down Down Down Down Down Down Return"));
         return s.newWindow(menus);
     },
     {Focus::field, Focus::field, Focus::field}},
    {"a card's Paste As menu",
     [](Seams &s) {
         if (!s.rightClickCard())
             return false;
         pause(200);
         const QStringList menus = otherWindows();
         key(QStringLiteral("Down Down Down Right"));
         return s.newWindow(menus);
     },
     {Focus::field, Focus::field, Focus::field}},
    {"the alias editor",
     [](Seams &s) {
         s.leaveSearch();
         const QStringList before = otherWindows();
         key(QStringLiteral("ctrl+a"));
         return s.newWindow(before);
     },
     {Focus::field, Focus::field, Focus::field}},
    {"the item editor",
     [](Seams &s) {
         s.leaveSearch();
         const QStringList before = otherWindows();
         key(QStringLiteral("ctrl+e"));
         return s.newWindow(before);
     },
     {Focus::field, Focus::field, Focus::field}},
    {"the copy stack's hot key",
     [](Seams &) {
         key(QStringLiteral("super+apostrophe"));
         return qvtest::waitUntil([] { return !programWindowTitled(QStringLiteral("Copy Stack")).isEmpty(); });
     },
     {Focus::field, Focus::field, Focus::field}},
    {"the preview torn off",
     [](Seams &s) {
         s.leaveSearch();
         if (!s.previewShown())
             key(QStringLiteral("space"));
         QString preview;
         if (!qvtest::waitUntil([&] { return !(preview = s.previewWindow()).isEmpty(); }))
             return false;
         const std::optional<QRect> at = geometryOf(preview);
         if (!at)
             return false;
         // Dragged away by its background: a window of its own; the popup goes.
         mouseAt(at->left() + 30, at->top() + 8);
         pause(150);
         xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
         for (int i = 1; i <= 8; ++i) {
             mouseAt(at->left() + 30 - 20 * i, at->top() + 8 + 15 * i);
             pause(40);
         }
         xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
         return qvtest::waitUntil([] { return !programWindowTitled(QStringLiteral("Preview")).isEmpty(); });
     },
     {Focus::field, Focus::field, Focus::field}, true},
    {"a settings link",
     [](Seams &s) {
         s.road->shell.run({QStringLiteral("qv://settings/quickMenu")});
         return qvtest::waitUntil([] { return !programWindowTitled(QStringLiteral("Settings")).isEmpty(); });
     },
     // The user went into the settings; the hot key's popup hands the keys back to them.
     {Focus::itsWindow, Focus::field, Focus::itsWindow}, true},
    {"the pinned window's hot key",
     [](Seams &) {
         key(QStringLiteral("super+shift+semicolon"));
         // Open as the user sees it: with the focus. A busy program asks for the focus only
         // once it has heard that the window is on screen, which the test hears first; a
         // click in the field before that would find the focus taken from it after.
         return qvtest::waitUntil([] {
             const QString pinned = programWindowTitled(QStringLiteral("Pinned"));
             return !pinned.isEmpty() && activeWindow() == pinned;
         });
     },
     // Escape stays in the pinned window the user opened; the popup opened over it gives
     // the keys to the field it pastes into, not back to the pinned window.
     {Focus::itsWindow, Focus::field, Focus::field}, true},
    {"a click in the field",
     [](Seams &s) {
         const std::optional<QPoint> at = s.pointInField();
         if (!at)
             return false;
         clickAt(*at);
         EXPECT_TRUE(s.closedByTheClick()) << "a click in the field at " << at->x() << "," << at->y() << " leaves the popup open";
         return true;
     },
     {Focus::field, Focus::field, Focus::field}, true},
    {"a click on the desktop",
     [](Seams &s) {
         clickAt(QPoint(5, 795));
         EXPECT_TRUE(s.closedByTheClick()) << "a click on the desktop leaves the popup open";
         return true;
     },
     {Focus::neither, Focus::field, Focus::neither}, true},
};

// The takers above that are a card's menu: the menu, its Share menu, its Paste As menu.
constexpr int kMenuTakers[] = {1, 2, 3};

// The program's menus on screen that were not among `before`: its windows the window
// manager leaves alone (a menu is one; the pinned window and the copy stack are managed).
QStringList menusSince(const QStringList &before)
{
    QStringList menus;
    for (const QString &w : otherWindows())
        if (!before.contains(w) && tool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), w}).contains("Override Redirect State: yes"))
            menus << w;
    return menus;
}

// A hot key of the program pressed while a card's menu is open: what it does then.
struct HotKeyOverAMenu {
    const char *name;
    QString keys;
    // Whether it did what it does (`loads`: the popup's list loads before the key).
    std::function<bool(Seams &, qsizetype loads)> acted;
    // Whether the popup is open afterwards (none: either).
    std::optional<bool> popupStays;
    // Where the focus is once the popup has gone.
    Focus focus;
    // The key pressed next, in the popup the hot key left open (none: none), and what it
    // must have done by itself, before anything else is pressed (`highlighted`: the text of
    // the item highlighted before the key).
    QString then = {};
    std::function<bool(Seams &, const QString &highlighted)> thenDone = {};
};

// The popup goes on to its next list, which loads.
bool nextListShown(Seams &s, qsizetype loads)
{
    return s.road->shell.output().count("quickmenu_load_data") > loads && !popupWindow().isEmpty();
}

const HotKeyOverAMenu kHotKeysOverAMenu[] = {
    // On its next list the popup takes the keys as after any opening: Escape closes it,
    // a digit pastes that list's card.
    {"the hot key again, then Escape", QStringLiteral("super+semicolon"), nextListShown, true, Focus::field,
     QStringLiteral("Escape"), [](Seams &, const QString &) { return popupWindow().isEmpty(); }},
    {"the hot key again, then a digit", QStringLiteral("super+semicolon"), nextListShown, true, Focus::field,
     QStringLiteral("1"),
     [](Seams &s, const QString &highlighted) {
         return popupWindow().isEmpty() && !highlighted.isEmpty() && s.road->fieldText() == QStringLiteral("x") + highlighted;
     }},
    {"the pinned window's hot key", QStringLiteral("super+shift+semicolon"),
     [](Seams &, qsizetype) { return !programWindowTitled(QStringLiteral("Pinned")).isEmpty(); }, false, Focus::itsWindow},
    {"the copy stack's hot key", QStringLiteral("super+apostrophe"),
     [](Seams &, qsizetype) { return !programWindowTitled(QStringLiteral("Copy Stack")).isEmpty(); }, std::nullopt, Focus::field},
    {"the copy-and-split hot key", QStringLiteral("super+shift+c"),
     // It closes the popup before it sends its copy key to the field.
     [](Seams &s, qsizetype) { return s.road->shell.output().contains("[HotKey] copyAndSplit up") && popupWindow().isEmpty(); },
     false, Focus::field},
};

// One way of opening, the program started for it, and what each case does around its
// own steps.
struct SeamsRun {
    explicit SeamsRun(const OpenWay &w) : way(w) { s.start(); }

    // A screenshot, and the program's whole output beside it.
    void shoot(const char *what)
    {
        const QString name = QStringLiteral("seams-%1-%2-%3").arg(QLatin1String(way.name), QLatin1String(what)).arg(++shot);
        screenshot(name + QStringLiteral(".png"));
        QFile log(kOutputDir + QLatin1Char('/') + name + QStringLiteral(".log"));
        if (s.road && log.open(QIODevice::WriteOnly))
            log.write(s.road->shell.output() + "\n---- standard error\n" + s.road->shell.errors());
    }
    // Each case from the same state; false when the popup could not be opened that way.
    bool begin()
    {
        if (!s.clean()) {
            // The last case left a state no user could get out of: a new start.
            shoot("unclean");
            ADD_FAILURE() << "the case before left the program in a state it does not leave";
            s.road.reset();
            s.start();
            if (!s.clean())
                return false;
        }
        if (!way.open(s)) {
            shoot("not-opened");
            ADD_FAILURE() << (popupWindow().isEmpty() ? "the popup did not open" : "the popup opened, but not as this way asks")
                          << "; the program's last lines:\n"
                          << s.road->shell.output().right(1500).toStdString();
            return false;
        }
        return true;
    }
    // Whatever is left of the popup goes with Escape; then nothing of the program holds
    // the keyboard, the focus is where the user is, and typed keys reach the field.
    void settle(Focus focus, int failuresBefore, const std::string &what)
    {
        pause(300);
        for (int i = 0; i < 4 && !popupWindow().isEmpty(); ++i)
            key(QStringLiteral("Escape"));
        pause(200);
        const bool stuck = !popupWindow().isEmpty();
        EXPECT_FALSE(stuck) << "the popup stays on screen and Escape does not reach it";
        EXPECT_TRUE(keyboardFree()) << "a window of the program still holds the keyboard";
        const QString active = activeWindow();
        const QString field = s.road->fieldWindow;
        const QStringList ours = programWindowIds();
        switch (focus) {
        case Focus::field: EXPECT_EQ(active, field) << "the active window is not the field"; break;
        case Focus::itsWindow: EXPECT_TRUE(ours.contains(active)) << "the window the user went into lost the focus"; break;
        case Focus::neither: EXPECT_TRUE(active != field && !ours.contains(active)); break;
        }
        if (failures() > failuresBefore) {
            shoot("failed");
            if (stuck)
                return; // the next case's clean-up tells whether it can go on
        }
        // Back to the field, as the user goes back to work: typed keys reach it.
        if (focus != Focus::field)
            xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), field});
        const QString before = s.road->fieldText();
        xdotool({QStringLiteral("type"), QStringLiteral("k3")});
        EXPECT_TRUE(qvtest::waitUntil([&] { return s.road->fieldText() == before + QStringLiteral("k3"); }, 2000))
            << "typed keys went elsewhere: " << s.road->fieldText().toStdString();
        s.lastCase = what;
    }
    // The last case's next press, and the program's orderly end.
    void end()
    {
        ASSERT_TRUE(s.clean());
        ASSERT_TRUE(s.openPopup());
        key(QStringLiteral("Escape"));
        EXPECT_TRUE(s.road->popupClosed());
        EXPECT_EQ(s.road->shell.terminate(), 0);
    }

    const OpenWay &way;
    Seams s;
    int shot = 0;
};

class QuickMenuSeams : public ::testing::TestWithParam<OpenWay> {};

TEST_P(QuickMenuSeams, WhateverTakesTheKeysTheyComeBackToTheFieldAndTheNextPressOpensTheFirstList)
{
    const OpenWay &way = GetParam();
    SeamsRun run(way);
    ASSERT_FALSE(HasFatalFailure());
    for (const Taker &taker : kTakers) {
        for (const Back back : kBacks) {
            if (taker.closesPopup && way.row > 0 && int(back) != (way.row - 1) % 3)
                continue;
            const std::string what = std::string("open: ") + way.name + ", taken by " + taker.name + ", back by " + name(back);
            SCOPED_TRACE(what);
            const int failuresBefore = failures();
            if (!run.begin())
                return;
            if (!taker.take(run.s)) {
                run.shoot("not-taken");
                ADD_FAILURE() << "it did not take the keys";
                continue;
            }
            pause(300);

            switch (back) {
            case Back::escape: key(QStringLiteral("Escape")); break;
            case Back::click:
                if (const std::optional<QPoint> at = run.s.pointInField()) {
                    clickAt(*at);
                    EXPECT_TRUE(run.s.closedByTheClick()) << "a click in the field at " << at->x() << "," << at->y() << " leaves the popup open";
                } else {
                    ADD_FAILURE() << "no free point of the field to click";
                }
                break;
            case Back::hotKey: key(QStringLiteral("super+semicolon")); break;
            }
            run.settle(taker.focus[int(back)], failuresBefore, what);
        }
    }
    run.end();
}

// A card's menu (or its submenus) open, and one of the program's hot keys: the menus close
// before the key acts, the key does what it does, and a popup it leaves open takes the key
// that follows. The first way of opening tries every hot key; the others one each, in turn.
TEST_P(QuickMenuSeams, AHotKeyClosesTheOpenMenusOfTheProgramBeforeItActs)
{
    const OpenWay &way = GetParam();
    SeamsRun run(way);
    ASSERT_FALSE(HasFatalFailure());
    for (int m = 0; m < int(std::size(kMenuTakers)); ++m) {
        const Taker &taker = kTakers[kMenuTakers[m]];
        for (int h = 0; h < int(std::size(kHotKeysOverAMenu)); ++h) {
            if (way.row > 0 && h != (way.row + m) % int(std::size(kHotKeysOverAMenu)))
                continue;
            const HotKeyOverAMenu &hotKey = kHotKeysOverAMenu[h];
            const std::string what = std::string("open: ") + way.name + ", " + taker.name + " open, then " + hotKey.name;
            SCOPED_TRACE(what);
            const int failuresBefore = failures();
            if (!run.begin())
                return;
            const QStringList before = otherWindows();
            if (!taker.take(run.s)) {
                run.shoot("not-taken");
                ADD_FAILURE() << "the menu did not open";
                continue;
            }
            pause(300);
            if (menusSince(before).isEmpty())
                ADD_FAILURE() << "no menu of the program is seen on screen";
            const qsizetype loads = run.s.road->shell.output().count("quickmenu_load_data");
            key(hotKey.keys);
            EXPECT_TRUE(qvtest::waitUntil([&] { return menusSince(before).isEmpty(); }, 1500))
                << "a menu of the program stays on screen";
            EXPECT_TRUE(qvtest::waitUntil([&] { return hotKey.acted(run.s, loads); }, 3000)) << "the hot key did not act";
            if (hotKey.popupStays) {
                EXPECT_EQ(popupWindow().isEmpty(), !*hotKey.popupStays) << "the popup is not as the hot key leaves it";
            }
            if (!hotKey.then.isEmpty()) {
                pause(300);
                const QString highlighted =
                    QString::fromUtf8(run.s.road->shell.run({QStringLiteral("get"), QStringLiteral("--selected")}).out);
                key(hotKey.then);
                EXPECT_TRUE(qvtest::waitUntil([&] { return hotKey.thenDone(run.s, highlighted); }, 2000))
                    << "the popup did not take the key that follows (" << hotKey.then.toStdString()
                    << "): popup " << (popupWindow().isEmpty() ? "closed" : "open") << ", field \""
                    << run.s.road->fieldText().toStdString() << "\"";
            }
            if (failures() > failuresBefore)
                run.shoot("menu-stays");
            run.settle(hotKey.focus, failures(), what);
        }
    }
    run.end();
}

INSTANTIATE_TEST_SUITE_P(EachWayOfOpening, QuickMenuSeams, ::testing::ValuesIn(kOpenWays),
                         [](const ::testing::TestParamInfo<OpenWay> &info) { return std::string(info.param.name); });

} // namespace
