// Global hot keys against the real X server: xdotool plays the user at the keyboard and
// a helper program plays another application that already holds a combination.
// (Its events move Qt's last-seen server time; the session checks, which need Qt never to
// have seen one, run first because this file sorts after them.)
#include "platform/x11/X11HotKeyGrabber.h"
#include "platform/x11/X11WindowSystem.h"
#include "platform/x11/XTestKeyPoster.h"
#include "testmain/TestSupport.h"
#include "X11Helpers.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QProcess>
#include <QSignalSpy>
#include <QWindow>

#include <xkbcommon/xkbcommon-keysyms.h>

#include <gtest/gtest.h>

#include <mutex>

using qv::HotKeyEvent;
using qv::HotKeyStatus;
using qv::KeyCombination;
using qv::X11HotKeyGrabber;

namespace {

using qvx::xdotool;

struct Seen {
    QString name;
    HotKeyEvent event;
    bool operator==(const Seen &) const = default;
};

// Records what the grabber reports, in order.
class Recorder {
public:
    explicit Recorder(X11HotKeyGrabber &g)
    {
        QObject::connect(&g, &X11HotKeyGrabber::activated, &ctx_,
                         [this](const QString &name, HotKeyEvent e) { seen.push_back({name, e}); });
    }
    bool waitFor(std::size_t n) { return qvtest::waitUntil([&] { return seen.size() >= n; }, 5000); }
    // Gives late events a chance to arrive before checking that none did.
    void settle()
    {
        xdotool({QStringLiteral("sleep"), QStringLiteral("0.2")});
        QCoreApplication::processEvents();
        qvtest::waitUntil([] { return false; }, 200);
    }
    std::vector<Seen> seen;

private:
    QObject ctx_;
};

const KeyCombination kSuperSemicolon(Qt::Key_Semicolon, Qt::MetaModifier);
const KeyCombination kSuperShiftSemicolon(Qt::Key_Semicolon, Qt::MetaModifier | Qt::ShiftModifier);

} // namespace

TEST(HotKeyGrabber, KeysymTableCoversLettersPunctuationAndSpecialKeys)
{
    const struct {
        int key;
        std::uint32_t sym;
    } cases[] = {
        {Qt::Key_Semicolon, XKB_KEY_semicolon}, {Qt::Key_Apostrophe, XKB_KEY_apostrophe},
        {Qt::Key_C, XKB_KEY_c},                 {Qt::Key_V, XKB_KEY_v},
        {Qt::Key_5, XKB_KEY_5},                 {Qt::Key_Space, XKB_KEY_space},
        {Qt::Key_F12, XKB_KEY_F12},             {Qt::Key_PageUp, XKB_KEY_Prior},
        {Qt::Key_Return, XKB_KEY_Return},       {Qt::Key_unknown, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(X11HotKeyGrabber::keysymForKey(c.key), c.sym) << "Qt key 0x" << std::hex << c.key;
}

TEST(HotKeyGrabber, PressAndReleaseAreReportedSeparatelyWhateverTheLockKeys)
{
    X11HotKeyGrabber grabber;
    Recorder rec(grabber);
    ASSERT_EQ(grabber.registerHotKey(QStringLiteral("popup"), kSuperSemicolon), HotKeyStatus::Active);

    // Caps Lock and Num Lock on must not hide the combination (each is a grab of its own).
    for (const char *lock : {"", "Caps_Lock", "Num_Lock"}) {
        SCOPED_TRACE(lock);
        rec.seen.clear();
        if (*lock) {
            ASSERT_TRUE(xdotool({QStringLiteral("key"), QString::fromLatin1(lock)}));
        }
        ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("super+semicolon")}));
        ASSERT_TRUE(rec.waitFor(1));
        // Holding the keys (a repeated press arrives) reports no second key down.
        ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("semicolon")}));
        rec.settle();
        EXPECT_EQ(rec.seen, (std::vector<Seen>{{QStringLiteral("popup"), HotKeyEvent::KeyDown}}));
        ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("super+semicolon")}));
        ASSERT_TRUE(rec.waitFor(2));
        EXPECT_EQ(rec.seen, (std::vector<Seen>{{QStringLiteral("popup"), HotKeyEvent::KeyDown},
                                               {QStringLiteral("popup"), HotKeyEvent::KeyUp}}));
        if (*lock) {
            ASSERT_TRUE(xdotool({QStringLiteral("key"), QString::fromLatin1(lock)}));
        }
    }
}

// A window of the program (the popup the key opened, a menu) takes the keyboard while a
// combination is down, or has it as the combination is pressed and goes before it is up:
// the release goes to that window or to another program's, and the next press opens again
// rather than passing for a repeat.
TEST(HotKeyGrabber, ACombinationIsUpAgainWhereverItsReleaseGoes)
{
    const struct {
        const char *what;
        bool pressedInWindow;
    } cases[] = {
        {"released in the window that took the keyboard while it was down", false},
        {"pressed in a window of the program that goes before it is up", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        X11HotKeyGrabber grabber;
        Recorder rec(grabber);
        ASSERT_EQ(grabber.registerHotKey(QStringLiteral("popup"), kSuperSemicolon), HotKeyStatus::Active);
        QWindow window;
        window.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        window.setGeometry(10, 10, 60, 40);
        qv::X11WindowSystem windows;
        const auto take = [&] {
            window.show();
            return qvtest::waitUntil([&] { return window.isExposed() && windows.grabKeyboard(&window); });
        };
        const auto letGo = [&] {
            windows.releaseKeyboard();
            window.hide();
        };
        if (c.pressedInWindow) {
            ASSERT_TRUE(take());
        }
        ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("super+semicolon")}));
        ASSERT_TRUE(rec.waitFor(1));
        if (c.pressedInWindow) {
            letGo();
        } else {
            ASSERT_TRUE(take());
        }
        ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("super+semicolon")}));
        ASSERT_TRUE(rec.waitFor(2));
        if (!c.pressedInWindow)
            letGo();
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("super+semicolon")}));
        ASSERT_TRUE(rec.waitFor(4));
        EXPECT_EQ(rec.seen, (std::vector<Seen>{{QStringLiteral("popup"), HotKeyEvent::KeyDown},
                                               {QStringLiteral("popup"), HotKeyEvent::KeyUp},
                                               {QStringLiteral("popup"), HotKeyEvent::KeyDown},
                                               {QStringLiteral("popup"), HotKeyEvent::KeyUp}}));
    }
}

TEST(HotKeyGrabber, WhileAWindowOfTheProgramHoldsTheKeyboardItsCombinationsStillActExceptThoseLeftToIt)
{
    X11HotKeyGrabber grabber;
    Recorder rec(grabber);
    // The popup's window holds the keyboard, as the quick menu does while it is open; the
    // keys that reach it (beyond the modifiers) are counted.
    struct KeyCounter : QWindow {
        int keys = 0;
        bool event(QEvent *e) override
        {
            if (e->type() == QEvent::KeyPress) {
                const int key = static_cast<QKeyEvent *>(e)->key();
                if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_Meta
                    && key != Qt::Key_Super_L && key != Qt::Key_Super_R)
                    ++keys;
            }
            return QWindow::event(e);
        }
    } popup;
    popup.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    popup.setGeometry(10, 10, 60, 40);
    popup.show();
    qv::X11WindowSystem windows;
    ASSERT_TRUE(qvtest::waitUntil([&] { return popup.isExposed() && windows.grabKeyboard(&popup); }));
    grabber.setLeftToOwnWindows({QStringLiteral("copyStackPasteNext")});

    const struct {
        const char *name;
        KeyCombination combo;
        const char *typed;
        bool acts; // reported as the hot key; else a key of the window
    } cases[] = {
        {"pinnedWindow", kSuperShiftSemicolon, "super+shift+semicolon", true},
        {"copyStackQuote", KeyCombination(Qt::Key_Apostrophe, Qt::MetaModifier), "super+apostrophe", true},
        {"copyAndSplit", KeyCombination(Qt::Key_C, Qt::MetaModifier | Qt::ShiftModifier), "super+shift+c", true},
        {"list.work", KeyCombination(Qt::Key_5, Qt::ControlModifier | Qt::AltModifier), "ctrl+alt+5", true},
        {"copyStackPasteNext", KeyCombination(Qt::Key_V, Qt::ControlModifier), "ctrl+v", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(grabber.registerHotKey(QString::fromLatin1(c.name), c.combo), HotKeyStatus::Active);
        rec.seen.clear();
        const int keysBefore = popup.keys;
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QString::fromLatin1(c.typed)}));
        if (c.acts) {
            ASSERT_TRUE(rec.waitFor(2));
            EXPECT_EQ(rec.seen, (std::vector<Seen>{{QString::fromLatin1(c.name), HotKeyEvent::KeyDown},
                                                   {QString::fromLatin1(c.name), HotKeyEvent::KeyUp}}));
            rec.settle();
            EXPECT_EQ(popup.keys, keysBefore) << "the combination typed into the window too";
        } else {
            EXPECT_TRUE(qvtest::waitUntil([&] { return popup.keys > keysBefore; }));
            rec.settle();
            EXPECT_TRUE(rec.seen.empty());
        }
        EXPECT_EQ(windows.keyboardGrabWindow(), &popup) << "the window keeps the keyboard";
    }
    windows.releaseKeyboard();
}

// The hot key and the keys after it go out in one burst, all in the server before the
// grabber reads the press (the test's thread is the GUI thread, busy typing meanwhile); the
// press's handler then takes the keyboard for a window of the program, on the grabber's own
// connection, as the quick menu does. The keys of a name that waits for its press come to
// that window; another name's went where the focus was before the handler ran.
TEST(HotKeyGrabber, KeysTypedRightAfterAWaitingNameReachTheGrabItsHandlerTakes)
{
    struct KeyText : QWindow {
        QString typed;
        bool event(QEvent *e) override
        {
            if (e->type() == QEvent::KeyPress)
                typed += static_cast<QKeyEvent *>(e)->text();
            return QWindow::event(e);
        }
    } popup;
    popup.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    popup.setGeometry(10, 10, 60, 40);
    popup.show();
    ASSERT_TRUE(qvtest::waitUntil([&] { return popup.isExposed(); }));

    qv::XTestKeyPoster poster;
    const auto code = [&](std::uint32_t sym) { return quint32(poster.keyFor(sym).keycode); };
    const QList<qv::TypedKey> burst{{code(XKB_KEY_Super_L), true}, {code(XKB_KEY_semicolon), true},
                                    {code(XKB_KEY_semicolon), false}, {code(XKB_KEY_Super_L), false},
                                    {code(XKB_KEY_a), true}, {code(XKB_KEY_a), false},
                                    {code(XKB_KEY_b), true}, {code(XKB_KEY_b), false}};

    const struct {
        const char *name;
        bool waits;
        const char *reached; // what the window's grab receives
    } cases[] = {{"popup", true, "ab"}, {"pinnedWindow", false, ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        X11HotKeyGrabber grabber;
        qv::X11WindowSystem windows;
        Recorder rec(grabber);
        const QString name = QString::fromLatin1(c.name);
        grabber.setKeysWaitForPress(name, c.waits);
        ASSERT_EQ(grabber.registerHotKey(name, kSuperSemicolon), HotKeyStatus::Active);
        QObject::connect(&grabber, &X11HotKeyGrabber::activated, &popup, [&](const QString &, HotKeyEvent e) {
            if (e == HotKeyEvent::KeyDown)
                windows.grabKeyboard(&popup);
        });
        popup.typed.clear();
        ASSERT_TRUE(poster.type(burst)) << poster.lastError().toStdString();
        ASSERT_TRUE(rec.waitFor(2));
        EXPECT_EQ(rec.seen, (std::vector<Seen>{{name, HotKeyEvent::KeyDown}, {name, HotKeyEvent::KeyUp}}));
        rec.settle();
        EXPECT_EQ(popup.typed, QString::fromLatin1(c.reached));
        EXPECT_EQ(windows.keyboardGrabWindow(), &popup);
        windows.releaseKeyboard();
    }
}

namespace {
std::mutex warnedMutex;
QStringList *warnedLines = nullptr;
void recordWarning(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    std::lock_guard lock(warnedMutex);
    if (warnedLines && type >= QtWarningMsg)
        warnedLines->append(message);
}
} // namespace

// The key of a waiting name pressed where its press freezes nothing (alone, with other
// modifiers for another name, or while a window of the program holds the keyboard) leaves
// the keyboard as it is: the grabber's thread does not take it for a press the program
// failed to answer.
TEST(HotKeyGrabber, AWaitingNamesKeyThatFreezesNothingIsLeftAlone)
{
    X11HotKeyGrabber grabber;
    Recorder rec(grabber);
    grabber.setKeysWaitForPress(QStringLiteral("popup"), true);
    ASSERT_EQ(grabber.registerHotKey(QStringLiteral("popup"), kSuperSemicolon), HotKeyStatus::Active);
    ASSERT_EQ(grabber.registerHotKey(QStringLiteral("pinnedWindow"), kSuperShiftSemicolon), HotKeyStatus::Active);
    QWindow popup;
    popup.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    popup.setGeometry(10, 10, 60, 40);
    popup.show();
    qv::X11WindowSystem windows;
    ASSERT_TRUE(qvtest::waitUntil([&] { return popup.isExposed(); }));

    QStringList warned;
    {
        std::lock_guard lock(warnedMutex);
        warnedLines = &warned;
    }
    const QtMessageHandler before = qInstallMessageHandler(recordWarning);
    const struct {
        const char *name;
        const char *typed;
        bool popupHoldsTheKeyboard;
        std::size_t reports;
    } cases[] = {
        {"the key alone", "semicolon", false, 0},
        {"another name's combination", "super+shift+semicolon", false, 2},
        {"its own, while a window of the program holds the keyboard", "super+semicolon", true, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.popupHoldsTheKeyboard) {
            ASSERT_TRUE(windows.grabKeyboard(&popup));
        }
        rec.seen.clear();
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QString::fromLatin1(c.typed)}));
        ASSERT_TRUE(rec.waitFor(c.reports));
        // Longer than the grabber's thread waits for a key held back.
        qvtest::waitUntil([] { return false; }, int(3 * X11HotKeyGrabber::kThawLimit.count()));
        EXPECT_EQ(rec.seen.size(), c.reports);
        windows.releaseKeyboard();
    }
    qInstallMessageHandler(before);
    {
        std::lock_guard lock(warnedMutex);
        warnedLines = nullptr;
    }
    EXPECT_EQ(warned, QStringList());
}

TEST(HotKeyGrabber, ModifiersSelectTheNameAndDisabledOrRemovedNamesStaySilent)
{
    X11HotKeyGrabber grabber;
    Recorder rec(grabber);
    ASSERT_EQ(grabber.registerHotKey(QStringLiteral("popup"), kSuperSemicolon), HotKeyStatus::Active);
    ASSERT_EQ(grabber.registerHotKey(QStringLiteral("pinnedWindow"), kSuperShiftSemicolon), HotKeyStatus::Active);

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("super+shift+semicolon")}));
    ASSERT_TRUE(rec.waitFor(2));
    rec.settle();
    EXPECT_EQ(rec.seen, (std::vector<Seen>{{QStringLiteral("pinnedWindow"), HotKeyEvent::KeyDown},
                                           {QStringLiteral("pinnedWindow"), HotKeyEvent::KeyUp}}));

    // Disabled: the combination is released, the registration kept.
    rec.seen.clear();
    EXPECT_EQ(grabber.setEnabled(QStringList{QStringLiteral("popup"), QStringLiteral("pinnedWindow")}, false),
              HotKeyStatus::Disabled);
    EXPECT_EQ(grabber.status(QStringLiteral("popup")), HotKeyStatus::Disabled);
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("super+semicolon")}));
    rec.settle();
    EXPECT_TRUE(rec.seen.empty());
    EXPECT_EQ(grabber.setEnabled(QStringLiteral("popup"), true), HotKeyStatus::Active);
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("super+semicolon")}));
    ASSERT_TRUE(rec.waitFor(2));
    EXPECT_EQ(rec.seen.front(), (Seen{QStringLiteral("popup"), HotKeyEvent::KeyDown}));

    // Registering again replaces the combination instead of adding a second handler.
    rec.seen.clear();
    ASSERT_EQ(grabber.registerHotKey(QStringLiteral("popup"), KeyCombination(Qt::Key_F9, Qt::ControlModifier)),
              HotKeyStatus::Active);
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("super+semicolon")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+F9")}));
    ASSERT_TRUE(rec.waitFor(2));
    rec.settle();
    EXPECT_EQ(rec.seen, (std::vector<Seen>{{QStringLiteral("popup"), HotKeyEvent::KeyDown},
                                           {QStringLiteral("popup"), HotKeyEvent::KeyUp}}));

    rec.seen.clear();
    grabber.unregisterAll();
    EXPECT_TRUE(grabber.registeredNames().isEmpty());
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+F9")}));
    rec.settle();
    EXPECT_TRUE(rec.seen.empty());
}

TEST(HotKeyGrabber, NameDisabledBeforeRegistrationIsNotGrabbed)
{
    X11HotKeyGrabber grabber;
    Recorder rec(grabber);
    EXPECT_EQ(grabber.setEnabled(QStringLiteral("copyStackPasteNext"), false), HotKeyStatus::NotRegistered);
    EXPECT_EQ(grabber.registerHotKey(QStringLiteral("copyStackPasteNext"), KeyCombination(Qt::Key_V, Qt::ControlModifier)),
              HotKeyStatus::Disabled);
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+v")}));
    rec.settle();
    EXPECT_TRUE(rec.seen.empty());
    EXPECT_EQ(grabber.setEnabled(QStringLiteral("copyStackPasteNext"), true), HotKeyStatus::Active);
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+v")}));
    ASSERT_TRUE(rec.waitFor(2));
    EXPECT_EQ(rec.seen[1], (Seen{QStringLiteral("copyStackPasteNext"), HotKeyEvent::KeyUp}));
}

// Alt+F9 (Mod1 = 0x8) grabbed by another X client until holder's input is closed.
static ::testing::AssertionResult holdAltF9(QProcess &holder)
{
    holder.start(QCoreApplication::applicationDirPath() + QStringLiteral("/qv_hotkey_holder"),
                 {QString::number(XKB_KEY_F9, 16), QStringLiteral("8")});
    if (!holder.waitForReadyRead(10000))
        return ::testing::AssertionFailure() << holder.readAllStandardError().constData();
    const QByteArray line = holder.readLine().trimmed();
    if (line != "grabbed")
        return ::testing::AssertionFailure() << "the holder said " << line.constData();
    return ::testing::AssertionSuccess();
}

TEST(HotKeyGrabber, CombinationHeldByAnotherProgramIsReportedNotFatal)
{
    QProcess holder;
    ASSERT_TRUE(holdAltF9(holder));

    X11HotKeyGrabber grabber;
    QSignalSpy failed(&grabber, &X11HotKeyGrabber::grabFailed);
    const KeyCombination altF9(Qt::Key_F9, Qt::AltModifier);
    EXPECT_EQ(grabber.registerHotKey(QStringLiteral("copyAndSplit"), altF9), HotKeyStatus::AlreadyTaken);
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed[0][0].toString(), QStringLiteral("copyAndSplit"));
    EXPECT_EQ(failed[0][1].value<HotKeyStatus>(), HotKeyStatus::AlreadyTaken);
    // The name stays registered, other names still work.
    EXPECT_EQ(grabber.combination(QStringLiteral("copyAndSplit")), altF9);
    EXPECT_EQ(grabber.registerHotKey(QStringLiteral("popup"), kSuperSemicolon), HotKeyStatus::Active);

    // Once the other program lets go, enabling the name again takes the combination.
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(10000));
    EXPECT_EQ(grabber.setEnabled(QStringLiteral("copyAndSplit"), true), HotKeyStatus::Active);
    Recorder rec(grabber);
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("alt+F9")}));
    ASSERT_TRUE(rec.waitFor(2));
    EXPECT_EQ(rec.seen[0], (Seen{QStringLiteral("copyAndSplit"), HotKeyEvent::KeyDown}));
}

// The copy stack's keys are registered released; one that another program holds is
// known as taken all the same (the recorder shows it), and a free one is left free.
TEST(HotKeyGrabber, ACombinationRegisteredReleasedIsTriedOnceAndLeftFree)
{
    QProcess holder;
    ASSERT_TRUE(holdAltF9(holder));

    X11HotKeyGrabber grabber;
    Recorder rec(grabber);
    struct Case {
        const char *name;
        KeyCombination combo;
        HotKeyStatus status;
    };
    for (const Case &c : {Case{"copyStackClear", KeyCombination(Qt::Key_F9, Qt::AltModifier), HotKeyStatus::AlreadyTaken},
                          Case{"copyStackPasteNext", KeyCombination(Qt::Key_V, Qt::ControlModifier), HotKeyStatus::Disabled}}) {
        SCOPED_TRACE(c.name);
        grabber.setEnabled(QString::fromLatin1(c.name), false);
        EXPECT_EQ(grabber.registerHotKey(QString::fromLatin1(c.name), c.combo), c.status);
        EXPECT_EQ(grabber.status(QString::fromLatin1(c.name)), c.status);
    }
    // Nothing stayed grabbed: the free combination is typed into the desktop, not to us.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+v")}));
    rec.settle();
    EXPECT_TRUE(rec.seen.empty());
    // Enabled once the other program lets go, the taken one works.
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(10000));
    EXPECT_EQ(grabber.setEnabled(QStringLiteral("copyStackClear"), true), HotKeyStatus::Active);
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("alt+F9")}));
    ASSERT_TRUE(rec.waitFor(2));
    EXPECT_EQ(rec.seen[0], (Seen{QStringLiteral("copyStackClear"), HotKeyEvent::KeyDown}));
}

TEST(HotKeyGrabber, InvalidShortcutsAndKeysMissingFromTheLayoutAreRefused)
{
    X11HotKeyGrabber grabber;
    EXPECT_EQ(grabber.registerHotKey(QStringLiteral("a"), KeyCombination(Qt::Key_Shift, Qt::MetaModifier)),
              HotKeyStatus::InvalidShortcut);
    EXPECT_EQ(grabber.registerHotKey(QStringLiteral("b"), KeyCombination(Qt::Key_F35, Qt::MetaModifier)),
              HotKeyStatus::UnmappableKey);
}

TEST(HotKeyGrabber, TwoNamesOnOneCombinationBothFireUntilEachIsRemoved)
{
    // Per-list names can be given a combination that another name already has.
    X11HotKeyGrabber grabber;
    Recorder rec(grabber);
    const KeyCombination altF8(Qt::Key_F8, Qt::AltModifier);
    ASSERT_EQ(grabber.registerHotKey(QStringLiteral("shortcuts_list_A1"), altF8), HotKeyStatus::Active);
    ASSERT_EQ(grabber.registerHotKey(QStringLiteral("shortcuts_list_B2"), altF8), HotKeyStatus::Active);
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("alt+F8")}));
    ASSERT_TRUE(rec.waitFor(4));
    QStringList downs;
    for (const Seen &s : rec.seen) {
        if (s.event == HotKeyEvent::KeyDown)
            downs << s.name;
    }
    downs.sort();
    EXPECT_EQ(downs, (QStringList{QStringLiteral("shortcuts_list_A1"), QStringLiteral("shortcuts_list_B2")}));

    // Removing one keeps the other's grab.
    rec.seen.clear();
    grabber.unregisterHotKey(QStringLiteral("shortcuts_list_A1"));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("alt+F8")}));
    ASSERT_TRUE(rec.waitFor(2));
    rec.settle();
    EXPECT_EQ(rec.seen, (std::vector<Seen>{{QStringLiteral("shortcuts_list_B2"), HotKeyEvent::KeyDown},
                                           {QStringLiteral("shortcuts_list_B2"), HotKeyEvent::KeyUp}}));
}
