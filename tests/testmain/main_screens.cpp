#include "foundation/WorkerShutdown.h"
#include "testmain/HangWatchdog.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

#include <gtest/gtest.h>

// Tests of windows that move between screens: offscreen, on two screens side by side, a
// 1280 x 800 one at the origin (the primary) and a 1024 x 768 one to its right, lower by 32.
int main(int argc, char **argv)
{
    QTemporaryDir dir;
    QFile config(dir.filePath(QStringLiteral("screens.json")));
    if (!dir.isValid() || !config.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write the screens' configuration\n");
        return 1;
    }
    config.write(R"({"synchronousWindowSystemEvents": false, "windowFrameMargins": false, "screens": [
        {"name": "left", "x": 0, "y": 0, "width": 1280, "height": 800, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
        {"name": "right", "x": 1280, "y": 32, "width": 1024, "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
    testing::InitGoogleTest(&argc, argv);
    qvtest::startHangWatchdog();
    QApplication app(argc, argv);
    const int status = RUN_ALL_TESTS();
    qv::WorkerShutdown::waitForAll(std::chrono::minutes(1));
    return status;
}
