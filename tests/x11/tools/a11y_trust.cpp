// Prints "trusted" or "untrusted": the accessibility trust check as a process of its own,
// so that a test can run it with the bus out of reach.
#include "platform/x11/AtspiAccessibility.h"
#include "platform/x11/AtspiThread.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    qv::AtspiThread::prepareProcess();
    QGuiApplication app(argc, argv);
    qv::AtspiAccessibility a11y;
    const bool trusted = a11y.isTrusted();
    std::printf("%s\n", trusted ? "trusted" : "untrusted");
    // Without the bus nothing else gives a value either, and nothing blocks.
    if (!trusted && (a11y.focusedApplication() || a11y.caretRect()))
        return 3;
    return 0;
}
