// The quick menu's own windows over another program's text field, against the real
// window manager: the format menu takes the keyboard from the popup panel and gives it
// back, a card's context menu gives it back too, and through all of it the other
// program stays active and receives nothing.
#include "WindowWatch.h"
#include "X11Helpers.h"

#include "platform/x11/X11GlobalMouseMonitor.h"
#include "platform/x11/X11WindowList.h"
#include "platform/x11/X11WindowSystem.h"
#include "quickmenu/FormatMenuWindow.h"
#include "quickmenu/OutputFormatPreference.h"
#include "quickmenu/QuickMenuContextMenu.h"
#include "viewkit/KeyablePanel.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTest>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

using qvx::screenshot;
using qvx::type;

struct Popup {
    explicit Popup(qv::KeyablePanel::Services s) : panel(std::make_unique<qv::KeyablePanel>(s))
    {
        panel->setWindowTitle(QStringLiteral("qv format popup"));
        field = new QLineEdit(panel.get());
        auto *layout = new QVBoxLayout(panel.get());
        layout->addWidget(field);
        panel->setGeometry(600, 300, 340, 150);
    }
    bool show()
    {
        QSignalSpy taken(panel.get(), &qv::KeyablePanel::keyboardTaken);
        panel->show();
        field->setFocus();
        return qvtest::waitUntil([&] { return taken.count() == 1; });
    }
    std::unique_ptr<qv::KeyablePanel> panel;
    QLineEdit *field = nullptr;
};

bool keys(const QStringList &names)
{
    return qvx::xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40")} + names);
}

} // namespace

TEST(FormatMenuKeyboard, TheMenuTakesTheKeysFromThePopupAndGivesThemBack)
{
    qvx::Helper target;
    const QString title = QStringLiteral("qv-format-target");
    ASSERT_TRUE(target.startAndWaitReady(qvx::toolPath("qv_paste_target"), {title}));
    ASSERT_TRUE(qvx::activateWindow(qvx::WindowQuery::byName(QLatin1Char('^') + title + QLatin1Char('$'))));
    qvx::WindowWatch watch;
    const uint32_t active = watch.activeWindow();
    ASSERT_NE(active, 0u);

    // The pointer away from where the menu shows: a row that comes up under it takes the
    // highlight, and a test before this one in the session may have left it there.
    ASSERT_TRUE(qvx::xdotool({QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")}));
    qv::X11WindowSystem windows;
    qv::X11GlobalMouseMonitor mouse;
    Popup popup({&windows, &mouse});
    ASSERT_TRUE(popup.show());

    // The frame of the program's front window, for placements "at the window".
    qv::X11WindowList list;
    const auto frame = qv::FormatMenuWindowController::frontmostWindowFrame(list, target.process().processId());
    ASSERT_TRUE(frame);
    EXPECT_FALSE(frame->isEmpty());
    // This process shows only the unmanaged popup: no window of its own is listed.
    EXPECT_FALSE(qv::FormatMenuWindowController::frontmostWindowFrame(list, QCoreApplication::applicationPid()));

    qv::FormatterMenu::ViewState state;
    qv::FormatMenuWindowController menu({&windows, &mouse}, state);
    QStringList events;
    menu.onMenuClosed = [&] { events << QStringLiteral("closed"); };
    menu.onItemSelected = [&](qv::Formatter f) { events << qv::Formatters::rawValue(f); };
    menu.show(qv::ObjectId(QUuid::createUuid(), qv::EntityKind::HistoryItem, 1), QStringLiteral("the quick  brown fox. jumps"),
              popup.panel->geometry().bottomLeft());
    ASSERT_TRUE(qvtest::waitUntil([&] { return menu.observesKeyboard(); }));
    EXPECT_EQ(windows.keyboardGrabWindow(), menu.window()->windowHandle());

    // The key that opened the menu comes up; then the menu works its rows.
    ASSERT_TRUE(keys({QStringLiteral("shift")}));
    // One row at a time: each Down is seen before the next is sent.
    for (int row = 1; row <= 3; ++row) {
        ASSERT_TRUE(keys({QStringLiteral("Down")}));
        ASSERT_TRUE(qvtest::waitUntil([&] { return state.highlightIndex() == row; })) << "row " << row << " is " << state.highlightIndex();
    }
    ASSERT_TRUE(type(QStringLiteral("xy")));
    ASSERT_TRUE(qvtest::waitUntil([&] { return state.highlightIndex() == 3; }));
    screenshot(QStringLiteral("format-menu-over-field.png"));
    ASSERT_TRUE(qvx::xdotool({QStringLiteral("keydown"), QStringLiteral("space")}));
    ASSERT_TRUE(qvtest::waitUntil([&] { return state.previewMode(); }));
    screenshot(QStringLiteral("format-menu-previews-over-field.png"));
    ASSERT_TRUE(qvx::xdotool({QStringLiteral("keyup"), QStringLiteral("space")}));
    ASSERT_TRUE(qvtest::waitUntil([&] { return !state.previewMode(); }));
    ASSERT_TRUE(keys({QStringLiteral("Escape")}));
    ASSERT_TRUE(qvtest::waitUntil([&] { return !menu.showing(); }));
    EXPECT_EQ(events, QStringList{QStringLiteral("closed")});

    // The popup has the keys again.
    EXPECT_EQ(windows.keyboardGrabWindow(), popup.panel->windowHandle());
    ASSERT_TRUE(type(QStringLiteral("back")));
    EXPECT_TRUE(qvtest::waitUntil([&] { return popup.field->text() == QStringLiteral("back"); }))
        << popup.field->text().toStdString();

    // Opened again and a row chosen with its digit.
    menu.show(std::nullopt, QString(), popup.panel->geometry().bottomLeft());
    ASSERT_TRUE(qvtest::waitUntil([&] { return menu.observesKeyboard(); }));
    ASSERT_TRUE(keys({QStringLiteral("shift"), QStringLiteral("6")}));
    ASSERT_TRUE(qvtest::waitUntil([&] { return events.size() == 3; }));
    EXPECT_EQ(events.mid(1), (QStringList{QStringLiteral("closed"), QStringLiteral("upperCase")}));
    EXPECT_EQ(windows.keyboardGrabWindow(), popup.panel->windowHandle());

    // A card's context menu: Escape closes it and the popup types on.
    qv::QuickMenuContextMenu::Actions none;
    qv::QuickMenuContextMenu::popup(qv::QuickMenuContextMenu::build({}, none), popup.panel->geometry().center(),
                                    &windows);
    QApplication::processEvents();
    ASSERT_TRUE(qvtest::waitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
    QTest::qWait(100);
    screenshot(QStringLiteral("context-menu-over-field.png"));
    ASSERT_TRUE(keys({QStringLiteral("Escape")}));
    ASSERT_TRUE(qvtest::waitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    ASSERT_TRUE(type(QStringLiteral("!")));
    EXPECT_TRUE(qvtest::waitUntil([&] { return popup.field->text() == QStringLiteral("back!"); }))
        << popup.field->text().toStdString();

    // The format brush's options popover, opened from the popup and closed with Escape.
    auto *brush = new qv::FormatBrushButton(popup.panel.get());
    brush->show();
    brush->setOutputPreferencePresent(true);
    ASSERT_TRUE(qvtest::waitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
    ASSERT_TRUE(keys({QStringLiteral("Escape")}));
    ASSERT_TRUE(qvtest::waitUntil([&] { return !brush->isOutputPreferencePresent(); }));
    ASSERT_TRUE(type(QStringLiteral("?")));
    EXPECT_TRUE(qvtest::waitUntil([&] { return popup.field->text() == QStringLiteral("back!?"); }))
        << popup.field->text().toStdString();

    // Nothing reached the other program, which stayed active throughout.
    EXPECT_FALSE(target.output().contains("text:")) << target.output().constData();
    for (uint32_t w : watch.activeValues())
        EXPECT_EQ(w, active) << "the active window changed";
    popup.panel->hide();
    EXPECT_EQ(windows.keyboardGrabWindow(), nullptr);
}

TEST(FormatMenuKeyboard, AKeyTypedTheMomentItAppearsIsItsOwn)
{
    // Shown from a timer, as the long press shows it, with keys typed before this program
    // turns to its events again: the turn that ran the timer goes on to deliver them. The
    // menu has the keyboard from the moment it is shown, and none of them reaches the
    // popup under it. Its first press is one the menu lets pass (as the held key that
    // opened it); the digit after it chooses its row.
    qv::X11WindowSystem windows;
    Popup popup({&windows, nullptr});
    ASSERT_TRUE(popup.show());
    qv::FormatterMenu::ViewState state;
    qv::FormatMenuWindowController menu({&windows, nullptr}, state);
    QStringList events;
    menu.onMenuClosed = [&] { events << QStringLiteral("closed"); };
    menu.onItemSelected = [&](qv::Formatter f) { events << qv::Formatters::rawValue(f); };
    bool shownWithTheKeyboard = false;
    bool typed = false;
    QTimer::singleShot(1, [&] {
        menu.show(std::nullopt, QString(), popup.panel->geometry().bottomLeft());
        shownWithTheKeyboard = windows.keyboardGrabWindow() == menu.window()->windowHandle();
        typed = QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("k6")}) == 0;
    });
    ASSERT_TRUE(qvtest::waitUntil([&] { return typed; }));
    EXPECT_TRUE(shownWithTheKeyboard);
    EXPECT_TRUE(qvtest::waitUntil([&] { return events.size() == 2; })) << events.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(events, (QStringList{QStringLiteral("closed"), QStringLiteral("upperCase")}));
    EXPECT_TRUE(popup.field->text().isEmpty()) << "the popup's field holds: " << popup.field->text().toStdString();
    EXPECT_EQ(windows.keyboardGrabWindow(), popup.panel->windowHandle());
    popup.panel->hide();
    EXPECT_EQ(windows.keyboardGrabWindow(), nullptr);
}
