/*
 * Exercises symbol icons, two button styles, the sharing menu and the change handler through their
 * public calls, judging the drawn ones by pixels. Buttons are resized from their own hints before
 * they are rendered. The sharing menu does its work on later turns of a ManualScheduler, so each
 * request to open or close it is followed by runPending before the outcome is read. Saving is
 * tested apart from the menu, through static calls on files in a temporary directory.
 */
#include "ViewkitSupport.h"
#include "testmain/ManualScheduler.h"
#include "testmain/TestSupport.h"
#include "viewkit/RoundedButtonStyle.h"
#include "viewkit/SharingsPicker.h"
#include "viewkit/StyledButton.h"
#include "viewkit/SymbolIcons.h"
#include "viewkit/TextStyles.h"
#include "viewkit/UpdateButtonStyle.h"
#include "viewkit/ViewCompat.h"

#include <QClipboard>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace qv;
using namespace qvtest;

TEST(SymbolIcons, EverySymbolHasAnIconOnABareDesktop)
{
    // With an empty list the loop below would check nothing and still pass.
    ASSERT_FALSE(SymbolIcons::symbols().isEmpty());
    for (const QString &symbol : SymbolIcons::symbols()) {
        const QPixmap pm = SymbolIcons::icon(symbol).pixmap(QSize(22, 22));
        EXPECT_FALSE(pm.isNull()) << symbol.toStdString() << " -> " << SymbolIcons::themeName(symbol).toStdString();
        EXPECT_FALSE(SymbolIcons::tinted(symbol, QSize(16, 16), Qt::blue).isNull()) << symbol.toStdString();
    }
    EXPECT_TRUE(SymbolIcons::icon(QStringLiteral("no.such.symbol")).isNull());
}

// The copy stack numbers its rows with the number sign: two long bars across, and the
// row through its middle crosses two strokes (a pi has one bar).
TEST(SymbolIcons, TheNumberSymbolIsANumberSign)
{
    const int side = 32;
    // Whatever pixel size the pixmap arrives in, scaling brings it to 32 by 32, so the scans below
    // can use fixed coordinates.
    const QImage img = SymbolIcons::tinted(QStringLiteral("number"), QSize(side, side), Qt::black)
                           .toImage()
                           .scaled(side, side);
    ASSERT_FALSE(img.isNull());
    // Ink is judged by alpha, not colour; the half-way threshold leaves out faint antialiased
    // edges.
    auto ink = [&img](int x, int y) { return qAlpha(img.pixel(x, y)) > 128; };
    int bars = 0;
    bool inBar = false;
    // These start crossed over, so an image without ink leaves top at 32 and bottom at -1 and
    // fails the ASSERT_LE below.
    int top = side, bottom = -1;
    for (int y = 0; y < side; ++y) {
        int longest = 0;
        for (int x = 0, run = 0; x < side; ++x) {
            run = ink(x, y) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        if (longest > 0) {
            top = std::min(top, y);
            bottom = y;
        }
        // With a side of 32 this is 64 / 5, so 12 unbroken pixels make a row part of a bar; the
        // narrower cut through an upright stroke does not.
        const bool bar = longest >= side * 2 / 5;
        // Counts only the row where a bar begins, so a bar three rows thick still adds one.
        bars += bar && !inBar;
        inBar = bar;
    }
    ASSERT_LE(top, bottom) << "the symbol draws nothing";
    int strokes = 0;
    // Counts the pixels where ink starts on the middle row. The x == 0 test also keeps ink() from
    // reading column -1.
    for (int x = 0, middle = (top + bottom) / 2; x < side; ++x)
        strokes += ink(x, middle) && (x == 0 || !ink(x - 1, middle));
    EXPECT_EQ(bars, 2) << "bars across";
    EXPECT_EQ(strokes, 2) << "strokes down";
}

TEST(ButtonStyles, RoundedButtonSizesToItsLabelAndSwapsItsFillWhenPressed)
{
    const QColor fill(200, 230, 255);
    const QColor pressedFill(40, 80, 200);
    StyledButton button(std::make_unique<RoundedButtonStyle>(8, fill, pressedFill), QStringLiteral("Continue"));
    const QFontMetrics fm(button.font());
    // The hint is the text's own size plus 32 across and 16 down, so it follows the widget's font
    // instead of fixed numbers.
    EXPECT_EQ(button.sizeHint(), QSize(fm.horizontalAdvance(QStringLiteral("Continue")) + 32, fm.height() + 16));
    StyledButton fixed(std::make_unique<RoundedButtonStyle>(8, fill, pressedFill, 200, 44), QStringLiteral("OK"));
    // Given a width and height, the style ignores the label's size.
    EXPECT_EQ(fixed.sizeHint(), QSize(200, 44));

    button.resize(button.sizeHint());
    const QImage up = renderTo(button, QStringLiteral("rounded-button"));
    EXPECT_EQ(up.pixelColor(4, button.height() / 2), fill);
    // The gray outline is there while not pressed.
    EXPECT_NE(up.pixelColor(button.width() / 2, 0), fill);
    // setDown puts the button in its pressed state without a mouse event, so the second picture
    // differs from the first by that state alone.
    button.setDown(true);
    const QImage down = renderTo(button, QStringLiteral("rounded-button-pressed"));
    EXPECT_EQ(down.pixelColor(4, button.height() / 2), pressedFill);
    // The top edge now has the plain pressed fill, which shows that the outline is gone as well.
    EXPECT_EQ(down.pixelColor(button.width() / 2, 0), pressedFill);
}

TEST(ButtonStyles, UpdateBadgeIsRedWithWhiteTextWrappingToTwoLines)
{
    StyledButton badge(std::make_unique<UpdateButtonStyle>(), QStringLiteral("Update"));
    badge.resize(badge.sizeHint());
    const QImage image = renderTo(badge, QStringLiteral("update-badge"));
    // Row 1 lies in the margin above the text, so it shows the bare background.
    EXPECT_EQ(image.pixelColor(badge.width() / 2, 1), QColor(Qt::red));
    EXPECT_GT(pixelsNear(image, Qt::white, 60), 5);

    StyledButton longBadge(std::make_unique<UpdateButtonStyle>(),
                           QStringLiteral("A new version is ready to install now, with many fixes and more"));
    const int line = QFontMetrics(TextStyles::footnote()).height();
    // At this width the whole text fits on one line, which gives the height of one line plus 4;
    // the narrow case must add exactly one more line.
    EXPECT_EQ(longBadge.heightForWidth(10000), line + 4);
    EXPECT_EQ(longBadge.heightForWidth(120), 2 * line + 4); // never more than two lines
    longBadge.resize(120, longBadge.heightForWidth(120));
    renderTo(longBadge, QStringLiteral("update-badge-long"));
}

TEST(SharingsPicker, OpensOnceReusesItsFirstItemsAndWritesFalseWhenClosed)
{
    ManualScheduler clock;
    QWidget anchor;
    anchor.resize(40, 20);
    anchor.show();
    int asked = 0;
    SharingsPicker picker(&anchor, [&] {
        // Counts how often the items are asked for. The answer changes after the first call, so
        // the text that reaches the clipboard also tells which call supplied it.
        ++asked;
        return QVariantList{asked == 1 ? QStringLiteral("first") : QStringLiteral("second")};
    }, clock);
    picker.setPresented(true);
    EXPECT_EQ(picker.menu(), nullptr); // on the next turn
    clock.runPending();
    ASSERT_NE(picker.menu(), nullptr);
    EXPECT_TRUE(picker.isShown());
    QStringList titles;
    for (QAction *a : picker.menu()->actions())
        titles.append(a->text());
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Copy"), QStringLiteral("Save to File…")}));
    renderTo(*picker.menu(), QStringLiteral("sharing-menu"));
    picker.setPresented(true); // already open: nothing more
    clock.runPending();
    EXPECT_EQ(asked, 1);

    picker.menu()->actions()[0]->trigger(); // Copy
    picker.menu()->close();
    // The menu is down at once, while the presented flag is read only after the pending turn has
    // run.
    EXPECT_FALSE(picker.isShown());
    clock.runPending();
    EXPECT_FALSE(picker.isPresented());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("first"));

    picker.setPresented(true);
    clock.runPending();
    EXPECT_EQ(asked, 1); // the same menu with the items of the first showing
    picker.setPresented(false);
    clock.runPending();
    EXPECT_FALSE(picker.isShown());
}

TEST(SharingsPicker, SavesEachKindOfItemAndOpensOnlyACopiedFileThatExists)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("copied.txt"));
    {
        // The inner block closes the file, which flushes its bytes to disk before anything copies
        // it.
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("file bytes");
    }
    // Width and height differ, so a saved image with its sides swapped would be noticed.
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::green);
    const struct {
        QVariant item;
        QByteArray expected; // empty: check the image instead
        bool opens;
    } cases[] = {
        {QStringLiteral("plain text"), "plain text", false},
        {QByteArray("{\\rtf1 x}"), "{\\rtf1 x}", false},
        {QUrl::fromLocalFile(source), "file bytes", true},
        {QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.txt"))), {}, false},
        {image, {}, false},
    };
    int n = 0;
    for (const auto &c : cases) {
        // The names have no suffix, so an image's format cannot be taken from the target's name.
        const QString target = dir.filePath(QStringLiteral("saved-%1").arg(n++));
        EXPECT_EQ(SharingsPicker::canOpen(c.item), c.opens);
        const bool saved = SharingsPicker::saveItem(c.item, target);
        // The image is told apart by type first, because its expected bytes are empty just like
        // those of the missing file.
        if (c.item.metaType() == QMetaType::fromType<QImage>()) {
            ASSERT_TRUE(saved);
            EXPECT_EQ(QImage(target).size(), QSize(4, 3));
        } else if (c.expected.isEmpty()) {
            EXPECT_FALSE(saved); // a copied file that is gone
            EXPECT_FALSE(QFile::exists(target));
        } else {
            ASSERT_TRUE(saved);
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), c.expected);
        }
    }
    EXPECT_EQ(SharingsPicker::suggestedFileName(QUrl::fromLocalFile(source)), QStringLiteral("copied.txt"));
}

TEST(ViewCompat, ChangeHandlerSkipsTheFirstValueAndGetsOldAndNew)
{
    QSpinBox box;
    box.setValue(1);
    QList<std::pair<int, int>> calls;
    // The 1 passed here is the value the first change is compared with, and it matches the box.
    // The second setValue(4) makes QSpinBox emit nothing, so the calls are 1 to 4, then 4 to 2.
    ViewCompat::onChangeCompat(&box, &QSpinBox::valueChanged, 1, &box,
                               [&](int old, int now) { calls.append({old, now}); });
    box.setValue(4);
    box.setValue(4);
    box.setValue(2);
    EXPECT_EQ(calls, (QList<std::pair<int, int>>{{1, 4}, {4, 2}}));
}
