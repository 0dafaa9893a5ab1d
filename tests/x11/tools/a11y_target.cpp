// Plays another application for the accessibility tests: a window with an Edit menu
// (Copy Ctrl+C, Paste Ctrl+V) and a focused one-line text field whose caret sits after the
// fifth character. Prints "ready" once shown and focused, "paste pressed" when its Paste
// item is triggered; ends when its standard input closes.
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("a11y target"));
    QMenu *edit = window.menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->addAction(QStringLiteral("&Copy"), QKeySequence(QStringLiteral("Ctrl+C")), [] {});
    edit->addAction(QStringLiteral("&Paste"), QKeySequence(QStringLiteral("Ctrl+V")), [] {
        std::printf("paste pressed\n");
        std::fflush(stdout);
    });
    auto *field = new QLineEdit(QStringLiteral("hello world"));
    QFont font = field->font();
    font.setPixelSize(20);
    field->setFont(font);
    window.setCentralWidget(field);
    window.resize(400, 120);
    window.move(100, 100);
    window.show();
    window.activateWindow();
    field->setFocus();
    field->setCursorPosition(5);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buf[64];
        if (::read(STDIN_FILENO, buf, sizeof buf) <= 0)
            app.quit();
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (field->hasFocus() && window.isActiveWindow()) {
            poll.stop();
            std::printf("ready\n");
            std::fflush(stdout);
        }
    });
    poll.start(50);
    return app.exec();
}
