/*
 * Checks the text side of the preview, from plain counting up to the widget. Tables of samples go
 * through counting, row wrapping and language guessing, and source colouring is then tested on a
 * single line and on a document whose comment spans lines. The last test drives the scrolling view
 * with 100000 lines, waiting for isReady() after each change of text or width because rows are
 * indexed in the background.
 */
#include "preview/CodeLinesView.h"
#include "preview/CodeSyntaxHighlighter.h"
#include "preview/LanguageGuess.h"
#include "preview/SourceHighlight.h"
#include "preview/TextFacts.h"
#include "preview/WrappedRows.h"

#include "PreviewSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace qv;
using namespace qvtest;

TEST(TextFacts, CountsLineFeedsAndGraphemes)
{
    struct Case {
        QString text;
        qsizetype lines;
        qsizetype characters;
    };
    // Lines are line feeds plus one, so empty text still has one line. Characters are grapheme
    // clusters: in the last sample e with its accent, the space, and the thumb with its skin tone
    // make 3, although the string holds 7 UTF-16 units.
    const Case cases[] = {
        {QString(), 1, 0},
        {QStringLiteral("a"), 1, 1},
        {QStringLiteral("a\n"), 2, 2},
        {QStringLiteral("a\nb\n"), 3, 4},
        {QStringLiteral("a\r\nb"), 2, 3},                           // CR LF: one break, one character
        {QStringLiteral("a\rb\u2028c"), 1, 5},                       // only line feeds count as lines
        {QString::fromUtf8("e\xcc\x81 \xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"), 1, 3}, // combining mark, skin tone
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TextFacts::lineCount(c.text), c.lines) << c.text.toStdString();
        EXPECT_EQ(TextFacts::characterCount(c.text), c.characters) << c.text.toStdString();
    }
}

TEST(WrappedRows, BreaksAtEveryNewlineCharacterAndWrapsByColumns)
{
    struct Case {
        const char *name;
        QString text;
        int columns;
        QStringList rows;
    };
    // The limit counts display columns, not characters. At 4 columns, "ab" plus a tab reaches the
    // stop at column 4 and fills the row, so "cd" moves down. At 2 columns, "a" and a two-column
    // emoji would need 3, so the whole surrogate pair moves, while a combining mark adds no width
    // and stays. CR and LF break separately here, unlike in TextFacts.
    const Case cases[] = {
        {"empty", QString(), 10, {QString()}},
        {"trailing line feed", QStringLiteral("a\n"), 10, {"a", ""}},
        {"CR LF leaves an empty row", QStringLiteral("a\r\nb"), 10, {"a", "", "b"}},
        {"whole newline set", QStringLiteral("1\u000b2\u000c3\u00854\u20285\u20296"), 10, {"1", "2", "3", "4", "5", "6"}},
        {"wrap", QStringLiteral("abcdefghij"), 4, {"abcd", "efgh", "ij"}},
        {"tab to the next stop", QStringLiteral("ab\tcd"), 4, {"ab\t", "cd"}},
        {"wide characters take two", QString::fromUtf8("\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97"), 4,
         {QString::fromUtf8("\xe4\xb8\xad\xe6\x96\x87"), QString::fromUtf8("\xe5\xad\x97")}},
        {"surrogate pair kept whole", QString::fromUtf8("a\xf0\x9f\x98\x80"), 2, {"a", QString::fromUtf8("\xf0\x9f\x98\x80")}},
        {"combining mark stays", QString::fromUtf8("ae\xcc\x81"), 2, {QString::fromUtf8("ae\xcc\x81")}},
    };
    for (const Case &c : cases) {
        const WrappedRows rows = WrappedRows::build(c.text, c.columns);
        QStringList got;
        // Rows are offsets into the caller's text, which must be kept to read them. Their lengths
        // leave out the newline character.
        for (qsizetype r = 0; r < rows.count(); ++r)
            got << c.text.mid(rows.start(r), rows.length(r));
        EXPECT_EQ(got, c.rows) << c.name;
    }
    const WrappedRows rows = WrappedRows::build(QStringLiteral("ab\ncdef\n"), 2);
    // The rows start at offsets 0, 3, 5 and 8. Offset 6 is the "f" of "ef" in row 2, and 8, the
    // end of the text, is accepted and belongs to the empty last row.
    EXPECT_EQ(rows.rowAt(0), 0);
    EXPECT_EQ(rows.rowAt(3), 1);
    EXPECT_EQ(rows.rowAt(6), 2);
    EXPECT_EQ(rows.rowAt(8), 3);
}

TEST(LanguageGuess, NamesTheLanguageOfCodeAndNothingForProse)
{
    struct Case {
        const char *text;
        const char *language;
    };
    // A shebang decides even for a one-line script. The prose samples contain "import", a
    // semicolon, digits and parentheses, so one code-like token must not be enough to name a
    // language.
    const Case cases[] = {
        {"#include <vector>\nint main() {\n  std::vector<int> v;\n  return 0;\n}\n", "cpp.lang"},
        {"#!/usr/bin/env python3\nprint('hi')\n", "python.lang"},
        {"#!/bin/bash\necho hi\n", "sh.lang"},
        {"import os\nfrom pathlib import Path\n\ndef main(args):\n    return self.x\n", "python.lang"},
        {"const x = require('fs');\nfunction f(a) {\n  console.log(a === 1);\n}\n", "javascript.lang"},
        {"public class Main {\n  @Override\n  public static void main(String[] a) { System.out.println(1); }\n}\n", "java.lang"},
        {"SELECT id, name\nFROM users\nWHERE id = 1;\n", "sql.lang"},
        {"{\"name\": \"x\", \"list\": [1, 2, 3]}", "json.lang"},
        {"<?xml version=\"1.0\"?>\n<a><b/></a>", "xml.lang"},
        {"<!DOCTYPE html>\n<html><body>x</body></html>", "html.lang"},
        {"diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n", "diff.lang"},
        {"package main\n\nimport \"fmt\"\n\nfunc main() {\n\tfmt.Println(\"hi\")\n}\n", "go.lang"},
        {"fn main() {\n    let mut v = vec![1];\n    println!(\"{:?}\", v);\n}\n", "rust.lang"},
        {"body {\n  color: #333;\n  margin: 0 4px;\n}\n", "css.lang"},
        {"Dear Ann,\nthe meeting moved to Friday; please import the slides before then.\nThanks!", ""},
        {"Call me at 555-1234 if anything comes up (after 5pm).", ""},
        {"   ", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LanguageGuess::languageFile(QString::fromUtf8(c.text)), QString::fromLatin1(c.language)) << c.text;
}

TEST(SourceHighlight, ColoursElementsOfKnownLanguagesOnly)
{
    auto &sh = SourceHighlight::shared();
    const QString line = QStringLiteral("int x = 42; // note \u00e9");
    const auto ranges = sh.highlightLine(QStringLiteral("cpp.lang"), line);
    ASSERT_FALSE(ranges.isEmpty());
    // Returns the first range covering the position, its end excluded, or a default format where
    // nothing is coloured.
    auto formatAt = [&ranges](int pos) {
        for (const auto &r : ranges)
            if (pos >= r.start && pos < r.start + r.length)
                return r.format;
        return QTextCharFormat();
    };
    EXPECT_EQ(formatAt(0).foreground(), sh.elementFormat(QStringLiteral("type")).foreground());       // int
    EXPECT_EQ(formatAt(8).foreground(), sh.elementFormat(QStringLiteral("number")).foreground());     // 42
    EXPECT_EQ(formatAt(line.size() - 1).fontItalic(), sh.elementFormat(QStringLiteral("comment")).fontItalic());
    for (const auto &r : ranges)
        EXPECT_LE(r.start + r.length, line.size()) << "positions are UTF-16, not bytes";

    EXPECT_TRUE(sh.highlightLine(QString(), line).isEmpty());
    EXPECT_TRUE(sh.highlightLine(QStringLiteral("no-such.lang"), line).isEmpty());
    // A language is a bare file name, so names with directory parts are refused, whether relative
    // or absolute.
    EXPECT_FALSE(sh.hasLanguage(QStringLiteral("../../etc/passwd.lang")));
    EXPECT_FALSE(sh.hasLanguage(QStringLiteral("/usr/share/source-highlight/cpp.lang")));
}

// A comment opened on one line colours the next one; the collapsed preview relies on it.
TEST(SourceHighlight, DocumentHighlighterCarriesStateAcrossLines)
{
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("int a; /* start\nstill comment\nend */ int b;"));
    CodeSyntaxHighlighter highlighter(&doc, QStringLiteral("cpp.lang"));
    highlighter.rehighlight(); // otherwise on the next event-loop turn
    const QTextCharFormat comment = SourceHighlight::shared().elementFormat(QStringLiteral("comment"));
    // A syntax highlighter puts its colours in each block's layout and leaves the document's own
    // character formats alone, so they are read from there.
    auto formatsOf = [&doc](int block) { return doc.findBlockByNumber(block).layout()->formats(); };
    ASSERT_FALSE(formatsOf(1).isEmpty());
    EXPECT_EQ(formatsOf(1).first().format.foreground(), comment.foreground());
    EXPECT_EQ(formatsOf(1).first().length, QStringLiteral("still comment").size());
    // After the comment closes, "int" is a type again.
    bool typeAfter = false;
    for (const auto &r : formatsOf(2))
        typeAfter |= r.start == 7 && r.format.foreground() == SourceHighlight::shared().elementFormat(QStringLiteral("type")).foreground();
    EXPECT_TRUE(typeAfter);

    // Changing the language must recolour at once, since no event loop runs before the check.
    highlighter.setLanguageFile(QString());
    EXPECT_TRUE(formatsOf(1).isEmpty());
}

// The expanded view indexes a long text on a worker, shows only the rows in view, and
// copies the rows selected as they are stored.
TEST(CodeLinesView, ShowsRowsOfALongTextAndCopiesSelectedRows)
{
    QString text;
    for (int i = 0; i < 100000; ++i)
        text += QStringLiteral("line %1\r\n").arg(i);
    CodeLinesView view;
    view.resize(400, 300);
    view.show();
    view.setText(text, QString());
    ASSERT_TRUE(waitUntil([&] { return view.isReady(); }));
    EXPECT_EQ(view.rowCount(), 200001); // CR and LF each break a row
    EXPECT_EQ(view.rowText(0), QStringLiteral("line 0"));
    EXPECT_EQ(view.rowText(1), QString());
    EXPECT_EQ(view.rowText(199998), QStringLiteral("line 99999"));

    view.scrollToRow(150000);
    // Grabbing paints the viewport synchronously, so the cache can be checked straight after the
    // scroll.
    const QImage shown = view.viewport()->grab().toImage();
    EXPECT_LE(view.cachedRowCount(), 64) << "only rows in view are highlighted";

    view.setRowTransform([](const QString &row) { return row.toUpper(); });
    EXPECT_EQ(view.rowText(0), QStringLiteral("LINE 0"));

    view.scrollToRow(0);
    QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    QApplication::sendEvent(&view, &selectAll);
    // The selection is the stored text, in lower case and with its CR LF pairs, although the
    // transform still changes what rowText() returns.
    EXPECT_EQ(view.selectedText(), text);
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QApplication::sendEvent(&view, &copy);
    EXPECT_EQ(QApplication::clipboard()->text().size(), text.size());

    // A narrower view wraps again and keeps the row it showed.
    view.setText(QStringLiteral("0123456789abcdefghij\nsecond"), QString());
    ASSERT_TRUE(waitUntil([&] { return view.isReady(); }));
    const qsizetype wide = view.rowCount();
    view.resize(120, 300);
    // isReady() alone could still be true for the old width, so the wait also needs the row count
    // to change.
    ASSERT_TRUE(waitUntil([&] { return view.isReady() && view.rowCount() != wide; }));
    EXPECT_GT(view.rowCount(), wide);
    EXPECT_TRUE(view.rowText(0).size() < 20);
}
