// A text field in a window of its own process, for paste tests. Prints every change of
// its text as one line, "text:" followed by the text with line feeds as "\n", and
// "return" when Return is pressed in it, and "active" each time its window gets the
// keyboard focus (a key sent before that may go elsewhere); for Tab, Return and Enter also
// "key:" with the key's name and "mods:" with the keyboard modifiers held (Tab stays in
// the field).
// Usage: qv_paste_target TITLE [--lines]   (--lines: a text area of several lines)
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

#include <cstdio>

namespace {

class KeyLog : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto *key = static_cast<QKeyEvent *>(event);
        const char *name = key->key() == Qt::Key_Tab ? "Tab" : key->key() == Qt::Key_Return ? "Return" : key->key() == Qt::Key_Enter ? "Enter" : nullptr;
        if (!name)
            return false;
        std::printf("key:%s mods:%d\n", name, int(key->modifiers() & ~Qt::KeypadModifier));
        std::fflush(stdout);
        return key->key() == Qt::Key_Tab;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bool lines = argc > 2 && qstrcmp(argv[2], "--lines") == 0;
    QLineEdit line;
    QPlainTextEdit area;
    QWidget &field = lines ? static_cast<QWidget &>(area) : line;
    field.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("qv paste target"));
    field.resize(400, 40);
    KeyLog keys;
    field.installEventFilter(&keys);
    const auto print = [](const QString &t) {
        QString text = t;
        text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        std::printf("text:%s\n", text.toUtf8().constData());
        std::fflush(stdout);
    };
    if (lines)
        QObject::connect(&area, &QPlainTextEdit::textChanged, [&] { print(area.toPlainText()); });
    else
        QObject::connect(&line, &QLineEdit::textChanged, print);
    QObject::connect(&line, &QLineEdit::returnPressed, [] {
        std::printf("return\n");
        std::fflush(stdout);
    });
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, [](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) {
            std::printf("active\n");
            std::fflush(stdout);
        }
    });
    field.show();
    field.activateWindow();
    QTimer::singleShot(0, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    return app.exec();
}
