// The pinned window as a user meets it, in the private X11 session: the real program
// opened by its hot key, pasting into another program's text field.
#include "ShellProcess.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace qvshell;

// Where the pinned panel's rows of one line lie below its top edge.
constexpr int kPinnedFirstRowY = 108;
constexpr int kPinnedRowHeight = 26;

void clickAt(const QPoint &at, int clicks)
{
    tool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                                     QStringLiteral("--repeat"), QString::number(clicks), QStringLiteral("--delay"), QStringLiteral("80"),
                                     QStringLiteral("1")});
}

} // namespace

TEST(PinnedWindowRoad, PastesIntoTheProgramTheUserWasIn)
{
    Shell shell;
    // Pasted items keep their place, so the rows stay where the clicks expect them.
    QFile settings(shell.path(QStringLiteral("config/com.pelmoris.quorvella.mac/settings.ini")));
    ASSERT_TRUE(settings.open(QIODevice::Append));
    settings.write("quickMenuMoveToTop=false\n");
    settings.close();
    shell.start();
    ASSERT_TRUE(shell.waitFor("services-started"));
    for (const QByteArray text : {"alpha", "beta", "gamma"}) {
        ASSERT_TRUE(copyWithXclip(text));
        ASSERT_TRUE(qvtest::waitUntil([&] { return shell.run({QStringLiteral("get"), QStringLiteral("1")}).out == text; }));
    }
    qvx::Helper target;
    ASSERT_TRUE(target.startAndWaitReady(kToolDir + QStringLiteral("/qv_paste_target"), {QStringLiteral("qv pinned paste target")}));
    tool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"), QStringLiteral("qv pinned paste target"),
                                     QStringLiteral("windowactivate"), QStringLiteral("--sync")});
    ASSERT_TRUE(qvtest::waitUntil([&] { return target.output().contains("active"); }));

    // Super+Shift+; opens the panel, newest copy first: gamma, beta, alpha.
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("super+shift+semicolon")});
    std::optional<QRect> panel;
    ASSERT_TRUE(qvtest::waitUntil([&] { return (panel = pinnedWindow()).has_value(); })) << shell.output().constData();
    ASSERT_TRUE(shell.waitFor("rows-shown reason=open"));
    EXPECT_EQ(panel->size(), QSize(340, 500));
    const auto row = [&](int n) { return panel->topLeft() + QPoint(120, kPinnedFirstRowY + (n - 1) * kPinnedRowHeight); };
    // The paste's wait is over and the panel has the keys again.
    const auto settled = [] {
        QTest::qWait(400);
        return qvtest::waitUntil([] { return tool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")}).trimmed() == "Pinned"; });
    };
    ASSERT_TRUE(settled());

    // A row's label key pastes that row.
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("2")});
    EXPECT_TRUE(qvtest::waitUntil([&] { return target.output().contains("text:beta\n"); })) << target.output().constData();
    ASSERT_TRUE(settled());

    // A double click pastes its row.
    clickAt(row(3), 2);
    EXPECT_TRUE(qvtest::waitUntil([&] { return target.output().contains("text:betaalpha\n"); })) << target.output().constData();
    // In front of everything, the panel stays and gives the keys back to the text field.
    EXPECT_TRUE(qvtest::waitUntil([] {
        return tool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")}).trimmed() == "qv pinned paste target";
    }));
    EXPECT_TRUE(pinnedWindow().has_value());

    // Two rows selected (gamma, then alpha with Ctrl): Ctrl+C copies them merged, newest
    // first, and Return pastes them one by one with a line break between them.
    clickAt(row(1), 1);
    tool(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("ctrl")});
    clickAt(row(3), 1);
    tool(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("ctrl")});
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+c")});
    EXPECT_TRUE(qvtest::waitUntil([] { return qvx::xclipRead(QStringLiteral("UTF8_STRING")) == "gamma\nalpha"; }))
        << qvx::xclipRead(QStringLiteral("UTF8_STRING")).constData();
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(qvtest::waitUntil([&] { return target.output().contains("text:betaalphagamma\\nalpha\n"); })) << target.output().constData();
    EXPECT_TRUE(pinnedWindow().has_value());

    // A letter that labels no row pastes nothing.
    ASSERT_TRUE(settled());
    const QByteArray before = target.output();
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("eacute")});
    QTest::qWait(800);
    EXPECT_EQ(target.output(), before);
    EXPECT_EQ(shell.terminate(), 0);
}
