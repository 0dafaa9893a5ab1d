#include "foundation/WorkerShutdown.h"
#include "testmain/HangWatchdog.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Before the application object: tests never need a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    qvtest::startHangWatchdog();
    QApplication app(argc, argv);
    const int status = RUN_ALL_TESTS();
    // A thumbnail or file read a test started must end before the exit handlers run.
    qv::WorkerShutdown::waitForAll(std::chrono::minutes(1));
    return status;
}
