/*
 * Pins the key strings built from an item's contents and the MD5 digests taken of them. The first
 * tests pass hand-made snapshots straight to DedupeKey, and those on the history fixture build
 * real items and compare the digest computed directly, assigned to the item and computed
 * asynchronously. Expected keys are mostly spelled out in full, because a digest is the MD5 of its
 * key: a changed separator or prefix would stop new digests from matching stored ones.
 */
#include "HistoryFixture.h"

#include "history/DedupeKey.h"

#include "foundation/CoreUtils.h"

#include <algorithm>

using namespace qv;
using qvtest::kText;
using Snap = DedupeKey::ContentSnapshot;

namespace {

// The type is lower-cased here, so no case below covers mixed-case types. std::nullopt stays
// distinct from an empty array.
Snap snap(const QString &type, const std::optional<QByteArray> &bytes)
{
    Snap s;
    s.type = type.toLower();
    s.cachingData = bytes;
    return s;
}

// The argument's type decides whether text or raw bytes are hashed, so each expected key shows
// which of the two it rests on.
QString md5(const QString &s) { return CoreUtils::md5(s); }
QString md5(const QByteArray &b) { return CoreUtils::md5(b); }

} // namespace

TEST(DedupeKey, KeyForms)
{
    const QByteArray png("PNGDATA");
    struct Case { const char *name; QList<Snap> snaps; QString key; };
    // Where a case has two types, the one that must win stands second, so simply taking the first
    // content would fail. The 7 and the 4 are the byte counts of PNGDATA and %PDF. The fallback
    // key hashes twice: the bytes first, then the line that holds their type, size and digest.
    const Case cases[] = {
        {"text", {snap(kText, "hello")}, "text|" + md5(QStringLiteral("hello"))},
        {"text not utf8", {snap(kText, QByteArray("\xff\xfe"))}, "text-data|" + md5(QByteArray("\xff\xfe"))},
        {"image", {snap("public.png", png)}, "image|public.png|full|7|" + md5(png)},
        {"png over tiff", {snap("public.tiff", "T"), snap("public.png", png)}, "image|public.png|full|7|" + md5(png)},
        {"rich", {snap("public.html", "<b>"), snap("public.rtf", "{\\rtf1}")}, "rich|public.rtf|" + md5(QByteArray("{\\rtf1}"))},
        {"link trimmed", {snap("public.url", " https://a.example/x\n")}, "url|" + md5(QStringLiteral("https://a.example/x"))},
        {"file beats text", {snap(kText, "name.txt"), snap("public.file-url", "file:///tmp/name.txt")},
         "file|" + md5(QStringLiteral("file:///tmp/name.txt"))},
        {"unknown", {snap("com.adobe.pdf", "%PDF")}, "fallback|" + md5("com.adobe.pdf|full|4|" + md5(QByteArray("%PDF")))},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DedupeKey::key(c.snaps), c.key) << c.name;
}

// Text is keyed by its bytes without being decoded; the key is still that of the text as
// read, so digests stored before stay valid.
TEST(DedupeKey, TextKeyIsTheKeyOfTheDecodedText)
{
    // 71,680 bytes on either side of one three-byte character. With \xff appended, the input turns
    // invalid only at its very last byte, so a key begun as text must still end up as text-data.
    const QByteArray big = QByteArray(70 * 1024, 'a') + "\xe4\xb8\xad" + QByteArray(70 * 1024, 'b');
    // The byte-order mark is a literal of its own because the hex escape would otherwise take in
    // the "a" of "after". The last two inputs are a character cut short and an overlong NUL.
    const QByteArray inputs[] = {
        "plain",     "\xef\xbb\xbf" "after a byte-order mark", "a\xef\xbb\xbf mark inside",
        QByteArray("nul\0inside", 10), big, big + "\xff", "\xe4\xb8", "\xc0\x80",
    };
    for (const QByteArray &b : inputs) {
        // The expected key follows whatever decodeUtf8 makes of the bytes, so this holds the two
        // in agreement rather than fixing how a mark or a NUL is decoded.
        const std::optional<QString> t = CoreUtils::decodeUtf8(b);
        const QString expected = t ? "text|" + md5(*t) : "text-data|" + md5(b);
        EXPECT_EQ(DedupeKey::key({snap(kText, b)}), expected) << b.left(30).toStdString();
    }
}

TEST(DedupeKey, FingerprintSamplesLargeImages)
{
    // Exactly at the limit of 262144 the whole is still hashed; one byte more switches to samples
    // of the first and last 65536 bytes.
    const QByteArray at(262144, 'a');
    EXPECT_EQ(DedupeKey::dataFingerprint(at, 262144, 65536), "full|262144|" + md5(at));
    QByteArray over(262145, 'a');
    // Makes the head differ from the tail, so that swapped samples or one hashed twice would show.
    over[0] = 'b';
    EXPECT_EQ(DedupeKey::dataFingerprint(over, 262144, 65536),
              "sample|262145|" + md5(over.left(65536)) + "|" + md5(over.right(65536)));
    // A sample covering half or more of the bytes means the whole is hashed.
    EXPECT_TRUE(DedupeKey::dataFingerprint(QByteArray(100, 'x'), 10, 50).startsWith("full|100|"));
}

TEST(DedupeKey, ContentOrderDoesNotChangeSortedKeys)
{
    const QList<Snap> files{snap("public.file-url", "file:///b"), snap("public.file-url", "file:///a"),
                            snap("public.file-url", "file:///a")};
    QList<Snap> reversed = files;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(DedupeKey::key(files), DedupeKey::key(reversed));
    // Three files give two lines: the URLs are sorted, the repeated one is dropped, and a newline
    // joins the rest.
    EXPECT_EQ(DedupeKey::key(files), "file|" + md5(QStringLiteral("file:///a\nfile:///b")));

    const QList<Snap> unknown{snap("x.one", "1"), snap("x.two", "2")};
    EXPECT_EQ(DedupeKey::key(unknown), DedupeKey::key(QList<Snap>{unknown[1], unknown[0]}));
}

// Nothing hashed, nothing keyed: such items must never be taken for one another.
TEST(DedupeKey, NoBytesGiveNoKey)
{
    EXPECT_FALSE(DedupeKey::key(QList<Snap>{}));
    EXPECT_FALSE(DedupeKey::key(QList<Snap>{snap("public.png", std::nullopt)}));
    EXPECT_FALSE(DedupeKey::key(QList<Snap>{snap("public.file-url", std::nullopt)}));
    // Here the bytes are present but empty, unlike the nullopt cases above, and still give no key.
    EXPECT_FALSE(DedupeKey::key(QList<Snap>{snap("com.adobe.pdf", QByteArray())}));
    // Bytes without a type do not count either.
    EXPECT_FALSE(DedupeKey::digest(QList<Snap>{snap("", "typeless")}));
}

using DedupeItemTest = qvtest::HistoryFixture;

TEST_F(DedupeItemTest, MarkerAndDynamicTypesDoNotEnter)
{
    HistoryItem *plain = item({{kText, "same"}});
    HistoryItem *marked = item({{kText, "same"}, {QStringLiteral("x.nspasteboard.ModifiedType"), "1"},
                                {QStringLiteral("dyn.ah62d4rv4gu8y"), "junk"}, {QStringLiteral("com.pelmoris.quorvella.mac"), "own"}});
    EXPECT_EQ(DedupeKey::digest(*plain), DedupeKey::digest(*marked));
    // Equal digests alone would not show that the extra contents were dropped; the count does, as
    // one content of four remains.
    EXPECT_EQ(DedupeKey::filteredContents(*marked).size(), 1);
}

TEST_F(DedupeItemTest, LongTextIsKeyedByAllItsBytes)
{
    // The texts differ only after 2000 equal characters, so a key taken from a shortened head
    // would match for both.
    const QString head(2000, QLatin1Char('a'));
    HistoryItem *a = textItem(head + QStringLiteral("tail one"));
    HistoryItem *b = textItem(head + QStringLiteral("tail two"));
    // Guards the premise: if this content reported its metadata as full, the test would no longer
    // cover the long-text case.
    ASSERT_FALSE(a->contents().first()->isMetadataFull());
    EXPECT_NE(DedupeKey::digest(*a), DedupeKey::digest(*b));
    EXPECT_EQ(DedupeKey::key(*a), "text|" + md5(head + QStringLiteral("tail one")));
}

// The stored digest and the one the pipeline computes off the GUI thread are one value.
TEST_F(DedupeItemTest, StoredAndAsyncDigestsAgree)
{
    HistoryItem *i = item({{QStringLiteral("public.png"), QByteArray(300000, 'p')}, {kText, "caption"}});
    DedupeKey::assignDigest(*i);
    QFuture<std::optional<QString>> f = DedupeKey::digestAsync(*i);
    // This blocks without running the event loop, so the digest has to finish without needing a
    // turn of this thread's loop.
    f.waitForFinished();
    // Has to be an ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(f.result());
    EXPECT_EQ(*f.result(), i->contentsMd5());
    EXPECT_EQ(i->contentsMd5().size(), 32);
    EXPECT_EQ(i->contentsMd5(), md5(*DedupeKey::key(*i)));

    // With no bytes there is no key, and the digest stays a null string rather than becoming the
    // MD5 of nothing, which all such items would share.
    HistoryItem *pending = item({{QStringLiteral("public.png"), QByteArray()}});
    DedupeKey::assignDigest(*pending);
    EXPECT_TRUE(pending->contentsMd5().isNull());
}
