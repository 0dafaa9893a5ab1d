/*
 * Checks the text, digest and file helpers, mostly with tables of input and expected output. Many
 * cases pin down where characters, UTF-16 units and bytes differ: letters that grow when
 * upper-cased, emoji made of several code points, and UTF-8 sequences cut in the middle. Some
 * tests also catch stdout, because the helpers must not print the user's text or file paths. A
 * failing row names its input, so new cases can simply be added to the tables.
 */
#include "foundation/CoreUtils.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "testmain/TestSupport.h"

#include <gtest/gtest.h>

using namespace qv;
namespace cu = qv::CoreUtils;

namespace {
// The tables hold UTF-8 C strings; this turns them into the QString that the helpers take.
QString u(const char *s)
{
    return QString::fromUtf8(s);
}
} // namespace

TEST(CoreUtilsDigest, MatchesReferenceVectorsForEveryAlgorithm)
{
    struct Case {
        CryptoAlgorithm alg;
        const char *empty;
        const char *abc;
        const char *chinese; // UTF-8 bytes of 中文
    };
    const Case cases[] = {
        {CryptoAlgorithm::MD5, "d41d8cd98f00b204e9800998ecf8427e", "900150983cd24fb0d6963f7d28e17f72",
         "a7bac2239fcdcb3a067903d8077c4a07"},
        {CryptoAlgorithm::SHA1, "da39a3ee5e6b4b0d3255bfef95601890afd80709", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "7be2d2d20c106eee0836c9bc2b939890a78e8fb3"},
        {CryptoAlgorithm::SHA224, "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f",
         "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7",
         "dfbab71afdf54388af4d55f8bd3de8c9b15e0eb916bf9125f4a959d4"},
        {CryptoAlgorithm::SHA256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
         "72726d8818f693066ceb69afa364218b692e62ea92b385782363780f47529c21"},
        {CryptoAlgorithm::SHA384,
         "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7",
         "93422ceb8291a69b22f02dc1114c39a287493ad525dcebc77e4019a44eaee2633a85d0f29cd298ee6799048c33a4be0c"},
        {CryptoAlgorithm::SHA512,
         "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a8"
         "1a538327af927da3e",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce"
         "80e2a9ac94fa54ca49f",
         "8b88efc2ebbcbdad5ac2d65af05bec57bda25e71fd5fb25bbd892057a2755fbd05d8d8491cb2946febd5b0f124ffdfbaecf7e349463"
         "53c4f1b5ab29545895468"},
    };
    for (const Case &c : cases) {
        // A null QString and a null QByteArray must both hash like empty input instead of giving
        // an empty result.
        EXPECT_EQ(cu::hash(QString(), c.alg), QLatin1String(c.empty));
        EXPECT_EQ(cu::hash(QByteArray(), c.alg), QLatin1String(c.empty));
        EXPECT_EQ(cu::hash(QStringLiteral("abc"), c.alg), QLatin1String(c.abc));
        EXPECT_EQ(cu::hash(QByteArray("abc"), c.alg), QLatin1String(c.abc));
        EXPECT_EQ(cu::hash(u("中文"), c.alg), QLatin1String(c.chinese));
        // The digest is written in hex, two digits a byte: SHA-256 has 32 bytes and so 64 digits.
        EXPECT_EQ(cu::hash(QStringLiteral("abc"), c.alg).size(), digestLength(c.alg) * 2);
    }
    EXPECT_EQ(cu::md5(QStringLiteral("abc")), QLatin1String("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(cu::sha512(QByteArray()), cu::hash(QByteArray(), CryptoAlgorithm::SHA512));
}

TEST(CoreUtilsLatinized, ChineseBecomesPinyinWithoutMarksOrBlanks)
{
    EXPECT_EQ(cu::latinized(u("中文")), QStringLiteral("zhongwen"));
    EXPECT_EQ(cu::latinized(u("你好 世界")), QStringLiteral("nihaoshijie"));
    EXPECT_EQ(cu::latinized(QStringLiteral("Hello World")), QStringLiteral("HelloWorld"));
    EXPECT_EQ(cu::latinized(u("Café crème")), QStringLiteral("Cafecreme"));
    EXPECT_EQ(cu::latinized(u("a\tb")), u("a\tb")); // only blanks go
    // The transliteration puts a blank between syllables; latinized() gives the same text without
    // it, zhongwen.
    EXPECT_EQ(cu::latinizedKeepingBlanks(u("中文")), QStringLiteral("zhong wen"));
    EXPECT_EQ(cu::latinized(u("Москва")), QStringLiteral("Moskva"));
}

TEST(CoreUtilsExactWord, MatchesWholeWordsLiterally)
{
    struct Case {
        const char *text;
        const char *word;
        bool expected;
    };
    // Symbols are the hard part. In "c++ daily" both the last plus and the blank are non-word
    // characters, so a plain regex word boundary would not match there. As a pattern, "c+" would
    // match "cccc", so the word has to be taken literally.
    const Case cases[] = {
        {"the cat sat", "cat", true},
        {"concatenate", "cat", false},
        {"Cat", "cat", false},                 // case-sensitive
        {"i write c++ daily", "c++", true},    // symbols at the word's end
        {"i write c++x daily", "c++", false},
        {"cccc", "c+", false},                 // never a pattern
        {"a (b c", "(b", true},                // unbalanced bracket is just a character
        {"price is $5.00 now", "$5.00", true},
        {"price is $5X00 now", "$5.00", false},
        {"", "cat", false},
        {"a  b", "", true},                    // an empty word: any word boundary
        {"  ", "", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cu::containsExactWord(u(c.text), u(c.word)), c.expected) << c.text << " / " << c.word;
}

TEST(CoreUtilsCase, SentenceCase)
{
    // The rest of the text is lower-cased, and a comma starts a new capital just as a full stop
    // does. Apostrophes and quotation marks do not: IT'S becomes It's, and "yes" stays as it is.
    const std::pair<const char *, const char *> cases[] = {
        {"HELLO, WORLD. IT'S ME", "Hello, World. It's me"},
        {"he said \"yes\" then left", "He said \"yes\" then left"},
        {"one.\n\ntwo!  three", "One.\n\nTwo!  Three"},
        // upper-casing ß lengthens it; later letters still land where they belong
        {"ßa. ßb. cc", "SSa. SSb. Cc"},
        {"", ""},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(cu::capitalizedAfterPunctuation(u(in)), u(out)) << in;
    // Unlike the function above, this one leaves the other letters alone: the first ß stays small
    // and cC becomes CC.
    EXPECT_EQ(cu::capitalizedAfterSentenceEnds(u("ßa. ßb. cC")), u("ßa. SSb. CC"));
    // The starts are capitalized and joined with nothing between them; a line break after the
    // question mark does not matter.
    EXPECT_EQ(cu::sentenceStarts(u("one. two! three?\nfour")), u("OneTwoThreeFour"));
}

TEST(CoreUtilsCase, TitleCaseKeepsCharactersAndCasesWords)
{
    // Small words such as "of" and "the" stay lower-case except at the start or after a colon, and
    // capitals in the input do not protect them: OF becomes of. "Is" is not one of the small
    // words.
    const std::pair<const char *, const char *> cases[] = {
        {"the lord of the rings", "The Lord of the Rings"},
        {"A TALE OF TWO CITIES", "A Tale of Two Cities"},
        {"war and peace: the story", "War and Peace: The Story"},
        {"don't stop me now", "Don't Stop Me Now"},
        {"straße in köln", "Straße in Köln"},
        {"42 is the answer", "42 Is the Answer"},
        {"  spaced   out  ", "  Spaced   Out  "},
    };
    for (const auto &[in, out] : cases) {
        const QString result = cu::lexicallyCapitalized(u(in));
        EXPECT_EQ(result, u(out)) << in;
        // Comparing without case shows that no character was added, lost or replaced: ß must not
        // turn into SS, and runs of blanks keep their length.
        EXPECT_EQ(result.toLower(), u(in).toLower()) << "characters must stay: " << in;
    }
}

TEST(CoreUtilsWhitespace, CollapseAndStrip)
{
    // Runs of blanks and tabs shrink to one blank, lines are trimmed and empty ones dropped, and
    // CRLF becomes a plain line feed.
    const std::pair<const char *, const char *> collapse[] = {
        {"a  \tb", "a b"},
        {"  first line  \n \t \n\nsecond\t\tline \n", "first line\nsecond line"},
        {"one\r\n\r\ntwo", "one\ntwo"},
        {"", ""},
    };
    for (const auto &[in, out] : collapse)
        EXPECT_EQ(cu::collapsingWhitespace(u(in)), u(out)) << in;
    // The no-break space counts as whitespace here too, not just the ASCII blanks.
    EXPECT_EQ(cu::removingAllWhitespace(u("a b\tc\nd\r\ne\u00a0f")), u("abcdef"));
}

TEST(CoreUtilsTruncation, CountsCharactersNotCodeUnits)
{
    const QString text = QStringLiteral("hello");
    EXPECT_EQ(cu::truncated(text, 5), text);
    EXPECT_EQ(cu::truncated(text, 9), text);
    // The dots are not part of the limit: four characters are kept and the result is seven long.
    // Text that fits gets no dots, and a negative limit acts like 0.
    EXPECT_EQ(cu::truncated(text, 4), QStringLiteral("hell..."));
    EXPECT_EQ(cu::truncated(text, 0), QStringLiteral("..."));
    EXPECT_EQ(cu::truncated(text, -3), QStringLiteral("..."));
    // Three emoji of two UTF-16 units each and two joiners make 8 units but one character. With
    // the x the text has two characters, so a limit of 2 keeps it whole and a limit of 1 cuts
    // after the family, not inside it.
    const QString family = u("👨‍👩‍👧x"); // one character of several code points, then x
    EXPECT_EQ(cu::truncated(family, 2), family);
    EXPECT_EQ(cu::truncated(family, 1), u("👨‍👩‍👧..."));
    EXPECT_EQ(cu::shortPrefix(QStringLiteral("abcdef")), QStringLiteral("abcdef"));
    // Six characters are kept, and unlike truncated() no dots are added.
    EXPECT_EQ(cu::shortPrefix(QStringLiteral("abcdefg")), QStringLiteral("abcdef"));
}

// Some literals are split, as in "a\x80" "b", because a hex escape runs on over every hex digit
// and would swallow the b.
TEST(CoreUtilsUtf8, DecodesValidTextAndRefusesBrokenBytes)
{
    EXPECT_EQ(cu::decodeUtf8(QByteArray("plain")), QStringLiteral("plain"));
    EXPECT_EQ(cu::decodeUtf8(QByteArray("caf\xc3\xa9 \xf0\x9f\x93\x8b")), u("café 📋"));
    // The fallback x tells success from failure: empty input has to decode to an empty text, not
    // to no value.
    EXPECT_EQ(cu::decodeUtf8(QByteArray()).value_or(QStringLiteral("x")), QString());
    // A stray continuation byte, a cut-off sequence, an overlong form, a lone surrogate.
    for (const char *bad : {"a\x80" "b", "end\xe2\x82", "\xc0\xaf", "\xed\xa0\x80"})
        EXPECT_FALSE(cu::decodeUtf8(QByteArray(bad)).has_value()) << QByteArray(bad).toHex().constData();
}

TEST(CoreUtilsUtf8, LongTextsAreReadInPiecesCutOnCharacterBoundaries)
{
    // "中" is three bytes: a cut inside it steps back to its first byte.
    const QByteArray cjk("ab\xe4\xb8\xad" "cd");
    struct Cut {
        qsizetype max, length;
    };
    // The text has 7 bytes, with the three-byte character at positions 2 to 4. Limits 3 and 4 fall
    // inside it and step back to 2, while 5 includes it whole. A limit of -1 means no limit, and
    // 99 is cut to the length.
    for (const Cut c : {Cut{-1, 7}, Cut{0, 0}, Cut{2, 2}, Cut{3, 2}, Cut{4, 2}, Cut{5, 5}, Cut{99, 7}})
        EXPECT_EQ(cu::utf8PrefixLength(cjk, c.max), c.length) << c.max;
    EXPECT_EQ(cu::decodeUtf8Prefix(cjk, 4), QStringLiteral("ab"));
    EXPECT_EQ(cu::decodeUtf8Prefix(cjk + "\xff", 5), u("ab中")); // what lies past the prefix is not read
    // The broken byte lies within the prefix this time, so the whole call fails.
    EXPECT_FALSE(cu::decodeUtf8Prefix("\xff" + cjk, 5));

    // Validation in 64 KiB pieces: a sequence across a piece boundary is still one character.
    for (qsizetype pad : {65534, 65535, 65536}) {
        // A piece is 65536 bytes. With 65534 the character has two bytes before the boundary and
        // one after, with 65535 one and two, and with 65536 it starts exactly on the boundary.
        const QByteArray text = QByteArray(pad, 'x') + "\xe4\xb8\xad" + QByteArray(10, 'y');
        EXPECT_TRUE(cu::isValidUtf8(text)) << pad;
        // A sequence that is still open at the end of the text is an error; it may only be carried
        // over while more bytes follow.
        EXPECT_FALSE(cu::isValidUtf8(text + "\xe4\xb8")) << pad;
        // A stray continuation byte at the start of a piece must not pass as the rest of a
        // character from the piece before.
        EXPECT_FALSE(cu::isValidUtf8(QByteArray(pad, 'x') + "\x80" + QByteArray(10, 'y'))) << pad;
    }
    EXPECT_TRUE(cu::isValidUtf8(QByteArray()));
}

TEST(CoreUtilsUtf8, BlanksAreSkippedWithoutDecoding)
{
    struct Case {
        QByteArray bytes;
        // The index of the first byte that is not part of a blank; it equals the size when there
        // is nothing else. The three wide blanks take 3 + 2 + 3 bytes, so the x after them is at
        // 8.
        qsizetype firstText;
    };
    const Case cases[] = {
        {"", 0},
        {" \t\r\n\v\f", 6},
        {"  x  ", 2},
        {"\xe3\x80\x80\xc2\xa0\xe2\x80\xa8x", 8}, // ideographic space, no-break space, line separator
        {"\xe4\xb8\xad", 0},                          // a letter
        {" \xff", 1},                                 // not UTF-8: text
        {" \xe3\x80", 1},                             // cut short
        {" \xe0\x80\xa0", 1},                         // a blank in an overlong form is no blank
    };
    for (const Case &c : cases)
        EXPECT_EQ(cu::skipUtf8Spaces(c.bytes), c.firstText) << c.bytes.toHex().constData();
    // The search starts at byte 2, but the result still counts from the beginning of the array.
    EXPECT_EQ(cu::skipUtf8Spaces("ab  ", 2), 4);
}

TEST(CoreUtilsWords, CountsAndSubsequences)
{
    EXPECT_EQ(cu::wordCount(QStringLiteral("one, two three!")), 3);
    EXPECT_EQ(cu::wordCount(QString()), 0);
    EXPECT_TRUE(cu::isSubsequence(QStringLiteral("history"), QStringLiteral("hsy")));
    // The case of letters matters here, while subsequencePositions() below finds h in History.
    EXPECT_FALSE(cu::isSubsequence(QStringLiteral("history"), QStringLiteral("Hsy")));
    EXPECT_TRUE(cu::isSubsequence(QStringLiteral("x"), QString()));
    // The z is missing, yet the positions found so far are returned, so a non-empty result does
    // not mean that the whole query matched.
    EXPECT_EQ(cu::subsequencePositions(QStringLiteral("History"), QStringLiteral("hsz")), (QList<qsizetype>{0, 2}));
    EXPECT_TRUE(cu::isURL(QStringLiteral("HTTPS://example.com/a")));
    // Being a well-formed URI is not enough: a mail address does not count as a URL here.
    EXPECT_FALSE(cu::isURL(QStringLiteral("mailto:a@b.c")));
    EXPECT_EQ(cu::orDefault(QString(), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(cu::orDefault(std::optional<QString>(), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(cu::randomAlphanumeric(0), QString());
    const QString r = cu::randomAlphanumeric(32);
    // The text is random, so only its length and alphabet can be checked.
    EXPECT_EQ(r.size(), 32);
    EXPECT_TRUE(r.contains(QRegularExpression(QStringLiteral("^[A-Za-z0-9]+$"))));
}

TEST(CoreUtilsFiles, SizesAndFormatting)
{
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("secret-name.bin")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(1234, 'x'));
    // Closing writes out the buffered bytes; before that the size on disk could be too small.
    f.close();
    EXPECT_EQ(cu::fileSize(f.fileName()), 1234);
    EXPECT_EQ(cu::fileSize(QUrl::fromLocalFile(f.fileName())), 1234);

    // The error message goes to stdout. It has to appear, but without the path, which is why both
    // file names contain the text searched for below.
    testing::internal::CaptureStdout();
    EXPECT_EQ(cu::fileSize(dir.filePath(QStringLiteral("missing-secret-name"))), std::nullopt);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Failed to get file size: "), std::string::npos);
    EXPECT_NE(printed.find("failed get file size"), std::string::npos);
    EXPECT_EQ(printed.find("secret-name"), std::string::npos) << "the path is not printed";

    // Units are powers of 1000 and digits depend on the unit: 1500 rounds to 2 KB, while 1.5 MB
    // and 2.34 GB keep decimals. 999999 would round to 1000 KB and therefore moves up to 1 MB. A
    // minus sign is kept, so -2048 gives -2 KB.
    const std::pair<qint64, const char *> counts[] = {
        {0, "Zero bytes"},   {1, "1 byte"},         {999, "999 bytes"},      {1000, "1 KB"},
        {1500, "2 KB"},      {999999, "1 MB"},      {1500000, "1.5 MB"},     {2340000000, "2.34 GB"},
        {5000000000000, "5 TB"}, {-2048, "-2 KB"},
    };
    for (const auto &[n, text] : counts)
        EXPECT_EQ(cu::formattedByteCount(n), QLatin1String(text)) << n;
}

TEST(CoreUtilsPrivacy, TransformsNeverPrintTheirText)
{
    const QString secret = QStringLiteral("hunter2. Password, PASSWORD cat");
    testing::internal::CaptureStdout();
    // The results are dropped on purpose, since only what the calls print is of interest.
    cu::capitalizedAfterPunctuation(secret);
    cu::capitalizedAfterSentenceEnds(secret);
    cu::lexicallyCapitalized(secret);
    cu::collapsingWhitespace(secret);
    cu::removingAllWhitespace(secret);
    cu::containsExactWord(secret, QStringLiteral("hunter2"));
    cu::wordCount(secret);
    cu::latinized(secret);
    const std::string printed = testing::internal::GetCapturedStdout();
    // The output is lower-cased first because several of these calls change case, and a leaked
    // PASSWORD or Hunter2 must be found as well.
    EXPECT_EQ(QString::fromStdString(printed).toLower().indexOf(QLatin1String("hunter")), -1) << printed;
    EXPECT_EQ(QString::fromStdString(printed).toLower().indexOf(QLatin1String("password")), -1) << printed;
}
