#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Before the application object: tests never need a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
