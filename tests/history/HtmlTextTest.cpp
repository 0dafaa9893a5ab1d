/*
 * Turns HTML bytes into plain text and compares the result with what a browser would show. Small
 * documents are matched exactly; large or malformed ones are judged by how their text starts, its
 * length and a flag telling whether the reading reached the end. Both tables go through the same
 * call, where -1 lifts the limit on characters or on input bytes. Bytes that can't be decoded give
 * no result, which differs from an empty text.
 */
#include "history/HtmlText.h"

#include <gtest/gtest.h>

using qv::HtmlText;

TEST(HtmlText, ShowsTheTextAsABrowserLaysItOut)
{
    struct Case {
        const char *name;
        QByteArray html;
        QString text;
    };
    const Case cases[] = {
        {"paragraphs", "<p>Hello <b>web</b></p><p>two</p>", QStringLiteral("Hello web\ntwo")},
        {"blanks collapse", "<div>  a \n\t b  </div>  <div>c</div>", QStringLiteral("a b\nc")},
        {"line breaks", "a<br>b<br><br>c", QStringLiteral("a\nb\n\nc")},
        {"preformatted", "<pre>x  y\n  z</pre>after", QStringLiteral("x  y\n  z\nafter")},
        {"table", "<table><tr><td>a</td><td>b</td></tr><tr><th>c</th><td>d</td></tr></table>",
         QStringLiteral("a\tb\nc\td")},
        {"list", "<ul><li>one</li><li>two</li></ul>", QStringLiteral("one\ntwo")},
        {"hidden parts", "<html><head><title>T</title><style>p{}</style></head><body><script>x()</script>shown</body></html>",
         QStringLiteral("shown")},
        {"references", "a &amp; b &lt;c&gt; &#x4e2d;&#25991; &eacute; &unknown;", QStringLiteral("a & b <c> 中文 é &unknown;")},
        {"non-breaking space kept", "a&nbsp;&nbsp;b", QStringLiteral("a\u00A0\u00A0b")},
        {"declared charset ignored", "<meta charset=\"iso-8859-1\"><p>\xc3\xa9t\xc3\xa9</p>", QStringLiteral("été")},
        {"no markup", "just text", QStringLiteral("just text")},
        {"empty", "", QString()},
    };
    for (const Case &c : cases) {
        // Starts false, so the check below passes only if the call itself sets the flag.
        bool complete = false;
        const auto text = HtmlText::toPlainText(c.html, -1, -1, &complete);
        ASSERT_TRUE(text) << c.name;
        EXPECT_EQ(*text, c.text) << c.name;
        EXPECT_TRUE(complete) << c.name;
    }
    EXPECT_FALSE(HtmlText::toPlainText(QByteArray("<b>\xff\xfe</b>"))) << "not UTF-8";
}

// Documents from other programs: whatever their shape, they are read in one pass and the
// limits end the reading early.
TEST(HtmlText, HostileDocumentsAreReadInOnePassAndWithinTheLimits)
{
    // 20,000 times 11 bytes plus the 9 of the text make 220,009, below the limit of 262,144 used
    // later. The limited row therefore still reaches the text and counts as complete.
    QByteArray deep;
    for (int i = 0; i < 20000; ++i)
        deep += "<div><span>";
    deep += "deep text";
    QByteArray flat;
    while (flat.size() < 1024 * 1024)
        flat += "<p>Hello <b>world</b></p>\n";
    const QByteArray openComment = "<p>before</p><!--" + QByteArray(512 * 1024, 'x');
    const QByteArray openTag = "<p>before</p><div title='" + QByteArray(512 * 1024, 'x');
    // The 307,200 blanks fill the whole input limit of 262,144 bytes, so the paragraph is never
    // reached: the text is empty but present, and not complete.
    QByteArray late = QByteArray(300 * 1024, ' ') + "<p>late</p>";

    struct Case {
        const char *name;
        // A reference to one of the arrays above, which must outlive the table.
        const QByteArray &html;
        qsizetype maxChars, maxInputBytes;
        QString starts;
        bool complete;
    };
    const Case cases[] = {
        {"20,000 levels deep", deep, -1, -1, QStringLiteral("deep text"), true},
        {"deep, with limits", deep, 4096, 256 * 1024, QStringLiteral("deep text"), true},
        {"flat, whole", flat, -1, -1, QStringLiteral("Hello world\nHello world\n"), true},
        {"flat, first characters", flat, 100, -1, QStringLiteral("Hello world\nHello world\n"), false},
        {"comment never closed", openComment, 4096, 256 * 1024, QStringLiteral("before"), false},
        {"tag never closed", openTag, -1, -1, QStringLiteral("before"), true},
        {"text after the input limit", late, 4096, 256 * 1024, QString(), false},
    };
    for (const Case &c : cases) {
        // Starts as the opposite of the expected value, so a call that leaves the flag alone fails
        // in either direction.
        bool complete = !c.complete;
        const auto text = HtmlText::toPlainText(c.html, c.maxChars, c.maxInputBytes, &complete);
        ASSERT_TRUE(text) << c.name;
        EXPECT_TRUE(text->startsWith(c.starts)) << c.name << ": " << text->left(40).toStdString();
        EXPECT_EQ(complete, c.complete) << c.name;
        if (c.maxChars >= 0) {
            EXPECT_LE(text->size(), c.maxChars) << c.name;
        }
    }
    const auto all = HtmlText::toPlainText(flat);
    // No paragraph is lost or doubled: at 26 bytes each, 40,330 of them are needed to pass 1 MiB.
    EXPECT_EQ(all->count(QStringLiteral("Hello world")), flat.count("<p>"));
}
