/*
 * Parses colour strings, clicks through a grid of swatches and paints a gradient tile, comparing
 * the results with exact numbers or sampled pixels. The parser is driven by a table of inputs and
 * expected channels. The two widgets are drawn into images by renderTo and probed at known points,
 * and each grid is first resized to its size hint.
 */
#include "ViewkitSupport.h"
#include "viewkit/ColorView.h"
#include "viewkit/HexColor.h"
#include "viewkit/IconTile.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace qv;
using namespace qvtest;

TEST(HexColor, ReadsTheWayTheColourTablesWereWritten)
{
    // The eight-character rows fit one hex number read up to the first character that is no digit,
    // then split by length: "12 34 56" gives 0x12, which lands in blue and leaves alpha, red and
    // green at 0.
    const struct {
        const char *text;
        int r, g, b, a; // 0...255
    } cases[] = {
        {"#6F83FF", 0x6F, 0x83, 0xFF, 255},
        {"#FF767AFF", 0x76, 0x7A, 0xFF, 0xFF},  // alpha first
        {"#FFF74F9E", 0xF7, 0x4F, 0x9E, 0xFF},
        {"#fff", 255, 255, 255, 255},           // three digits, four bits each
        {"FFF", 255, 255, 255, 255},
        {"#000", 0, 0, 0, 255},
        {"#abc", 0xAA, 0xBB, 0xCC, 255},
        {"", 255, 255, 255, 255},               // anything else: opaque white
        {"#", 255, 255, 255, 255},
        {"12345", 255, 255, 255, 255},
        {"0x123", 255, 255, 255, 255},          // five characters after trimming
        {"GGGGGG", 0, 0, 0, 255},               // six characters, nothing read
        {"0x3333FF", 0x33, 0x33, 0xFF, 0},      // eight characters: read alpha first
        {"#3333FF", 0x33, 0x33, 0xFF, 255},
        {"12 34 56", 0, 0, 0x12, 0},            // inner blanks stay and count
        {"  #F7B500\n", 0xF7, 0xB5, 0x00, 255}, // ends trimmed
        {"(#1A2B3C)", 0x1A, 0x2B, 0x3C, 255},
        {"FFFFFFFFFFFFFFFFFF", 255, 255, 255, 255},
    };
    for (const auto &c : cases) {
        const QColor color = HexColor::color(QString::fromUtf8(c.text));
        // The channel getters also answer for an invalid colour, as opaque black, so the spec is
        // checked on its own.
        EXPECT_EQ(color.spec(), QColor::Rgb) << c.text;
        EXPECT_EQ((QList<int>{color.red(), color.green(), color.blue(), color.alpha()}),
                  (QList<int>{c.r, c.g, c.b, c.a}))
            << c.text;
    }
}

TEST(ColorView, SixColumnsOfSwatchesAndOneDotOnTheSelection)
{
    QList<QColor> twelve;
    // Hues 0 to 330 in steps of 30 make the twelve colours distinct, so a reported colour
    // identifies its swatch.
    for (int i = 0; i < 12; ++i)
        twelve.append(QColor::fromHsv(i * 30, 200, 230));
    ColorView view(twelve, 16);
    view.resize(view.sizeHint());
    EXPECT_EQ(view.rowCount(), 2);
    view.setColors(twelve.mid(0, 7));
    EXPECT_EQ(view.rowCount(), 2);
    // Seven colours fill one row of six and start a second, so index 6 sits straight below index
    // 0.
    EXPECT_EQ(view.swatchRect(6).center().y(), view.swatchRect(0).center().y() + 16 + ColorView::rowSpacing);
    EXPECT_EQ(view.swatchRect(1).center().x() - view.swatchRect(0).center().x(),
              ColorView::columnWidth + ColorView::columnSpacing);

    ColorView big(twelve, 30); // the columns stay 20 points wide; only the swatches grow
    big.resize(big.sizeHint());
    EXPECT_EQ(big.swatchRect(1).center().x() - big.swatchRect(0).center().x(),
              ColorView::columnWidth + ColorView::columnSpacing);
    EXPECT_EQ(big.swatchRect(0).size(), QSize(30, 30));

    view.setColors(twelve);
    view.resize(view.sizeHint());
    view.show();
    EXPECT_EQ(view.selectedIndex(), -1);
    QList<QColor> chosen;
    QObject::connect(&view, &ColorView::selectionChanged, [&](const QColor &c) { chosen.append(c); });
    QTest::mouseClick(&view, Qt::LeftButton, {}, view.swatchRect(8).center());
    // The second click changes nothing, yet it must be reported again.
    QTest::mouseClick(&view, Qt::LeftButton, {}, view.swatchRect(8).center());
    EXPECT_EQ(chosen, (QList<QColor>{twelve[8], twelve[8]}));
    EXPECT_EQ(view.selectedIndex(), 8);
    const QImage image = renderTo(view, QStringLiteral("color-view"));
    // A swatch of value 230 and saturation 200 has a lightness near 140, so 220 tells the white
    // dot from bare colour.
    const QColor dot = image.pixelColor(view.swatchRect(8).center());
    EXPECT_GT(dot.lightness(), 220); // the white dot
    EXPECT_LT(image.pixelColor(view.swatchRect(7).center()).lightness(), 220);
}

TEST(IconTile, GradientOfThePageColourUnderAWhiteSymbol)
{
    const QColor orange(240, 140, 20);
    IconTile tile(QStringLiteral("doc.text.viewfinder"), orange);
    const QImage image = renderTo(tile, QStringLiteral("icon-tile"));
    EXPECT_EQ(image.size(), QSize(IconTile::side, IconTile::side));
    const QColor top = image.pixelColor(2, 2);
    // Row side - 3 is as far from the bottom as row 2 is from the top.
    const QColor bottom = image.pixelColor(2, IconTile::side - 3);
    EXPECT_GT(top.lightness(), bottom.lightness());
    EXPECT_NEAR(bottom.red(), orange.red(), 12);
    EXPECT_GT(pixelsNear(image, Qt::white, 30), 4); // the symbol
}
