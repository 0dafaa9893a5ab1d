// When the program counts as active: one of its managed windows has the focus, until the
// focus leaves for another program or the last window that had it is hidden.
#include "app/ApplicationActivity.h"

#include "testmain/TestSupport.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

using qv::ApplicationActivity;

namespace {

std::unique_ptr<QWidget> window(Qt::WindowFlags flags = Qt::Window)
{
    auto w = std::make_unique<QWidget>(nullptr, flags);
    w->resize(120, 80);
    return w;
}

bool focus(QWidget &w)
{
    w.show();
    w.activateWindow();
    return qvtest::waitUntil([&] { return QGuiApplication::focusWindow() == w.windowHandle(); }, 2000);
}

} // namespace

TEST(ApplicationActivity, ActiveFromTheFirstFocusedWindowUntilTheLastFocusedOneHides)
{
    ApplicationActivity activity;
    QSignalSpy active(&activity, &ApplicationActivity::becameActive);
    QSignalSpy resigned(&activity, &ApplicationActivity::willResignActive);
    auto settings = window();
    auto pinned = window(Qt::Tool | Qt::FramelessWindowHint);
    ASSERT_TRUE(focus(*settings));
    EXPECT_EQ(active.count(), 1);
    EXPECT_TRUE(activity.isActive());
    // The focus moving between our windows is no change.
    ASSERT_TRUE(focus(*pinned));
    ASSERT_TRUE(focus(*settings));
    EXPECT_EQ(active.count(), 1);
    EXPECT_EQ(resigned.count(), 0);
    // One of two hidden: still active; the last one hidden: resigned, once.
    pinned->hide();
    qvtest::waitUntil([] { return false; }, 50);
    EXPECT_EQ(resigned.count(), 0);
    settings->hide();
    ASSERT_TRUE(qvtest::waitUntil([&] { return resigned.count() == 1; }, 2000));
    EXPECT_FALSE(activity.isActive());
    qvtest::waitUntil([] { return false; }, 50);
    EXPECT_EQ(resigned.count(), 1);
    // Shown and focused again: active again.
    ASSERT_TRUE(focus(*settings));
    EXPECT_EQ(active.count(), 2);
    settings->hide();
    ASSERT_TRUE(qvtest::waitUntil([&] { return resigned.count() == 2; }, 2000));
}

// Windows that never make a program active on the desktop: popups and the unmanaged
// panels that hold the keyboard for a moment (the quick menu).
TEST(ApplicationActivity, PopupsAndUnmanagedPanelsActivateNothing)
{
    struct Case {
        const char *what;
        Qt::WindowFlags flags;
        bool activates;
    };
    for (const Case &c : {Case{"a window", Qt::Window, true},
                          Case{"a frameless tool window", Qt::Tool | Qt::FramelessWindowHint, true},
                          Case{"a popup", Qt::Popup, false},
                          Case{"an unmanaged panel", Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint, false},
                          Case{"a never-focus panel", Qt::Tool | Qt::WindowDoesNotAcceptFocus, false}}) {
        SCOPED_TRACE(c.what);
        auto w = window(c.flags);
        w->winId();
        EXPECT_EQ(ApplicationActivity::activates(*w->windowHandle()), c.activates);
    }
    ApplicationActivity activity;
    QSignalSpy active(&activity, &ApplicationActivity::becameActive);
    auto panel = window(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    panel->show();
    panel->activateWindow();
    qvtest::waitUntil([] { return false; }, 100);
    EXPECT_EQ(active.count(), 0);
    EXPECT_FALSE(activity.isActive());
}
