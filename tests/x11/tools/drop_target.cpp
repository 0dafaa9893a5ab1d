// A window of its own process that takes drops and starts drags, for drag tests.
// As a target it accepts every drag that enters it and prints, for each drop, one line
// "drop" and then one line per format offered, "format:" followed by the MIME type and
// " bytes=" with the size of its data, one line "url:" with each URL of a URI list, and
// for the text "text:" followed by the text with line feeds as "\n", then "end". As a
// source (a press and a move in the window) it drags the formats given as TYPE=DATA
// arguments and prints "drag-result:" followed by the action the drop ended with (0 when
// the target refused it). "ready" once shown.
// Usage: qv_drop_target TITLE [TYPE=DATA ...]
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

void line(const QByteArray &text)
{
    std::printf("%s\n", text.constData());
    std::fflush(stdout);
}

class DropTarget : public QWidget {
public:
    explicit DropTarget(QList<QPair<QString, QByteArray>> formats) : formats_(std::move(formats))
    {
        setAcceptDrops(true);
        resize(260, 160);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), hovered_ ? QColor(0x9c, 0xd6, 0x9c) : QColor(0xe0, 0xe0, 0xe0));
        p.drawText(rect(), Qt::AlignCenter, dropped_.isEmpty() ? QStringLiteral("drop here") : dropped_);
    }
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        hovered_ = true;
        update();
        event->acceptProposedAction();
    }
    void dragLeaveEvent(QDragLeaveEvent *) override
    {
        hovered_ = false;
        update();
    }
    void dropEvent(QDropEvent *event) override
    {
        hovered_ = false;
        line("drop");
        const QMimeData *data = event->mimeData();
        for (const QString &format : data->formats())
            line("format:" + format.toUtf8() + " bytes=" + QByteArray::number(data->data(format).size()));
        for (const QUrl &url : data->urls())
            line("url:" + url.toEncoded());
        if (data->hasText()) {
            dropped_ = data->text();
            QByteArray text = data->text().toUtf8();
            text.replace('\n', "\\n");
            line("text:" + text);
        }
        line("end");
        event->acceptProposedAction();
        update();
    }
    void mousePressEvent(QMouseEvent *event) override { pressedAt_ = event->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (formats_.isEmpty() || !(event->buttons() & Qt::LeftButton) ||
            (event->position().toPoint() - pressedAt_).manhattanLength() < QApplication::startDragDistance())
            return;
        auto *drag = new QDrag(this);
        auto *data = new QMimeData;
        for (const auto &[type, bytes] : formats_)
            data->setData(type, bytes);
        drag->setMimeData(data);
        const Qt::DropAction result = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
        line("drag-result:" + QByteArray::number(int(result)));
    }

private:
    QList<QPair<QString, QByteArray>> formats_;
    QPoint pressedAt_;
    bool hovered_ = false;
    QString dropped_;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QList<QPair<QString, QByteArray>> formats;
    for (int i = 2; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        const qsizetype eq = arg.indexOf('=');
        if (eq > 0)
            formats << qMakePair(QString::fromUtf8(arg.left(eq)), arg.mid(eq + 1));
    }
    DropTarget target(formats);
    target.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("qv drop target"));
    target.show();
    QTimer::singleShot(0, [] { line("ready"); });
    return app.exec();
}
