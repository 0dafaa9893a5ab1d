// Items dragged out of the program's three windows (the quick menu, the pinned window and
// the copy stack) into another program's window, in the private X11 session: each window
// drags an item the same way, so an image and a text offer the same formats whichever
// window they leave, the image its picture and a file of it for file managers.
#include "ShellProcess.h"
#include "X11Helpers.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <ostream>

namespace {

using namespace qvshell;

const QString kOutputDir = QStringLiteral(QV_TEST_OUTPUT_DIR);
const QString kTargetTitle = QStringLiteral("qv drag out target");
// Where the drop target's window stands (its size is 260 x 160).
constexpr QPoint kTargetAt{900, 560};
constexpr QPoint kDropAt{kTargetAt.x() + 130, kTargetAt.y() + 90};
// The copy stack's type, which only a drop on the stack itself reads.
const QString kStackPayload = QStringLiteral("application/x-com.pelmoris.quorvella.mac.pastestack");

void screenshot(const QString &name)
{
    QDir().mkpath(kOutputDir);
    tool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), kOutputDir + QLatin1Char('/') + name});
}

void xdotool(const QStringList &args)
{
    tool(QStringLiteral("xdotool"), args);
}

// A user's drag: press, a first move past the drag distance, a few steps on the way and a
// rest over the drop place before the release.
void drag(const QPoint &from, const QPoint &to)
{
    const auto move = [](const QPoint &p) {
        xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
        QTest::qWait(60);
    };
    move(from);
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    QTest::qWait(100);
    move(from + QPoint(12, 4));
    for (int step = 1; step <= 6; ++step)
        move(from + (to - from) * step / 6);
    move(to + QPoint(3, 2));
    move(to);
    QTest::qWait(300);
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    QTest::qWait(300);
}

std::optional<QRect> geometryOf(const QString &window)
{
    const QString info = QString::fromUtf8(tool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}));
    const QRegularExpression x(QStringLiteral("Absolute upper-left X:\\s+(-?\\d+)")), y(QStringLiteral("Absolute upper-left Y:\\s+(-?\\d+)")),
        w(QStringLiteral("Width:\\s+(\\d+)")), h(QStringLiteral("Height:\\s+(\\d+)"));
    const auto mx = x.match(info), my = y.match(info), mw = w.match(info), mh = h.match(info);
    if (!mx.hasMatch() || !my.hasMatch() || !mw.hasMatch() || !mh.hasMatch())
        return std::nullopt;
    return QRect(mx.captured(1).toInt(), my.captured(1).toInt(), mw.captured(1).toInt(), mh.captured(1).toInt());
}

// The program's shown window with this title.
std::optional<QRect> shownWindow(const QString &title)
{
    const QString id = qvx::searchWindows(qvx::WindowQuery::byName(QLatin1Char('^') + title + QLatin1Char('$'))).value(0);
    return id.isEmpty() ? std::nullopt : geometryOf(id);
}

QByteArray pngBytes()
{
    QImage image(48, 32, QImage::Format_RGB32);
    image.fill(QColor(0x20, 0x80, 0xd0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// What one drop brought: the formats offered, in the target's order, the URLs of a URI
// list and the text.
struct Drop {
    QStringList formats;
    QList<QUrl> urls;
    QByteArray text;
    bool isImage() const { return formats.contains(QStringLiteral("image/png")); }
};

QList<Drop> dropsIn(const QByteArray &output)
{
    QList<Drop> drops;
    for (const QByteArray &line : output.split('\n')) {
        if (line == "drop") {
            drops.append(Drop{});
        } else if (drops.isEmpty()) {
            continue;
        } else if (line.startsWith("format:")) {
            const QByteArray format = line.mid(7, line.lastIndexOf(" bytes=") - 7);
            drops.last().formats << QString::fromUtf8(format);
        } else if (line.startsWith("url:")) {
            drops.last().urls << QUrl::fromEncoded(line.mid(4));
        } else if (line.startsWith("text:")) {
            drops.last().text = line.mid(5);
        }
    }
    return drops;
}

// The formats of a drop as a set: the order is the drop target's toolkit's.
QStringList sorted(QStringList formats)
{
    formats.removeAll(kStackPayload);
    formats.sort();
    formats.removeDuplicates();
    return formats;
}

struct Road {
    // Text recognition off: it adds the text it finds to the history's item after the
    // copy, which the copy stack's copy, taken at the copy, never gets.
    Road() : shell("quickMenuMoveToTop=false\nocrEnabled=false\n") {}

    // Drags from `at` to the target and gives what the drop brought (none when no drop came).
    std::optional<Drop> dragOut(const QPoint &at)
    {
        const qsizetype before = target.output().count("\nend\n");
        drag(at, kDropAt);
        if (!qvtest::waitUntil([&] { return target.output().count("\nend\n") > before; }))
            return std::nullopt;
        return dropsIn(target.output()).last();
    }

    Shell shell;
    qvx::Helper field;
    qvx::Helper target;
    std::vector<std::unique_ptr<qvx::Helper>> owners;
};

} // namespace

TEST(DragOutRoad, AnImageAndATextDraggedFromEachWindowOfferTheSameFormats)
{
    Road road;
    road.shell.start();
    ASSERT_TRUE(road.shell.waitFor("permission-check"));
    // A text field the quick menu opens over, and the window the items are dropped on.
    ASSERT_TRUE(road.field.startAccessibleAndWaitReady(kToolDir + QStringLiteral("/qv_paste_target"), {QStringLiteral("qv drag out field")}));
    ASSERT_TRUE(road.target.startAndWaitReady(kToolDir + QStringLiteral("/qv_drop_target"), {kTargetTitle}));
    xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), qvx::waitForWindow(qvx::WindowQuery::byName(kTargetTitle)),
             QString::number(kTargetAt.x()), QString::number(kTargetAt.y())});
    ASSERT_TRUE(qvx::activateWindow(qvx::WindowQuery::byName(QStringLiteral("qv drag out field"))));

    // The copy stack is open while the two copies are made, so it collects them too.
    xdotool({QStringLiteral("key"), QStringLiteral("super+apostrophe")});
    ASSERT_TRUE(qvtest::waitUntil([] { return shownWindow(QStringLiteral("Copy Stack")).has_value(); }));
    const auto copy = [&](const QByteArray &data, const QString &type, const QStringList &how, const QByteArray &expected) {
        road.owners.push_back(std::make_unique<qvx::Helper>());
        if (!road.owners.back()->copyWithXclip(data, type))
            return false;
        return qvtest::waitUntil([&] {
            const Finished got = road.shell.run(QStringList{QStringLiteral("get"), QStringLiteral("1")} + how);
            return got.exitCode == 0 && got.out.contains(expected);
        });
    };
    ASSERT_TRUE(copy(pngBytes(), QStringLiteral("image/png"), {QStringLiteral("--image"), road.shell.path(QStringLiteral("got.png"))}, ""));
    ASSERT_TRUE(copy("dragged words", QStringLiteral("UTF8_STRING"), {}, "dragged words"));
    QTest::qWait(500);

    // window -> the drops of its image and its text
    std::map<QString, std::pair<std::optional<Drop>, std::optional<Drop>>> dropped;
    const auto keep = [&](const QString &window, const std::optional<Drop> &drop) {
        ASSERT_TRUE(drop) << window.toStdString() << ": no drop\n" << road.target.output().constData();
        (drop->isImage() ? dropped[window].first : dropped[window].second) = drop;
    };

    // The copy stack's two rows (its panel takes no focus; Escape is not its to hear).
    const std::optional<QRect> stack = shownWindow(QStringLiteral("Copy Stack"));
    ASSERT_TRUE(stack);
    screenshot(QStringLiteral("drag-out-copystack.png"));
    for (int row = 0; row < 2; ++row)
        keep(QStringLiteral("copy stack"), road.dragOut(stack->topLeft() + QPoint(120, 55 + row * 40)));
    xdotool({QStringLiteral("key"), QStringLiteral("super+apostrophe")});
    ASSERT_TRUE(qvtest::waitUntil([] { return !shownWindow(QStringLiteral("Copy Stack")).has_value(); }));

    // The pinned window's two rows: the text, then the image (newest first).
    xdotool({QStringLiteral("key"), QStringLiteral("super+shift+semicolon")});
    std::optional<QRect> pinned;
    ASSERT_TRUE(qvtest::waitUntil([&] { return (pinned = pinnedWindow()).has_value(); }));
    ASSERT_TRUE(road.shell.waitFor("rows-shown reason=open"));
    QTest::qWait(300);
    screenshot(QStringLiteral("drag-out-pinned.png"));
    keep(QStringLiteral("pinned window"), road.dragOut(pinned->topLeft() + QPoint(120, 95)));
    keep(QStringLiteral("pinned window"), road.dragOut(pinned->topLeft() + QPoint(120, 95 + 26 + 6)));
    xdotool({QStringLiteral("key"), QStringLiteral("super+shift+semicolon")});
    ASSERT_TRUE(qvtest::waitUntil([] { return !pinnedWindow().has_value(); }));

    // The quick menu's two cards; a drag closes the popup, so it is opened for each.
    for (int card = 0; card < 2; ++card) {
        ASSERT_TRUE(qvx::activateWindow(qvx::WindowQuery::byName(QStringLiteral("qv drag out field"))));
        xdotool({QStringLiteral("key"), QStringLiteral("super+semicolon")});
        std::optional<QRect> popup;
        ASSERT_TRUE(qvtest::waitUntil([&] { return (popup = shownWindow(QStringLiteral("Quick Menu"))).has_value(); }));
        QTest::qWait(400);
        if (card == 0)
            screenshot(QStringLiteral("drag-out-quickmenu.png"));
        // The text's card, one line high, then the image's, as high as its thumbnail.
        keep(QStringLiteral("quick menu"), road.dragOut(popup->topLeft() + QPoint(120, card == 0 ? 19 : 54)));
        ASSERT_TRUE(qvtest::waitUntil([] { return !shownWindow(QStringLiteral("Quick Menu")).has_value(); }));
    }

    // Every window offered the same formats for each item (the copy stack its own type
    // besides, for drops on the stack).
    const auto &[image, text] = dropped[QStringLiteral("pinned window")];
    ASSERT_TRUE(image && text);
    for (const QString &window : {QStringLiteral("copy stack"), QStringLiteral("quick menu")}) {
        const auto &[otherImage, otherText] = dropped[window];
        ASSERT_TRUE(otherImage && otherText) << window.toStdString();
        EXPECT_EQ(sorted(otherImage->formats), sorted(image->formats)) << window.toStdString();
        EXPECT_EQ(sorted(otherText->formats), sorted(text->formats)) << window.toStdString();
        EXPECT_EQ(otherText->text, "dragged words") << window.toStdString();
    }
    EXPECT_TRUE(dropped[QStringLiteral("copy stack")].first->formats.contains(kStackPayload));
    // The text: its words as plain text and the item's own type; the image: its picture,
    // the item's own type and a file of it in the program's private temporary folder.
    for (const QString &format : {QStringLiteral("text/plain"), QStringLiteral("text/plain;charset=utf-8"),
                                  QStringLiteral("application/x-com.pelmoris.quorvella.mac")})
        EXPECT_TRUE(text->formats.contains(format)) << format.toStdString();
    EXPECT_EQ(text->text, "dragged words");
    for (const QString &format : {QStringLiteral("image/png"), QStringLiteral("text/uri-list"),
                                  QStringLiteral("x-special/gnome-copied-files"),
                                  QStringLiteral("application/x-com.pelmoris.quorvella.mac")})
        EXPECT_TRUE(image->formats.contains(format)) << format.toStdString();
    for (const auto &[window, drops] : dropped) {
        const std::optional<Drop> &i = drops.first;
        ASSERT_EQ(i->urls.size(), 1) << window.toStdString();
        const QString file = i->urls.first().toLocalFile();
        EXPECT_TRUE(file.endsWith(QStringLiteral(".png"))) << window.toStdString() << ": " << file.toStdString();
        EXPECT_EQ(QImage(file).size(), QSize(48, 32)) << window.toStdString() << ": " << file.toStdString();
        // The program's private temporary folder ($XDG_RUNTIME_DIR/<bundle id>).
        EXPECT_TRUE(file.startsWith(road.shell.path(QStringLiteral("runtime/com.pelmoris.quorvella.mac/")))) << file.toStdString();
    }
    EXPECT_EQ(road.shell.terminate(), 0);
}
