// A text field in a window of its own process, for paste tests. Prints every change of
// its text as one line, "text:" followed by the text with line feeds as "\n", and
// "return" when Return is pressed in it, and "active" each time its window gets the
// keyboard focus (a key sent before that may go elsewhere); for Tab, Return and Enter also
// "key:" with the key's name and "mods:" with the keyboard modifiers held (Tab stays in
// the field).
// Usage: qv_paste_target TITLE [--lines] [--slow-paste MS]
//   --lines: a text area of several lines
//   --slow-paste MS: Ctrl+V asks for the clipboard's content MS milliseconds after the key,
//   as a busy program does
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

class KeyLog : public QObject {
public:
    using QObject::QObject;
    // With a delay, Ctrl+V pastes (`paste`) that long after the key instead.
    int slowPasteMs = 0;
    std::function<void()> paste;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto *key = static_cast<QKeyEvent *>(event);
        if (slowPasteMs > 0 && key->matches(QKeySequence::Paste)) {
            QTimer::singleShot(slowPasteMs, this, [this] { paste(); });
            return true;
        }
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
    bool lines = false;
    int slowPasteMs = 0;
    for (int i = 2; i < argc; ++i) {
        if (qstrcmp(argv[i], "--lines") == 0)
            lines = true;
        else if (qstrcmp(argv[i], "--slow-paste") == 0 && i + 1 < argc)
            slowPasteMs = std::atoi(argv[++i]);
    }
    QLineEdit line;
    QPlainTextEdit area;
    QWidget &field = lines ? static_cast<QWidget &>(area) : line;
    field.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("qv paste target"));
    field.resize(400, 40);
    KeyLog keys;
    keys.slowPasteMs = slowPasteMs;
    keys.paste = [&] {
        if (lines)
            area.paste();
        else
            line.paste();
    };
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
