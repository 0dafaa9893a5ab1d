// The copy stack's paste keys against the real X server: the paste key heard through
// XInput 2 (from xdotool's XTest keys, like any user's), the listener listening again
// after the server ended its connection, and the grabbed paste key of a desktop without
// a listener, which pastes through XTest with the grab released around its own stroke.
#include "X11Helpers.h"

#include "capture/Clipboard.h"
#include "capture/HistoryBridge.h"
#include "capture/TypeNames.h"
#include "copystack/CopyStack.h"
#include "foundation/HotKeyName.h"
#include "foundation/UserDefaultsProperties.h"
#include "history/History.h"
#include "platform/x11/X11FrontmostAppTracker.h"
#include "platform/x11/X11HotKeyGrabber.h"
#include "platform/x11/X11PasteFocus.h"
#include "platform/x11/X11PasteKeyListener.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/X11WindowSystem.h"
#include "platform/x11/XTestKeyPoster.h"
#include "store/CoreDataManager.h"
#include "store/PersistentContainer.h"
#include "store/SyncManager.h"

#include <QSignalSpy>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <tuple>

using namespace qv;

namespace {

// Each paste key is heard as what it is; which of them pastes is the target's affair.
TEST(X11PasteKeyListener, HearsEachPasteKeyAsWhatItIsAndNothingElse)
{
    using Stroke = KeyEventPoster::Stroke;
    X11PasteKeyListener listener;
    ASSERT_TRUE(listener.isAvailable());
    ASSERT_TRUE(listener.start());
    QSignalSpy heard(&listener, &PasteKeyListener::pasteKeyPressed);
    struct Case {
        const char *keys;
        std::optional<Stroke> heard;
    };
    for (const Case &c : {Case{"ctrl+v", Stroke::CommandV}, Case{"ctrl+shift+v", Stroke::CommandShiftV}, Case{"v", std::nullopt},
                          Case{"ctrl+c", std::nullopt}, Case{"shift+v", std::nullopt}, Case{"ctrl+alt+v", Stroke::CommandV},
                          Case{"shift+Insert", Stroke::ShiftInsert}, Case{"Insert", std::nullopt},
                          Case{"ctrl+shift+Insert", std::nullopt}, Case{"ctrl+Insert", std::nullopt}}) {
        heard.clear();
        ASSERT_TRUE(qvx::xdotool({QStringLiteral("key"), QString::fromLatin1(c.keys)}));
        const int expected = c.heard ? 1 : 0;
        qvtest::waitUntil([&] { return heard.count() > expected; }, 400);
        ASSERT_EQ(heard.count(), expected) << c.keys;
        if (c.heard) {
            EXPECT_EQ(heard.first().first().value<Stroke>(), *c.heard) << c.keys;
        }
    }
    listener.stop();
    EXPECT_FALSE(listener.isListening());
}

// Whether the modifiers a paste key is typed with are down now, as the keys go down and up.
TEST(X11PasteKeyListener, TellsWhetherThePasteKeysModifiersAreDown)
{
    using Stroke = KeyEventPoster::Stroke;
    X11PasteKeyListener listener;
    ASSERT_TRUE(listener.start());
    struct Case {
        const char *down;
        bool commandV, commandShiftV, shiftInsert;
    };
    for (const Case &c : {Case{"ctrl", true, false, false}, Case{"ctrl+shift", false, true, false},
                          Case{"shift", false, false, true}, Case{"alt", false, false, false}}) {
        SCOPED_TRACE(c.down);
        ASSERT_TRUE(qvx::xdotool({QStringLiteral("keydown"), QString::fromLatin1(c.down)}));
        const auto state = [&] {
            return std::tuple(listener.modifiersDown(Stroke::CommandV), listener.modifiersDown(Stroke::CommandShiftV),
                              listener.modifiersDown(Stroke::ShiftInsert));
        };
        EXPECT_TRUE(qvtest::waitUntil([&] { return state() == std::tuple(c.commandV, c.commandShiftV, c.shiftInsert); }, 2000));
        ASSERT_TRUE(qvx::xdotool({QStringLiteral("keyup"), QString::fromLatin1(c.down)}));
        EXPECT_TRUE(qvtest::waitUntil([&] { return state() == std::tuple(false, false, false); }, 2000)) << "after the keys went up";
    }
}

TEST(X11PasteKeyListener, ListensAgainAfterTheServerEndedItsConnection)
{
    X11PasteKeyListener listener;
    ASSERT_TRUE(listener.start());
    QSignalSpy lost(&listener, &PasteKeyListener::connectionLost);
    QSignalSpy rearmed(&listener, &PasteKeyListener::rearmed);
    QSignalSpy heard(&listener, &PasteKeyListener::pasteKeyPressed);
    const quint32 marker = listener.connectionMarker();
    ASSERT_NE(marker, 0u);

    // What xkill does: the server closes the connection that made the window.
    xcb_connection_t *conn = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(conn));
    ASSERT_EQ(xcb_request_check(conn, xcb_kill_client_checked(conn, marker)), nullptr);
    xcb_disconnect(conn);

    ASSERT_TRUE(qvtest::waitUntil([&] { return lost.count() == 1 && rearmed.count() == 1; }, 5000));
    EXPECT_NE(listener.connectionMarker(), 0u);
    ASSERT_TRUE(qvx::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+v")}));
    EXPECT_TRUE(qvtest::waitUntil([&] { return heard.count() == 1; }, 2000));
}

// The copy stack in this process over the real clipboard, hot-key grabber, XTest and
// focus hand-back, with no listener: the desktop offers XTest only.
class GrabbedPasteKey : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaultsProperties().setEnabledPasteboardTypes(qvtest::TypeNames::supportedTypes);
        CoreDataManager::Options o;
        o.storePath = profile.path() + QStringLiteral("/data/store/Storage.sqlite");
        o.uiTesting = false;
        o.syncManager = &sync;
        store = std::make_unique<CoreDataManager>(o);
        ASSERT_NE(store->viewContext(), nullptr);
        history = std::make_unique<History>(*store);
        bridge = std::make_unique<HistoryBridge>(*history);
        ASSERT_TRUE(target.startAndWaitReady(qvx::toolPath("qv_paste_target"), {QStringLiteral("qv-grab-target")}));
        ASSERT_TRUE(qvx::activateWindow(qvx::WindowQuery::byName(QStringLiteral("^qv-grab-target$"))));
        apps = std::make_unique<X11FrontmostAppTracker>();
        ASSERT_TRUE(qvtest::waitUntil([this] { return apps->frontmostApplication().has_value(); }));
        focus = std::make_unique<X11PasteFocus>(*apps);
        clipboard = std::make_unique<Clipboard>(Clipboard::Services{pasteboard, *apps, *bridge, &keys, nullptr, nullptr, focus.get(), &windows});
        History::Services hs;
        hs.changeCount = [this] { return clipboard->changeCount(); };
        History::setServices(hs);
        clipboard->addNewCopyHook([this](const QList<HistoryItem *> &items) { stack->onNewCopy(items); });
        clipboard->addNewCopyHook([this](const QList<HistoryItem *> &items) { history->add(items); });
        clipboard->startMonitoring();

        grabber.registerHotKey(CopyStack::pasteNextHotKey(), KeyCombination(Qt::Key_V, Qt::ControlModifier));
        grabber.setEnabled(CopyStack::pasteNextHotKey(), false);
        CopyStack::Services s{.clipboard = *clipboard, .copies = *store->memoryPersistentContainer()->viewContext()};
        s.hotKeys = &grabber;
        s.keys = &keys;
        s.frontmost = apps.get();
        stack = std::make_unique<CopyStack>(s);
        // The registry's binding: the paste key's release pastes.
        QObject::connect(&grabber, &HotKeyGrabber::activated, [this](const QString &name, HotKeyEvent event) {
            if (name == CopyStack::pasteNextHotKey() && event == HotKeyEvent::KeyUp)
                stack->performPasteTheFirstItemFromCarbonHotkey();
        });
    }
    void TearDown() override
    {
        stack.reset();
        clipboard->stopMonitoring();
        owners.clear();
        History::setServices({});
    }
    void copy(const QStringList &texts)
    {
        for (const QString &t : texts) {
            const int before = stack->displayCount();
            owners.emplace_back();
            ASSERT_TRUE(owners.back().copyWithXclip(t.toUtf8()));
            ASSERT_TRUE(qvtest::waitUntil([&] { return stack->displayCount() > before; })) << t.toStdString();
            // The next copy comes after the second in which the stack takes a change for
            // the echo of its own write.
            qvtest::waitUntil([] { return false; }, 1100);
        }
    }
    QString targetText()
    {
        QString last;
        for (const QByteArray &line : target.output().split('\n'))
            if (line.startsWith("text:"))
                last = QString::fromUtf8(line.mid(5));
        return last;
    }
    void pressPaste()
    {
        ASSERT_TRUE(qvx::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+v")}));
        qvtest::waitUntil([] { return false; }, 500);
    }

    qvtest::TempProfile profile;
    SyncManager sync;
    std::unique_ptr<CoreDataManager> store;
    std::unique_ptr<History> history;
    std::unique_ptr<HistoryBridge> bridge;
    qvx::Helper target;
    std::deque<qvx::Helper> owners;
    std::unique_ptr<X11FrontmostAppTracker> apps;
    std::unique_ptr<X11PasteFocus> focus;
    X11Pasteboard pasteboard;
    XTestKeyPoster keys;
    X11HotKeyGrabber grabber;
    // Holds the keys typed after the paste key.
    X11WindowSystem windows;
    std::unique_ptr<Clipboard> clipboard;
    std::unique_ptr<CopyStack> stack;
};

TEST_F(GrabbedPasteKey, EachPressPastesTheNextItemAndOurOwnStrokeReachesTheTarget)
{
    stack->open();
    ASSERT_EQ(stack->pasteQueueStrategy().kind, PasteQueueStrategyKind::Kind::accessibility);
    EXPECT_EQ(grabber.status(CopyStack::pasteNextHotKey()), HotKeyStatus::Active);
    copy({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
    for (int i = 0; i < 3; ++i)
        pressPaste();
    EXPECT_TRUE(qvtest::waitUntil([&] { return targetText() == QStringLiteral("onetwothree"); })) << targetText().toStdString();
    EXPECT_EQ(grabber.status(CopyStack::pasteNextHotKey()), HotKeyStatus::Active);

    // Paused: the same item again, the grab kept.
    stack->togglePause();
    pressPaste();
    pressPaste();
    EXPECT_TRUE(qvtest::waitUntil([&] { return targetText() == QStringLiteral("onetwothreeoneone"); })) << targetText().toStdString();
    EXPECT_EQ(grabber.status(CopyStack::pasteNextHotKey()), HotKeyStatus::Active);

    // Closed: the key is the target's own again.
    stack->close();
    EXPECT_EQ(grabber.status(CopyStack::pasteNextHotKey()), HotKeyStatus::Disabled);
}

// A quick typist goes on typing after the paste key: what is typed from the moment the
// program has heard the key's press follows the pasted item, in order, though the stroke
// that pastes it is the program's own and comes later. (The grab the press activates ends
// with the key's release: keys typed before the program has read the press can reach the
// program in front first.)
TEST_F(GrabbedPasteKey, KeysTypedAfterThePasteKeyFollowThePastedItem)
{
    stack->open();
    ASSERT_EQ(stack->pasteQueueStrategy().kind, PasteQueueStrategyKind::Kind::accessibility);
    copy({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
    QSignalSpy heard(&grabber, &HotKeyGrabber::activated);
    // Each press pastes the next item, the stack in the order copied.
    const QStringList items{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")};
    const int delays[] = {0, 20, 60};
    QString expected;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(QStringLiteral("keys %1 ms apart").arg(delays[i]).toStdString());
        expected += items[i] + QStringLiteral("xyz");
        heard.clear();
        ASSERT_TRUE(qvx::xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+v")}));
        ASSERT_TRUE(qvtest::waitUntil([&] { return !heard.isEmpty(); }));
        // The release and the keys after it at once, in one go.
        ASSERT_TRUE(qvx::xdotool({QStringLiteral("keyup"), QStringLiteral("v"), QStringLiteral("keyup"), QStringLiteral("ctrl"),
                                  QStringLiteral("key"), QStringLiteral("--delay"), QString::number(delays[i]), QStringLiteral("x"),
                                  QStringLiteral("y"), QStringLiteral("z")}));
        EXPECT_TRUE(qvtest::waitUntil([&] { return targetText() == expected; }, 3000)) << targetText().toStdString();
        // Nothing arrives late.
        qvtest::waitUntil([] { return false; }, 400);
        EXPECT_EQ(targetText(), expected);
        expected = targetText();
    }
    EXPECT_EQ(grabber.status(CopyStack::pasteNextHotKey()), HotKeyStatus::Active);
}

} // namespace
