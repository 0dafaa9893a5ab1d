/*
 * Tests RtfText::toPlainText, which returns the body text of an RTF document, or no value when the
 * bytes do not open as RTF. Tables of literal inputs cover escapes, code pages and skipped groups;
 * damaged and random inputs must still yield a value, though it may be empty.
 */
#include "RtfInputs.h"

#include "history/RtfText.h"

#include <QList>

#include <gtest/gtest.h>

using namespace qv;

TEST(RtfText, ReadsBodyText)
{
    struct Case { const char *rtf; const char *text; };
    const Case cases[] = {
        {R"({\rtf1\ansi Hello World})", "Hello World"},
        {R"({\rtf1\ansi{\fonttbl\f0\fswiss Helvetica;}{\colortbl;\red255\green0\blue0;}\f0 one\par two})", "one\ntwo"},
        {R"({\rtf1 caf\'e9 \'93q\'94})", "caf\xc3\xa9 \xe2\x80\x9cq\xe2\x80\x9d"},
        {R"({\rtf1\uc1 snow\u9731?man})", "snow\xe2\x98\x83man"},
        {R"({\rtf1 a{\*\generator Writer 1.0;}b\tab c})", "ab\tc"},
        {R"({\rtf1 braces \{x\} and \\ slash})", "braces {x} and \\ slash"},
        {R"({\rtf1 emoji \u-10179?\u-8704?!})", "emoji \xf0\x9f\x98\x80!"},
        {R"({\rtf1 {\pict\pngblip 89504e47}pic})", "pic"},
        {"  \n{\\rtf1 lead}", "lead"},
        {R"({\rtf1\ansi\ansicpg936 \'d6\'d0\'ce\'c4})", "\xe4\xb8\xad\xe6\x96\x87"},
        {R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8})", "\xd0\x9f\xd1\x80\xd0\xb8"},
    };
    for (const Case &c : cases) {
        const auto text = RtfText::toPlainText(QByteArray(c.rtf));
        ASSERT_TRUE(text) << c.rtf;
        EXPECT_EQ(*text, QString::fromUtf8(c.text)) << c.rtf;
    }
}

TEST(RtfText, NotRtfGivesNothing)
{
    EXPECT_FALSE(RtfText::toPlainText(QByteArray("plain text")));
    EXPECT_FALSE(RtfText::toPlainText(QByteArray()));
    // Cut before the signature is complete; the bare "{\rtf1" in the next test is already enough
    // to count as RTF.
    EXPECT_FALSE(RtfText::toPlainText(QByteArray("{\\rt")));
}

// Malformed input from other programs never crashes the reader and never hangs it.
TEST(RtfText, SurvivesMalformedInput)
{
    // Index 14, the deeply nested document, is read again below, so its place in the list matters.
    QList<QByteArray> inputs = {
        "{\\rtf1", "{\\rtf1 \\", "{\\rtf1 \\'", "{\\rtf1 \\'4", "{\\rtf1 \\'zz}", "{\\rtf1 \\u", "{\\rtf1 \\u-}",
        "{\\rtf1 \\u99999999999999999999?}", "{\\rtf1 \\bin99999999 x}", "{\\rtf1 \\bin-5 x}", "{\\rtf1 }}}}}} after",
        "{\\rtf1 \\uc999999 \\u65 abc}", "{\\rtf1\\ansicpg99999 \\'41}", "{\\rtf1 \\u-1?\\u56320?}",
        QByteArray("{\\rtf1 ") + QByteArray(200000, '{') + "deep" + QByteArray(200000, '}'),
        QByteArray("{\\rtf1 \\") + QByteArray(100000, 'a') + " x}",
        QByteArray("{\\rtf1 \\a") + QByteArray(100000, '9') + " x}",
    };
    // The zero byte written at the end belongs to the alphabet: sizeof minus one drops only the
    // terminator after it.
    const char alphabet[] = "{}\\'*u0123456789abcdefpar -?\n\xe9\x00";
    inputs << qvtest::randomRtf(12345, QByteArrayView(alphabet, sizeof(alphabet) - 1));
    for (const QByteArray &in : inputs)
        EXPECT_TRUE(RtfText::toPlainText(in).has_value());
    EXPECT_EQ(*RtfText::toPlainText(inputs[14]), QStringLiteral("deep"));
}
