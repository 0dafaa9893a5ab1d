// The window list on the real X server: the focused window's frame is the frame the
// stacking list gives that window, whichever program's window has the focus.
#include "X11Helpers.h"

#include "platform/x11/X11WindowList.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

std::optional<QRect> frameOfProcess(const qv::X11WindowList &list, qint64 pid)
{
    for (const qv::WindowList::Window &w : list.onScreenWindows())
        if (w.processId == pid)
            return w.frame;
    return std::nullopt;
}

} // namespace

TEST(X11WindowList, TheActiveWindowFrameIsTheFocusedWindows)
{
    qv::X11WindowList list;
    qvx::Helper first, second;
    const QString a = QStringLiteral("qv-windowlist-a"), b = QStringLiteral("qv-windowlist-b");
    ASSERT_TRUE(first.startAndWaitReady(qvx::toolPath("qv_paste_target"), {a}));
    ASSERT_TRUE(second.startAndWaitReady(qvx::toolPath("qv_paste_target"), {b}));
    for (const auto &[title, helper] : {std::pair{a, &first}, std::pair{b, &second}, std::pair{a, &first}}) {
        SCOPED_TRACE(title.toStdString());
        ASSERT_TRUE(qvx::activateWindow(qvx::WindowQuery::byName(QLatin1Char('^') + title + QLatin1Char('$'))));
        const std::optional<QRect> expected = frameOfProcess(list, helper->process().processId());
        ASSERT_TRUE(expected);
        ASSERT_TRUE(qvtest::waitUntil([&] { return list.activeWindowFrame() == expected; }))
            << "the focused window's frame is not the one listed";
    }
}
