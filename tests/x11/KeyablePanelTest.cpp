// The panel that takes typing while another program keeps the focus, against the real
// window manager: keys reach the panel, the active window never changes, a paste right
// after it closes lands in the other program, outside clicks close it, and the keyboard
// grab ends whatever happens to the panel or the program.
#include "WindowWatch.h"
#include "X11Helpers.h"

#include "platform/x11/X11GlobalMouseMonitor.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/X11WindowSystem.h"
#include "platform/x11/XTestKeyPoster.h"
#include "viewkit/KeyablePanel.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using qv::KeyablePanel;

namespace {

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

bool type(const QString &text)
{
    return qvx::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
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

TEST(KeyablePanel, AClickOutsideClosesItAndReachesWhatWasClickedAClickInsideOrOnItsOwnMenuDoesNot)
{
    qvx::Helper counter;
    ASSERT_TRUE(counter.startAndWaitReady(qvx::toolPath("qv_click_counter"), {QStringLiteral("qv-outside")}));
    ASSERT_TRUE(qvx::activateWindow(qvx::WindowQuery::byName(QStringLiteral("^qv-outside$"))));
    qv::X11WindowSystem windows;
    qv::X11GlobalMouseMonitor mouse;
    ASSERT_TRUE(mouse.isAvailable());
    Panel p({&windows, &mouse});
    ASSERT_TRUE(p.showAndTakeKeyboard());
    QSignalSpy closed(p.panel.get(), &KeyablePanel::closedByOutsideClick);

    const QPoint inside = p.panel->geometry().center();
    ASSERT_TRUE(qvx::xdotool({QStringLiteral("mousemove"), QString::number(inside.x()), QString::number(inside.y()),
                              QStringLiteral("click"), QStringLiteral("1")}));
    qvtest::waitUntil([] { return false; }, 300);
    EXPECT_TRUE(p.panel->isVisible());
    EXPECT_EQ(closed.count(), 0);

    // A window of this program beside the panel (a menu it opened): still inside.
    QWidget menu(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint);
    menu.setGeometry(p.panel->geometry().right() + 20, p.panel->geometry().top(), 160, 120);
    menu.show();
    ASSERT_TRUE(qvtest::waitUntil([&] { return menu.windowHandle() && menu.windowHandle()->isExposed(); }));
    const QPoint onMenu = menu.geometry().center();
    ASSERT_TRUE(qvx::xdotool({QStringLiteral("mousemove"), QString::number(onMenu.x()), QString::number(onMenu.y()),
                              QStringLiteral("click"), QStringLiteral("1")}));
    qvtest::waitUntil([] { return false; }, 300);
    EXPECT_TRUE(p.panel->isVisible());
    EXPECT_EQ(closed.count(), 0);
    menu.hide();

    ASSERT_TRUE(qvx::xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"),
                              qvx::waitForWindow(qvx::WindowQuery::byName(QStringLiteral("^qv-outside$"))), QStringLiteral("60"),
                              QStringLiteral("60"), QStringLiteral("click"), QStringLiteral("1")}));
    EXPECT_TRUE(qvtest::waitUntil([&] { return closed.count() == 1; }));
    EXPECT_FALSE(p.panel->isVisible());
    EXPECT_EQ(windows.keyboardGrabWindow(), nullptr);
    EXPECT_TRUE(qvtest::waitUntil([&] { return counter.output().contains("press\nrelease\n"); })) << counter.output().constData();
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
    ASSERT_TRUE(type(QStringLiteral("panel")));
    EXPECT_TRUE(qvtest::waitUntil([&] { return p.field->text() == QStringLiteral("panel"); })) << p.field->text().toStdString();
    p.panel->hide();
    ASSERT_TRUE(qvtest::waitUntil([&] { return own.hasFocus(); }));
    ASSERT_TRUE(type(QStringLiteral("own")));
    EXPECT_TRUE(qvtest::waitUntil([&] { return own.text() == QStringLiteral("own"); })) << own.text().toStdString();
    EXPECT_EQ(p.field->text(), QStringLiteral("panel"));
}
