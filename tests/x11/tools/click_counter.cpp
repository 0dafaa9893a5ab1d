// A window of another program that reports the mouse buttons it receives: "press" and
// "release" lines. Prints "ready" once shown.
// Usage: qv_click_counter TITLE
#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class Counter : public QWidget {
protected:
    void mousePressEvent(QMouseEvent *) override { say("press"); }
    void mouseReleaseEvent(QMouseEvent *) override { say("release"); }

private:
    static void say(const char *what)
    {
        std::printf("%s\n", what);
        std::fflush(stdout);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Counter w;
    w.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("qv click counter"));
    w.setGeometry(100, 100, 400, 300);
    w.show();
    QTimer::singleShot(0, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    return app.exec();
}
