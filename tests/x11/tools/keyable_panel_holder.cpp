// Plays this program with its key-taking panel open, for the tests that the keyboard
// grab ends whatever happens to the program. Shows a panel with a text field, prints
// "grabbed" once it has the keyboard and "typed N" whenever its field holds N
// characters. Commands on standard input, one a line:
//   quit   ends the program the orderly way (the application quits)
//   hang   stops answering: the GUI thread sleeps for 60 s
// Usage: qv_keyable_panel_holder [UNRESPONSIVE_LIMIT_MS]
#include "platform/x11/X11WindowSystem.h"
#include "viewkit/KeyablePanel.h"

#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QVBoxLayout>

#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    qv::X11WindowSystem windows;
    if (argc > 1)
        windows.setUnresponsiveLimit(std::chrono::milliseconds(std::atoi(argv[1])));
    qv::KeyablePanel panel({&windows, nullptr});
    panel.setWindowTitle(QStringLiteral("qv keyable panel holder"));
    auto *field = new QLineEdit(&panel);
    auto *layout = new QVBoxLayout(&panel);
    layout->addWidget(field);
    panel.setGeometry(500, 500, 300, 60);
    QObject::connect(&panel, &qv::KeyablePanel::keyboardTaken, [] {
        std::printf("grabbed\n");
        std::fflush(stdout);
    });
    QObject::connect(field, &QLineEdit::textChanged, [](const QString &t) {
        std::printf("typed %lld\n", static_cast<long long>(t.size()));
        std::fflush(stdout);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[64] = {};
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
        const QByteArray command = QByteArray(line, n > 0 ? int(n) : 0).trimmed();
        if (n <= 0 || command == "quit")
            QCoreApplication::quit();
        else if (command == "hang")
            std::this_thread::sleep_for(std::chrono::seconds(60));
    });
    panel.show();
    field->setFocus();
    return app.exec();
}
