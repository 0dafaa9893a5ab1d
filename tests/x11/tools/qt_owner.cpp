// A copy made by a Qt program, through QClipboard as every Qt program copies: the text
// TEXT (text/plain) and N more formats, application/x-qv-format-<k> (k from 1), each
// holding "format <k>". Qt answers a request for the target list only once it has made
// an atom of every format's name, one round trip to the server each: with tens of
// thousands of formats that takes seconds.
// Prints "ready" once it owns the clipboard; exits when it loses it.
// Usage: qv_qt_owner TEXT N
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    bool ok = false;
    const int count = args.at(2).toInt(&ok);
    if (!ok || count < 0)
        return 2;
    auto *data = new QMimeData; // the clipboard takes it
    data->setText(args.at(1));
    for (int k = 1; k <= count; ++k)
        data->setData(QStringLiteral("application/x-qv-format-%1").arg(k), "format " + QByteArray::number(k));
    QClipboard *clipboard = QGuiApplication::clipboard();
    QObject::connect(clipboard, &QClipboard::changed, &app, [clipboard](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard && !clipboard->ownsClipboard())
            QCoreApplication::quit();
    });
    clipboard->setMimeData(data, QClipboard::Clipboard);
    if (!clipboard->ownsClipboard())
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
