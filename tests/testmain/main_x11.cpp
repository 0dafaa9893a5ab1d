#include "foundation/WorkerShutdown.h"
#include "testmain/HangWatchdog.h"
#include "platform/x11/AtspiThread.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    qvtest::startHangWatchdog();
    if (testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    // These tests exercise the real X server; without one they fail, never skip.
    if (qgetenv("DISPLAY").isEmpty()) {
        std::fprintf(stderr, "X11 tests need the private session: run them through scripts/x11-session\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    // As in the program: tests read other programs through the accessibility thread.
    qv::AtspiThread::prepareProcess();
    QApplication app(argc, argv);
    const int status = RUN_ALL_TESTS();
    // A thumbnail or file read a test started must end before the exit handlers run.
    qv::WorkerShutdown::waitForAll(std::chrono::minutes(1));
    return status;
}
