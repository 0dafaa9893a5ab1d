/*
 * Tests RtfDocument in both directions: writing a QTextDocument as RTF and reading RTF back into
 * one. The function insert builds a document from TextRun values and runs flattens a document into
 * them again, so comparisons cover text, paragraph breaks and character formatting but not
 * paragraph layout. The round trip also passes the written bytes to RtfText::toPlainText, which
 * must agree with the document's plain text. Further tests start from literal RTF and from damaged
 * or random bytes.
 */
#include "RtfInputs.h"

#include "history/RtfDocument.h"
#include "history/RtfText.h"

#include "testmain/TestSupport.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <functional>

using namespace qv;

namespace {

// One run of a document as the editor sees it.
struct TextRun {
    // Defaults let a case name only what differs from plain text: {"two", true} is a bold run with
    // automatic colour, the document's font and no size.
    TextRun(QString t = {}, bool b = false, bool i = false, bool u = false, bool s = false, QString c = {}, QString f = {},
            qreal p = 0)
        : text(std::move(t)), bold(b), italic(i), underline(u), strike(s), color(std::move(c)), family(std::move(f)),
          points(p)
    {
    }
    QString text;
    bool bold;
    bool italic;
    bool underline;
    bool strike;
    QString color;  // "#rrggbb" or empty for the automatic colour
    QString family; // empty for the document's font
    // Size in points, or 0 when the run sets none.
    qreal points;
    bool operator==(const TextRun &) const = default;
};

// Lets GoogleTest print a run readably when two lists differ; it has to stay in the namespace of
// TextRun to be found.
std::ostream &operator<<(std::ostream &os, const TextRun &r)
{
    return os << '"' << r.text.toStdString() << "\" b" << r.bold << " i" << r.italic << " u" << r.underline << " s"
              << r.strike << ' ' << r.color.toStdString() << ' ' << r.family.toStdString() << ' ' << r.points;
}

// The document's runs; a paragraph break is a run of "\n".
QList<TextRun> runs(const QTextDocument &doc)
{
    QList<TextRun> out;
    // A document has at least one block, and the break is added before each block but the first.
    // An empty paragraph has no fragments, so it shows up as two breaks in a row, as between "two"
    // and "four" in the paragraphs case.
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (block != doc.begin())
            out.append(TextRun(QStringLiteral("\n")));
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            TextRun r;
            r.text = it.fragment().text();
            // Any weight from Bold upwards counts as bold, so heavier weights are not told apart.
            r.bold = f.fontWeight() >= QFont::Bold;
            r.italic = f.fontItalic();
            r.underline = f.fontUnderline();
            r.strike = f.fontStrikeOut();
            if (f.hasProperty(QTextFormat::ForegroundBrush))
                r.color = f.foreground().color().name();
            // The document's own font reads as no font named.
            const QStringList families = f.fontFamilies().toStringList();
            // The emptiness test must come first, because first() needs an element. Only the first
            // family is looked at, and each document is measured against its own default font.
            r.family = families.isEmpty() || families.first() == doc.defaultFont().family() ? QString() : families.first();
            r.points = f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize() : 0;
            out.append(r);
        }
    }
    return out;
}

// Adds one run at the cursor. A text of exactly "\n" starts a new paragraph and its formatting is
// ignored; other texts are inserted with a format built from scratch, so nothing carries over from
// the run before.
void insert(QTextCursor &c, const TextRun &r)
{
    if (r.text == QLatin1String("\n")) {
        c.insertBlock();
        return;
    }
    QTextCharFormat f;
    if (r.bold)
        f.setFontWeight(QFont::Bold);
    f.setFontItalic(r.italic);
    f.setFontUnderline(r.underline);
    f.setFontStrikeOut(r.strike);
    // Colour, family and size are set only when the run names them, so that runs reads them back
    // as absent and not as a chosen value.
    if (!r.color.isEmpty())
        f.setForeground(QColor(r.color));
    if (!r.family.isEmpty())
        f.setFontFamilies({r.family});
    if (r.points > 0)
        f.setFontPointSize(r.points);
    c.insertText(r.text, f);
}

} // namespace

// What the editor writes comes back run by run through our reader, and the plain-text
// reader that titles and search use reads the same characters.
TEST(RtfDocument, RoundTripsRunsThroughOurReaders)
{
    struct Case {
        const char *name;
        QList<TextRun> runs;
    };
    // The size 10.5 needs RTF's half-point unit, where it is 21. The second non-ASCII run is a
    // thumbs-up with a skin tone, two code points outside the 16-bit range, so each needs a
    // surrogate pair. The line break is U+2028, which stays inside its paragraph, unlike a "\n"
    // run.
    const Case cases[] = {
        {"styles", {{"plain "}, {"bold", true}, {" "}, {"italic", false, true}, {" "}, {"under", false, false, true},
                    {" "}, {"struck", false, false, false, true}, {" all", true, true, true, true}}},
        {"colours", {{"red", false, false, false, false, "#ff0000"}, {" green", false, false, false, false, "#008000"},
                     {" red again", true, false, false, false, "#ff0000"}}},
        {"fonts and sizes", {{"serif ", false, false, false, false, {}, "DejaVu Serif"}, {"mono", false, false, false, false, {}, "DejaVu Sans Mono", 9},
                             {" big", false, false, false, false, {}, {}, 24}, {" half", false, false, false, false, {}, {}, 10.5}}},
        {"non-ASCII", {{QString::fromUtf8("caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 \xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a \xf0\x9f\x98\x80 \xe2\x80\x9cq\xe2\x80\x9d")},
                       {QString::fromUtf8("\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"), true}}},
        {"escapes", {{"braces {x} and \\ slash; semicolon\ttab"}}},
        {"paragraphs", {{"one"}, {"\n"}, {"two", true}, {"\n"}, {"\n"}, {"four"}}},
        {"line break", {{QStringLiteral("a\u2028b")}}},
    };
    for (const Case &c : cases) {
        QTextDocument doc;
        QTextCursor cursor(&doc);
        for (const TextRun &r : c.runs)
            insert(cursor, r);
        const QByteArray rtf = RtfDocument::write(doc);
        ASSERT_TRUE(rtf.startsWith("{\\rtf1")) << c.name;
        // The cast matters where char is signed: a byte such as 0xe9 would be negative there and
        // pass the comparison.
        for (char ch : rtf)
            ASSERT_LT(static_cast<unsigned char>(ch), 0x80) << c.name << ": RTF is written in ASCII";
        const auto back = RtfDocument::read(rtf);
        ASSERT_TRUE(back) << c.name;
        // The expected side is read from the source document, not from c.runs, so both sides go
        // through the same grouping into fragments.
        EXPECT_EQ(runs(*back), runs(doc)) << c.name;
        const auto plain = RtfText::toPlainText(rtf);
        ASSERT_TRUE(plain) << c.name;
        // toPlainText turns both paragraph breaks and U+2028 into "\n", so the plain reader must
        // do so as well.
        EXPECT_EQ(*plain, doc.toPlainText()) << c.name;
    }
}

// RTF as other programs write it.
TEST(RtfDocument, ReadsOtherWritersRtf)
{
    struct Case {
        const char *name;
        QByteArray rtf;
        QList<TextRun> runs;
    };
    const Case cases[] = {
        {"cocoa",
         R"({\rtf1\ansi\ansicpg1252\cocoartf2639
{\fonttbl\f0\fswiss\fcharset0 Helvetica;\f1\fnil\fcharset0 Menlo-Regular;}
{\colortbl;\red255\green255\blue255;\red220\green0\blue0;}
{\*\expandedcolortbl;;\csgenericrgb\c86\c0\c0;}
\paperw11900\paperh16840\margl1440\margr1440\vieww11520\viewh8400\viewkind0
\pard\tx566\pardirnatural\partightenfactor0

\f0\fs24 \cf0 Hello \b bold\b0  \cf2 red\cf0 \
\f1 code}
)",
         {{"Hello ", false, false, false, false, {}, "Helvetica", 12}, {"bold", true, false, false, false, {}, "Helvetica", 12},
          {" ", false, false, false, false, {}, "Helvetica", 12}, {"red", false, false, false, false, "#dc0000", "Helvetica", 12},
          {"\n"}, {"code", false, false, false, false, {}, "Menlo-Regular", 12}}},
        {"word code page and unicode",
         R"({\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\froman Times New Roman;}}\uc1 caf\'e9 \u8220?q\u8221? {\i it}\par end})",
         {{QString::fromUtf8("caf\xc3\xa9 \xe2\x80\x9cq\xe2\x80\x9d "), false, false, false, false, {}, "Times New Roman"},
          {"it", false, true, false, false, {}, "Times New Roman"}, {"\n"}, {"end", false, false, false, false, {}, "Times New Roman"}}},
        {"link keeps its text",
         R"({\rtf1 see {\field{\*\fldinst HYPERLINK "https://example.com"}{\fldrslt {\ul site}}} now})",
         {{"see "}, {"site", false, false, true}, {" now"}}},
        {"plain resets", R"({\rtf1 \b\i x\plain y\ul0 z})", {{"x", true, true}, {"yz"}}},
        {"skipped destinations", R"({\rtf1 {\*\generator W;}{\info{\title T}}{\pict\pngblip 89504e47}a\tab b})",
         {{"a\tb"}}},
    };
    for (const Case &c : cases) {
        const auto doc = RtfDocument::read(c.rtf);
        ASSERT_TRUE(doc) << c.name;
        EXPECT_EQ(runs(*doc), c.runs) << c.name;
    }
    // Bytes that do not open as RTF give no document, so a caller can tell them from an RTF
    // document without text.
    EXPECT_FALSE(RtfDocument::read("plain text"));
    EXPECT_FALSE(RtfDocument::read(QByteArray()));
}

// Input from other programs never crashes or hangs the reader; it reads what it can.
TEST(RtfDocument, SurvivesMalformedInput)
{
    // The entries at index 12 and 13 are read again below, so new inputs belong after them. The
    // 200,000 open braces would exhaust the stack of a reader that calls itself for each group.
    QList<QByteArray> inputs = {
        "{\\rtf1", "{\\rtf1 \\", "{\\rtf1 \\'", "{\\rtf1 \\'4", "{\\rtf1 \\u", "{\\rtf1 \\u-}", "{\\rtf1 \\bin99999999 x}",
        "{\\rtf1 {\\fonttbl{\\f99999999999 X;}}\\f99999999999 a}", "{\\rtf1 {\\colortbl;\\red999;}\\cf-5 a\\cf99999 b}",
        "{\\rtf1 \\fs-4 a\\fs999999999 b}", "{\\rtf1 {\\fonttbl{\\f0 unterminated", "{\\rtf1 }}}}}} after",
        QByteArray("{\\rtf1 ") + QByteArray(200000, '{') + "deep" + QByteArray(200000, '}'),
        QByteArray("{\\rtf1 {\\fonttbl{\\f0 ") + QByteArray(100000, 'n') + ";}} x}",
        QByteArray("{\\rtf1 {\\colortbl") + QByteArray(50000, ';') + "} x}",
    };
    const char alphabet[] = "{}\\'*u0123456789abcdefpar -?;\nbiulfsc\xe9";
    // Subtracting one leaves out the terminating zero of the literal. The seed is fixed, so a
    // failing document comes up again on the next run.
    inputs << qvtest::randomRtf(2024, QByteArrayView(alphabet, sizeof(alphabet) - 1));
    for (const QByteArray &in : inputs)
        EXPECT_TRUE(RtfDocument::read(in) != nullptr);
    EXPECT_EQ(RtfDocument::read(inputs[12])->toPlainText(), QStringLiteral("deep"));
    // The space after the font table is body text: it follows a closing brace, not a control word
    // that would swallow it.
    EXPECT_EQ(RtfDocument::read(inputs[13])->toPlainText(), QStringLiteral(" x"));
}
