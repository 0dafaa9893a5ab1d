// The panel that takes typing while another program keeps the focus, against the real
// window manager: keys reach the panel, the active window never changes, a paste right
// after it closes lands in the other program, outside clicks close it, a menu of the
// program has the keys while it is open and gives them back, and the keyboard grab ends
// whatever happens to the panel or the program.
#include "WindowWatch.h"
#include "X11Helpers.h"

#include "platform/x11/X11GlobalMouseMonitor.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/X11WindowSystem.h"
#include "platform/x11/XcbSupport.h"
#include "platform/x11/XTestKeyPoster.h"
#include "viewkit/KeyablePanel.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtGui/qguiapplication_platform.h>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using qv::KeyablePanel;

namespace {

using qvx::type;

// Records the keys that reach a widget.
class KeyRecorder : public QObject {
public:
    QList<int> pressed;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::KeyPress)
            pressed.append(static_cast<QKeyEvent *>(e)->key());
        return false;
    }
};

// A panel with a search field, as the windows build it.
struct Panel {
    explicit Panel(KeyablePanel::Services s) : panel(std::make_unique<KeyablePanel>(s))
    {
        panel->setWindowTitle(QStringLiteral("qv keyable panel"));
        field = new QLineEdit(panel.get());
        auto *layout = new QVBoxLayout(panel.get());
        layout->addWidget(field);
        field->installEventFilter(&keys);
        panel->setGeometry(700, 420, 340, 150);
    }
    bool showAndTakeKeyboard()
    {
        QSignalSpy taken(panel.get(), &KeyablePanel::keyboardTaken);
        panel->show();
        field->setFocus();
        return qvtest::waitUntil([&] { return taken.count() == 1; }) && panel->hasKeyboard();
    }
    KeyRecorder keys;
    std::unique_ptr<KeyablePanel> panel;
    QLineEdit *field = nullptr;
};

// Another program's text field that the user works in.
struct Target {
    explicit Target(const QString &title)
    {
        ready = helper.startAndWaitReady(qvx::toolPath("qv_paste_target"), {title})
                && qvx::activateWindow(qvx::WindowQuery::byName(QLatin1Char('^') + title + QLatin1Char('$')));
        watch = std::make_unique<qvx::WindowWatch>(); // from the moment the field is active
        window = watch->activeWindow();
    }
    bool received(const QByteArray &text)
    {
        // The field prints its whole text on each change.
        return qvtest::waitUntil([&] { return helper.output().contains(text + "\n"); });
    }
    qvx::Helper helper;
    std::unique_ptr<qvx::WindowWatch> watch;
    uint32_t window = 0;
    bool ready = false;
};

// Keys typed while the panel is shown are its own; once it is gone, the window of the
// program it took them from has them again.
void typeIntoThePanelThenBackInto(Panel &p, QLineEdit &own)
{
    ASSERT_TRUE(type(QStringLiteral("panel")));
    EXPECT_TRUE(qvtest::waitUntil([&] { return p.field->text() == QStringLiteral("panel"); })) << p.field->text().toStdString();
    p.panel->hide();
    ASSERT_TRUE(qvtest::waitUntil([&] { return own.hasFocus(); }));
    ASSERT_TRUE(type(QStringLiteral("own")));
    EXPECT_TRUE(qvtest::waitUntil([&] { return own.text() == QStringLiteral("own"); })) << own.text().toStdString();
}

} // namespace

TEST(KeyablePanel, TakesEveryKeyWhileTheOtherProgramStaysActiveAndAPasteRightAfterLandsThere)
{
    Target target(QStringLiteral("qv-keyable-target"));
    ASSERT_TRUE(target.ready);
    ASSERT_NE(target.window, 0u);
    qv::X11WindowSystem windows;
    qv::X11GlobalMouseMonitor mouse;
    Panel p({&windows, &mouse});
    ASSERT_TRUE(p.showAndTakeKeyboard());
    ASSERT_TRUE(type(QStringLiteral("find me")));
    ASSERT_TRUE(qvx::xdotool({QStringLiteral("key"), QStringLiteral("Left"), QStringLiteral("Right"), QStringLiteral("Up"),
                              QStringLiteral("Down"), QStringLiteral("Return"), QStringLiteral("Escape")}));
    ASSERT_TRUE(qvtest::waitUntil([&] { return p.keys.pressed.contains(Qt::Key_Escape); }));
    EXPECT_EQ(p.field->text(), QStringLiteral("find me"));
    const QList<int> navigation{Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down, Qt::Key_Return, Qt::Key_Escape};
    EXPECT_EQ(p.keys.pressed.mid(p.keys.pressed.size() - navigation.size()), navigation);
    EXPECT_TRUE(p.field->hasFocus()); // its caret shows
    EXPECT_FALSE(target.helper.output().contains("text:"));

    // Closed and pasted at once: the grab is gone before the paste keys arrive.
    qv::X11Pasteboard pasteboard;
    pasteboard.write({{QStringLiteral("public.utf8-plain-text"), QByteArray("pasted after the panel")},
                      {QStringLiteral("com.pelmoris.quorvella.mac"), QByteArray()}});
    qv::XTestKeyPoster poster;
    p.panel->hide();
    EXPECT_EQ(windows.keyboardGrabWindow(), nullptr);
    ASSERT_TRUE(poster.post(qv::KeyEventPoster::Stroke::CommandV)) << poster.lastError().toStdString();
    EXPECT_TRUE(target.received("pasted after the panel")) << target.helper.output().constData();
    EXPECT_EQ(p.field->text(), QStringLiteral("find me"));

    const QList<uint32_t> active = target.watch->activeValues();
    for (uint32_t w : active)
        EXPECT_EQ(w, target.window) << "the active window changed";
}

TEST(KeyablePanel, AKeyTypedTheMomentItAppearsIsItsOwnHoweverLateTheProgramTurnsAgain)
{
    // On a busy machine the program may not come back to its event loop for a while after
    // the panel appears: what the user types then is the panel's, never the other
    // program's. The keys are typed before this program runs its event loop again.
    Target target(QStringLiteral("qv-first-key-target"));
    ASSERT_TRUE(target.ready);
    qv::X11WindowSystem windows;
    Panel p({&windows, nullptr});
    p.panel->show();
    p.field->setFocus();
    EXPECT_TRUE(p.panel->hasKeyboard());
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("k2")}), 0);
    EXPECT_TRUE(qvtest::waitUntil([&] { return p.field->text() == QStringLiteral("k2"); }))
        << "the panel's field holds: " << p.field->text().toStdString();
    qvtest::waitUntil([] { return false; }, 300);
    EXPECT_FALSE(target.helper.output().contains("text:")) << target.helper.output().constData();
    p.panel->hide();
    EXPECT_EQ(windows.keyboardGrabWindow(), nullptr);
}

TEST(KeyablePanel, AClickOutsideClosesItAndReachesWhatWasClickedAClickInsideOrInAWindowItOpenedDoesNot)
{
    qvx::Helper counter;
    ASSERT_TRUE(counter.startAndWaitReady(qvx::toolPath("qv_click_counter"), {QStringLiteral("qv-outside")}));
    ASSERT_TRUE(qvx::activateWindow(qvx::WindowQuery::byName(QStringLiteral("^qv-outside$"))));
    qv::X11WindowSystem windows;
    qv::X11GlobalMouseMonitor mouse;
    ASSERT_TRUE(mouse.isAvailable());
    const auto click = [](const QPoint &at) {
        return qvx::xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                             QStringLiteral("1")});
    };
    const auto frameless = Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint;

    // A click in the panel, in a window it opened (a popover, a child window of it; a menu
    // without a parent made its own) keeps it; one in another window of the program (the
    // tray icon's menu, the pinned window) is a click outside it, as one on another
    // program's window, and so is one beside the shape of a popover of it (around its
    // bubble the window beneath gets the click).
    enum class Where { panel, childWindow, adoptedMenu, otherWindowOfTheProgram, besideTheShapeOfAChildWindow };
    const struct {
        const char *what;
        Where where;
        bool closes;
    } cases[] = {
        {"in the panel", Where::panel, false},
        {"in a popover of it", Where::childWindow, false},
        {"in a menu made its own", Where::adoptedMenu, false},
        {"in another window of the program", Where::otherWindowOfTheProgram, true},
        {"beside the shape of a popover of it", Where::besideTheShapeOfAChildWindow, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Panel p({&windows, &mouse});
        ASSERT_TRUE(p.showAndTakeKeyboard());
        QSignalSpy closed(p.panel.get(), &KeyablePanel::closedByOutsideClick);
        std::unique_ptr<QWidget> other;
        QPoint at = p.panel->geometry().center();
        if (c.where != Where::panel) {
            const bool child = c.where == Where::childWindow || c.where == Where::besideTheShapeOfAChildWindow;
            QWidget *parent = child ? p.panel.get() : nullptr;
            auto *w = new QWidget(parent, Qt::Tool | frameless);
            if (!parent)
                other.reset(w);
            w->setGeometry(p.panel->geometry().right() + 20, p.panel->geometry().top(), 160, 120);
            if (c.where == Where::adoptedMenu)
                KeyablePanel::adoptPopup(w, &windows);
            if (c.where == Where::besideTheShapeOfAChildWindow)
                w->setMask(QRegion(0, 0, 80, 120)); // its left half shows
            w->show();
            ASSERT_TRUE(qvtest::waitUntil([&] { return w->windowHandle() && w->windowHandle()->isExposed(); }));
            at = c.where == Where::besideTheShapeOfAChildWindow ? w->geometry().topLeft() + QPoint(130, 60) : w->geometry().center();
        }
        ASSERT_TRUE(click(at));
        if (c.closes) {
            EXPECT_TRUE(qvtest::waitUntil([&] { return closed.count() == 1; }));
            EXPECT_FALSE(p.panel->isVisible());
            EXPECT_EQ(windows.keyboardGrabWindow(), nullptr);
        } else {
            qvtest::waitUntil([] { return false; }, 300);
            EXPECT_TRUE(p.panel->isVisible());
            EXPECT_EQ(closed.count(), 0);
        }
    }

    // Another program's window: the panel closes and the click reaches that window.
    Panel p({&windows, &mouse});
    ASSERT_TRUE(p.showAndTakeKeyboard());
    QSignalSpy closed(p.panel.get(), &KeyablePanel::closedByOutsideClick);
    ASSERT_TRUE(qvx::xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"),
                              qvx::waitForWindow(qvx::WindowQuery::byName(QStringLiteral("^qv-outside$"))), QStringLiteral("60"),
                              QStringLiteral("60"), QStringLiteral("click"), QStringLiteral("1")}));
    EXPECT_TRUE(qvtest::waitUntil([&] { return closed.count() == 1; }));
    EXPECT_FALSE(p.panel->isVisible());
    EXPECT_EQ(windows.keyboardGrabWindow(), nullptr);
    EXPECT_TRUE(qvtest::waitUntil([&] { return counter.output().contains("press\nrelease\n"); })) << counter.output().constData();
}

TEST(KeyablePanel, AMenuOfTheProgramHasTheKeysWhileOpenAndThePanelGetsThemBackWhenItCloses)
{
    // Whoever opened it (the panel's card, or the tray icon under a click that closed the
    // panel): a menu of the program takes the keyboard with a grab of its own and lets go
    // of it altogether when it closes.
    Target target(QStringLiteral("qv-menu-target"));
    ASSERT_TRUE(target.ready);
    qv::X11WindowSystem windows;
    QMenu menu;
    menu.addAction(QStringLiteral("First"));
    menu.addAction(QStringLiteral("Second"));
    const auto openMenu = [&](const QPoint &at) {
        menu.popup(at);
        return qvtest::waitUntil([&] { return menu.windowHandle() && menu.windowHandle()->isExposed(); });
    };
    const auto escapeClosesMenu = [&] {
        return qvx::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}) && qvtest::waitUntil([&] { return !menu.isVisible(); });
    };

    {
        SCOPED_TRACE("the panel stays open under the menu");
        Panel p({&windows, nullptr});
        ASSERT_TRUE(p.showAndTakeKeyboard());
        ASSERT_TRUE(openMenu(p.panel->geometry().center()));
        ASSERT_TRUE(escapeClosesMenu()) << "the menu did not get Escape";
        EXPECT_TRUE(qvtest::waitUntil([&] { return p.panel->hasKeyboard(); }));
        ASSERT_TRUE(type(QStringLiteral("back")));
        EXPECT_TRUE(qvtest::waitUntil([&] { return p.field->text() == QStringLiteral("back"); }))
            << "the panel's field holds: " << p.field->text().toStdString();
        EXPECT_FALSE(target.helper.output().contains("text:")) << target.helper.output().constData();
        p.panel->hide();
        EXPECT_EQ(windows.keyboardGrabWindow(), nullptr);
    }
    {
        SCOPED_TRACE("the panel closes as the menu opens");
        Panel p({&windows, nullptr});
        ASSERT_TRUE(p.showAndTakeKeyboard());
        // As a click on the tray icon does: the menu opens, and the panel goes at once,
        // before the server's word of the menu's grab has been read.
        menu.popup(QPoint(100, 100));
        p.panel->hide();
        ASSERT_TRUE(qvtest::waitUntil([&] { return menu.windowHandle() && menu.windowHandle()->isExposed(); }));
        EXPECT_TRUE(menu.isVisible()) << "the menu went with the panel";
        ASSERT_TRUE(escapeClosesMenu()) << "the menu lost its keys with the panel";
        EXPECT_EQ(windows.keyboardGrabWindow(), nullptr);
        ASSERT_TRUE(type(QStringLiteral("z")));
        EXPECT_TRUE(target.received("z")) << target.helper.output().constData();
    }
}

TEST(KeyablePanel, TheGrabEndsWhenThePanelGoesAndWhenTheProgramQuitsDiesOrStopsAnswering)
{
    Target target(QStringLiteral("qv-grab-target"));
    ASSERT_TRUE(target.ready);
    int n = 0;
    // After each ending, typing reaches the other program's field again.
    auto typedIntoTarget = [&] {
        const QString word = QStringLiteral("ok%1").arg(++n);
        return type(word) && target.received(word.toUtf8());
    };

    {
        SCOPED_TRACE("the panel is destroyed while it holds the keyboard");
        qv::X11WindowSystem windows;
        auto p = std::make_unique<Panel>(KeyablePanel::Services{&windows, nullptr});
        ASSERT_TRUE(p->showAndTakeKeyboard());
        ASSERT_TRUE(type(QStringLiteral("x")));
        ASSERT_TRUE(qvtest::waitUntil([&] { return p->field->text() == QStringLiteral("x"); }));
        p.reset();
        EXPECT_TRUE(typedIntoTarget());
    }
    {
        SCOPED_TRACE("the program stops answering; the panel takes the keyboard again when it answers");
        qv::X11WindowSystem windows;
        windows.setUnresponsiveLimit(std::chrono::milliseconds(300));
        Panel p({&windows, nullptr});
        ASSERT_TRUE(p.showAndTakeKeyboard());
        QSignalSpy taken(p.panel.get(), &KeyablePanel::keyboardTaken);
        const QString word = QStringLiteral("ok%1").arg(++n);
        QProcess typist;
        typist.start(QStringLiteral("xdotool"), {QStringLiteral("sleep"), QStringLiteral("0.8"), QStringLiteral("type"), word});
        ASSERT_TRUE(typist.waitForStarted());
        std::this_thread::sleep_for(std::chrono::milliseconds(2000)); // the GUI thread hangs
        EXPECT_TRUE(target.received(word.toUtf8())) << "the panel's field holds: " << p.field->text().toStdString();
        EXPECT_TRUE(qvtest::waitUntil([&] { return taken.count() == 1; }));
        EXPECT_TRUE(p.panel->hasKeyboard());
        typist.waitForFinished();
    }
    {
        SCOPED_TRACE("a key hold ends and the program stops answering before it has read the end");
        qv::X11WindowSystem windows;
        std::unique_ptr<qv::KeyHold> hold = windows.holdKeys();
        ASSERT_TRUE(hold);
        hold->end();
        xcb_flush(qv::xcb::qtConnection());
        // Another program types while the GUI thread hangs (waiting for the typist, reading
        // nothing of the server): the server waits for this program only a moment.
        const QString word = QStringLiteral("ok%1").arg(++n);
        QProcess typist;
        typist.start(QStringLiteral("xdotool"), {QStringLiteral("type"), word});
        EXPECT_TRUE(typist.waitForFinished(1500)) << "another program waited for the hung one";
        EXPECT_TRUE(target.received(word.toUtf8()));
    }
    const struct {
        const char *what;
        QByteArray command; // to the program holding the panel; empty: it is killed
    } ends[] = {
        {"the program quits", "quit\n"},
        {"the program is killed", {}},
    };
    for (const auto &e : ends) {
        SCOPED_TRACE(e.what);
        qvx::Helper holder;
        holder.process().start(qvx::toolPath("qv_keyable_panel_holder"), {});
        ASSERT_TRUE(qvtest::waitUntil([&] { return holder.output().contains("grabbed\n"); }, 10000));
        ASSERT_TRUE(type(QStringLiteral("y")));
        ASSERT_TRUE(qvtest::waitUntil([&] { return holder.output().contains("typed 1\n"); }));
        if (e.command.isEmpty())
            holder.process().kill();
        else
            holder.process().write(e.command);
        ASSERT_TRUE(holder.process().waitForFinished(5000));
        EXPECT_TRUE(typedIntoTarget());
    }
}

TEST(KeyablePanel, OpenedOverAWindowOfThisProgramItTakesTheKeysAndGivesTheFocusBack)
{
    QLineEdit own;
    own.setWindowTitle(QStringLiteral("qv-own-window"));
    own.setGeometry(200, 200, 300, 40);
    own.show();
    ASSERT_TRUE(qvx::activateWindow(qvx::WindowQuery::byName(QStringLiteral("^qv-own-window$"))));
    ASSERT_TRUE(qvtest::waitUntil([&] { return own.hasFocus(); }));
    qv::X11WindowSystem windows;
    Panel p({&windows, nullptr});
    ASSERT_TRUE(p.showAndTakeKeyboard());
    typeIntoThePanelThenBackInto(p, own);
    EXPECT_EQ(p.field->text(), QStringLiteral("panel"));
}

// The desktop made a window of the program active just before the panel opened, and the
// program had not read that yet (a busy machine: the focus event and the hot key come in
// one turn). The panel still gives the keys back to that window, not to the program the
// user was in before it.
TEST(KeyablePanel, AWindowMadeActiveJustBeforeThePanelIsGivenTheFocusBackBeforeTheProgramReadsIt)
{
    Target target(QStringLiteral("qv-keyable-before"));
    ASSERT_TRUE(target.ready);
    QLineEdit own;
    own.setWindowTitle(QStringLiteral("qv-own-late-window"));
    own.setGeometry(200, 200, 300, 40);
    own.show();
    ASSERT_TRUE(qvtest::waitUntil([&] { return own.windowHandle() && own.windowHandle()->isExposed(); }));
    // The other program is where the user works until the desktop activates the window.
    ASSERT_TRUE(qvx::activateWindow(qvx::WindowQuery::byName(QStringLiteral("^qv-keyable-before$"))));
    ASSERT_TRUE(qvtest::waitUntil([&] { return QGuiApplication::focusWindow() == nullptr; }));
    qv::X11WindowSystem windows;
    Panel p({&windows, nullptr});
    // Nothing of the program's events is read from here until the panel is shown.
    const QString id = QString::number(own.winId());
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id}), 0);
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_TRUE(x11);
    for (int i = 0; i < 500 && qv::xcb::inputFocus(x11->connection()) != own.winId(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(qv::xcb::inputFocus(x11->connection()), own.winId());
    ASSERT_NE(QGuiApplication::focusWindow(), own.windowHandle()) << "the program read the focus change already";
    p.panel->show();
    EXPECT_EQ(p.panel->givesFocusBackTo(), own.windowHandle());
    p.field->setFocus();
    ASSERT_TRUE(qvtest::waitUntil([&] { return p.panel->hasKeyboard(); }));
    typeIntoThePanelThenBackInto(p, own);
    EXPECT_FALSE(target.helper.output().contains("text:")) << target.helper.output().constData();
}
