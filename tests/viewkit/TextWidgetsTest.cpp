/*
 * Exercises the kit's text widgets one at a time: a test builds a widget, feeds it text, keys or a
 * size, then asks the widget what it shows. Rich text is checked by parsing it back, chips by the
 * font, text and rectangle they report, editors by their document and caret. The tests that draw
 * set a size first, because the render helpers show a hidden widget as it stands before grabbing
 * it. Saving a picture asserts nothing by itself; only the placeholder test compares two renders.
 */
#include "ViewkitSupport.h"
#include "viewkit/ActionLabel.h"
#include "viewkit/AliasView.h"
#include "viewkit/AttributedText.h"
#include "viewkit/BoldedText.h"
#include "viewkit/InputEditor.h"
#include "viewkit/PlainLabel.h"
#include "viewkit/SearchBar.h"
#include "viewkit/TagChip.h"
#include "viewkit/TextStyles.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocumentFragment>

#include <gtest/gtest.h>

using namespace qv;
using namespace qvtest;

namespace {
// The bold part of a label's rich text, read back as a reader sees it.
QString boldPart(const AttributedText &t)
{
    // A scratch document parses the markup, so the check does not depend on which tag or style
    // makes the text bold. Bold runs are joined with nothing between them: if both A and B were
    // bold the result would be AB, so a second emphasised fragment makes a comparison fail.
    QTextDocument d;
    d.setHtml(t.text());
    QString bold;
    for (QTextBlock b = d.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().fontWeight() >= QFont::Bold)
                bold += it.fragment().text();
    return bold;
}
} // namespace

TEST(BoldedText, EmphasisesTheFirstOccurrenceOfTheFirstMarkedFragment)
{
    // Each row gives the marked source, the text left once the markers are gone, and the bold part
    // with its start in that shown text. In the first row "Press " takes six characters, so Return
    // starts at 6; in the last, "tail " takes five and everything after the lone marker is bold.
    const struct {
        const char *marked;
        const char *shown;
        const char *bold;
        qsizetype at; // where the bold part starts, -1 for none
    } cases[] = {
        {"Press **Return** to paste", "Press Return to paste", "Return", 6},
        {"no markers here", "no markers here", "", -1},
        {"**A** and **B**", "A and B", "A", 0},
        {"an **an**", "an an", "an", 0},        // the unmarked occurrence comes first
        {"tail **after it", "tail after it", "after it", 5}, // a lone marker
    };
    for (const auto &c : cases) {
        BoldedText t(QString::fromUtf8(c.marked));
        EXPECT_EQ(t.info(), QString::fromUtf8(c.shown)) << c.marked;
        EXPECT_EQ(boldPart(t), QString::fromUtf8(c.bold)) << c.marked;
        // emphasis() is empty when nothing is marked, which is mapped to -1 to match the table.
        // For "an **an**" the expected start is 0 and not 3, because the fragment is looked up in
        // the shown text and its first occurrence wins.
        EXPECT_EQ(t.emphasis() ? t.emphasis()->first : -1, c.at) << c.marked;
    }
    BoldedText shown(QStringLiteral("Press **Return** to paste"));
    shown.resize(shown.sizeHint());
    renderTo(shown, QStringLiteral("bolded-text"));
}

TEST(AttributedText, FirstCaseInsensitiveMatchInTheTextsOwnCase)
{
    AttributedText t(QStringLiteral("Paste and Paste as plain"), QStringLiteral("paste"), QColor(Qt::red));
    // The search word is lower case but the label keeps its own capital P, so the bold part must
    // be cut from the text and not copied from the search word.
    EXPECT_EQ(boldPart(t), QStringLiteral("Paste"));
    EXPECT_EQ(t.emphasis(), std::make_pair(qsizetype(0), qsizetype(5)));
    // The colour is looked for in its eight-digit form with alpha, #ffff0000 for red, so markup
    // that wrote the short six-digit form would fail here.
    EXPECT_TRUE(t.text().contains(QColor(Qt::red).name(QColor::HexArgb)));
    // Without a match the label falls back to plain text, so no markup is left over from the
    // previous content. An empty search word, tried next, must likewise leave the text as it is.
    t.setContent(QStringLiteral("Paste"), QStringLiteral("copy"));
    EXPECT_EQ(t.textFormat(), Qt::PlainText);
    EXPECT_EQ(t.text(), QStringLiteral("Paste"));
    t.setContent(QStringLiteral("Paste"), QString());
    EXPECT_EQ(t.text(), QStringLiteral("Paste"));
    t.resize(300, 40);
    t.setContent(QStringLiteral("Paste and Paste as plain"), QStringLiteral("and"), QColor(Qt::red));
    renderTo(t, QStringLiteral("attributed-text"));
}

TEST(TagChip, MetaAndAliasDifferInTextAndBorderOnly)
{
    TagChip meta(QStringLiteral("12 KB"));
    TagChip alias(QStringLiteral("12 KB"), TagChip::Style::alias);
    // The two styles differ in font weight but must agree in height, so that chips of both kinds
    // line up in one row.
    EXPECT_EQ(alias.labelFont().weight(), QFont::Medium);
    EXPECT_EQ(meta.labelFont().weight(), TextStyles::footnote().weight());
    EXPECT_EQ(meta.sizeHint().height(), alias.sizeHint().height());
    for (TagChip *c : {&meta, &alias})
        c->resize(c->sizeHint());
    renderTo(meta, QStringLiteral("chip-meta"));
    renderTo(alias, QStringLiteral("chip-alias"));

    AliasView aliasView(QStringLiteral("home address"));
    EXPECT_EQ(aliasView.style(), TagChip::Style::alias);
    EXPECT_EQ(aliasView.help(), QStringLiteral("home address"));
    EXPECT_FALSE(aliasView.toolTip().isEmpty());
    aliasView.resize(aliasView.sizeHint());
    renderTo(aliasView, QStringLiteral("alias-view"));
}

TEST(TagChip, ALongTextShrinksToEightyPercentThenIsElided)
{
    const QString text = QStringLiteral("a rather long chip text that does not fit");
    TagChip chip(text);
    const QFontMetrics full(chip.labelFont());
    // The full-size text plus the padding on both sides is the narrowest width at which nothing
    // has to shrink.
    const int natural = full.horizontalAdvance(text) + 2 * TagChip::horizontalPadding;
    // At nine tenths of that width a font somewhat above the 80 percent floor still fits, so the
    // whole text is drawn, only smaller.
    chip.resize(int(natural * 0.9), chip.sizeHint().height());
    EXPECT_EQ(chip.drawnText(), text);
    EXPECT_LT(chip.drawnFont().pointSizeF(), chip.labelFont().pointSizeF());
    // Half the width would need a font below half size. Shrinking stops at 80 percent, so the rest
    // is cut and the text ends in an ellipsis, U+2026.
    chip.resize(natural / 2, chip.sizeHint().height());
    EXPECT_NEAR(chip.drawnFont().pointSizeF(), chip.labelFont().pointSizeF() * 0.8, 0.05);
    EXPECT_TRUE(chip.drawnText().endsWith(QChar(0x2026)));
    renderTo(chip, QStringLiteral("chip-elided"));
}

TEST(TagChip, AFixedWidthPlacesTheHuggingFillByAlignment)
{
    // The chip is given 120 pixels while its fill stays as narrow as the text needs, so the
    // alignment decides where the fill sits. A fill 30 wide would be centred at about 15, 60 or
    // 105.
    for (Qt::Alignment a : {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight}) {
        TagChip chip(QStringLiteral("42"), TagChip::Style::meta, std::nullopt, 120, a | Qt::AlignVCenter, true);
        EXPECT_EQ(chip.sizeHint().width(), 120);
        chip.resize(chip.sizeHint());
        const QRect fill = chip.fillRect();
        EXPECT_LT(fill.width(), 60);
        const int expectedCentre = a == Qt::AlignLeft    ? fill.width() / 2
                                   : a == Qt::AlignRight ? 120 - fill.width() / 2
                                                         : 60;
        // QRect::center() rounds down on integer edges: a 30-wide fill at the left covers 0 to 29
        // and reports 14 where 15 is expected, hence the tolerance of 1.
        EXPECT_NEAR(fill.center().x(), expectedCentre, 1) << int(a);
    }
    // Monospaced digits: every digit takes the widest digit's width.
    TagChip ones(QStringLiteral("111"), TagChip::Style::meta, std::nullopt, std::nullopt, Qt::AlignCenter, true);
    // In a font with proportional digits the 1 is often narrower than the 8, so equal size hints
    // show that the width comes from a common digit width and not from the digits themselves.
    TagChip eights(QStringLiteral("888"), TagChip::Style::meta, std::nullopt, std::nullopt, Qt::AlignCenter, true);
    EXPECT_EQ(ones.sizeHint(), eights.sizeHint());
}

TEST(Labels, PlainAndActionLabelsTranslateTheirKeys)
{
    // The labels take a lower-case key and show its translation. The expected words are English,
    // so the test depends on the English strings being in use.
    PlainLabel plain(QStringLiteral("clear"));
    EXPECT_EQ(plain.text(), QStringLiteral("Clear"));
    plain.resize(plain.sizeHint());
    renderTo(plain, QStringLiteral("plain-label"));
    ActionLabel action(QStringLiteral("quit"), QStringLiteral("delete.left"));
    EXPECT_EQ(action.label()->text(), QStringLiteral("Quit Quorvella"));
    EXPECT_FALSE(action.symbolPixmap().isNull());
    action.resize(action.sizeHint());
    renderTo(action, QStringLiteral("action-label"));
}

TEST(SearchBar, EveryChangeReachesTheOwnerAndReturnChangesNothing)
{
    SearchBar bar;
    bar.resize(240, bar.sizeHint().height());
    EXPECT_EQ(bar.field()->placeholderText(), QStringLiteral("Search"));
    renderTo(bar, QStringLiteral("search-bar-empty"));
    QStringList seen;
    // Connected before any typing, so the list holds each signal in order: "a", then "ab". A
    // signal sent on Return would add a third entry and fail the comparison.
    QObject::connect(&bar, &SearchBar::textChanged, [&](const QString &t) { seen.append(t); });
    bar.field()->setFocus();
    QTest::keyClicks(bar.field(), QStringLiteral("ab"));
    QTest::keyClick(bar.field(), Qt::Key_Return);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("a"), QStringLiteral("ab")}));
    EXPECT_EQ(bar.text(), QStringLiteral("ab"));
    renderTo(bar, QStringLiteral("search-bar-typed"));
}

TEST(InputEditor, ReturnRunsTheActionAndShiftReturnBreaksTheLine)
{
    for (bool withAction : {true, false}) {
        InputEditor editor(QStringLiteral("Type here"));
        int actions = 0;
        // Despite its name, the callback set here runs on a plain Return. The second round sets
        // none and shows that Return is swallowed all the same, adding no line to the text.
        if (withAction)
            editor.setOnShiftEnter([&] { ++actions; });
        editor.show();
        QTest::keyClicks(&editor, QStringLiteral("one"));
        QTest::keyClick(&editor, Qt::Key_Return);
        EXPECT_EQ(editor.toPlainText(), QStringLiteral("one"));
        EXPECT_EQ(actions, withAction ? 1 : 0);
        QTest::keyClick(&editor, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(&editor, QStringLiteral("two"));
        // toPlainText() gives a newline for a new paragraph as well as for a line break inside
        // one, so either way of breaking the line passes.
        EXPECT_EQ(editor.toPlainText(), QStringLiteral("one\ntwo"));
    }
}

TEST(InputEditor, ShowsItsPlaceholderWhileEmpty)
{
    InputEditor editor(QStringLiteral("Type a note"));
    editor.resize(300, 80);
    EXPECT_EQ(editor.placeholderText(), QStringLiteral("Type a note"));
    const QImage empty = renderTo(editor, QStringLiteral("input-editor-placeholder"));
    // Any content removes the placeholder, so the two pictures differ wherever it was drawn. The
    // differing columns must span more than "Type a" would, which a lone x could not cause.
    editor.setContent(QTextDocumentFragment::fromPlainText(QStringLiteral("x")));
    const QImage typed = render(editor);
    EXPECT_GT(inkWidth(empty, typed), QFontMetrics(TextStyles::body()).horizontalAdvance(QStringLiteral("Type a")));
}

TEST(InputEditor, BackgroundsGoAndWithRemoveForegroundEveryFormatButTheSize)
{
    const QString html = QStringLiteral(
        "<p><span style=\"background-color:#ffff00\">marked</span> <b>bold</b> <i>italic</i> "
        "<span style=\"color:#ff0000; font-size:20pt\">big red</span> <a href=\"https://example.com\">link</a></p>");
    // Backgrounds and links must go in both rounds. Bold and text colour survive only while
    // removeForeground is false, and the 20 point size survives in both.
    for (bool removeForeground : {false, true}) {
        InputEditor editor({}, removeForeground);
        editor.setContent(QTextDocumentFragment::fromHtml(html));
        bool anyBackground = false, anyBold = false, anyColour = false, anyLink = false;
        qreal bigSize = 0;
        for (QTextBlock b = editor.document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat f = it.fragment().charFormat();
                // This asks whether the property is set at all, not what it holds, so a background
                // replaced by a transparent brush would still count as one.
                anyBackground |= f.hasProperty(QTextFormat::BackgroundBrush);
                anyBold |= f.fontWeight() >= QFont::Bold;
                anyColour |= f.hasProperty(QTextFormat::ForegroundBrush);
                anyLink |= f.isAnchor();
                if (it.fragment().text().contains(QStringLiteral("big")))
                    bigSize = f.fontPointSize();
            }
        EXPECT_FALSE(anyBackground);
        EXPECT_FALSE(anyLink);
        EXPECT_EQ(anyBold, !removeForeground);
        EXPECT_EQ(anyColour, !removeForeground);
        EXPECT_DOUBLE_EQ(bigSize, 20.0); // the size stays either way
        EXPECT_EQ(editor.toPlainText(), QStringLiteral("marked bold italic big red link"));
    }

    // Pasted text loses its highlight too; the caret stays after what was pasted.
    InputEditor editor;
    editor.setContent(QTextDocumentFragment::fromPlainText(QStringLiteral("ab")));
    QTextCursor c = editor.textCursor();
    c.setPosition(1);
    // textCursor() returns a copy, so moving it has no effect on the editor until it is set back.
    // The caret then stands between a and b, and two pasted characters take it from 1 to 3.
    editor.setTextCursor(c);
    auto *copy = new QMimeData; // the clipboard owns it
    copy->setHtml(QStringLiteral("<span style=\"background:#00ff00\">XY</span>"));
    QGuiApplication::clipboard()->setMimeData(copy);
    editor.paste();
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("aXYb"));
    EXPECT_EQ(editor.textCursor().position(), 3);
    EXPECT_FALSE(editor.toHtml().contains(QStringLiteral("background")));
}
