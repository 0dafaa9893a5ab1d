#include "store/ContentMetadata.h"
#include "testmain/TestImages.h"

#include <QImage>

#include <gtest/gtest.h>

using qv::ContentMetadata;

namespace {
const QString kText = QStringLiteral("public.utf8-plain-text");

QByteArray repeat(const QString &unit, int times)
{
    QString s;
    for (int i = 0; i < times; ++i)
        s += unit;
    return s.toUtf8();
}
} // namespace

TEST(ContentMetadata, SummaryIsCutAtTwoThousandUserPerceivedCharacters)
{
    // Family emoji: seven code points, eleven UTF-16 units, one character.
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6");
    // 'a' with forty combining marks: 2000 of them exceed the first scanned stretch of the text.
    const QString heavy = QStringLiteral("a") + QString(40, QChar(0x0301));
    struct Case {
        const char *name;
        QString unit;
        int count;
        bool full;
    };
    const Case cases[] = {
        {"2000 letters", QStringLiteral("x"), 2000, true},
        {"2001 letters", QStringLiteral("x"), 2001, false},
        {"70000 letters", QStringLiteral("x"), 70000, false},
        {"2000 emoji", family, 2000, true},
        {"2001 emoji", family, 2001, false},
        {"2000 heavy", heavy, 2000, true},
        {"2001 heavy", heavy, 2001, false},
    };
    for (const Case &c : cases) {
        const auto s = ContentMetadata::summarize(kText, repeat(c.unit, c.count));
        ASSERT_TRUE(s.metadata.has_value()) << c.name;
        EXPECT_EQ(s.isFull, c.full) << c.name;
        EXPECT_EQ(*s.metadata, QString::fromUtf8(repeat(c.unit, std::min(c.count, 2000)))) << c.name;
        EXPECT_TRUE(s.itemNeedsUpdate) << c.name;
    }
}

TEST(ContentMetadata, SummaryOfAHugeTextReadsItsBeginningOnly)
{
    // Past the decoded window: the summary keeps no buffer of the window's size, and bytes
    // beyond the window are not looked at.
    const QByteArray huge = repeat(QStringLiteral("中"), 2 * 1000 * 1000) + "\xff";
    const auto s = ContentMetadata::summarize(kText, huge);
    ASSERT_TRUE(s.metadata.has_value());
    EXPECT_FALSE(s.isFull);
    EXPECT_EQ(*s.metadata, QString::fromUtf8(repeat(QStringLiteral("中"), 2000)));
    EXPECT_LE(s.metadata->capacity(), 2 * 2000);
    // Clusters so long that the window holds fewer than 2000: the summary ends with the
    // last whole cluster in it.
    const QString heavy = QStringLiteral("a") + QString(1000, QChar(0x0301));
    const auto h = ContentMetadata::summarize(kText, repeat(heavy, 200));
    ASSERT_TRUE(h.metadata.has_value());
    EXPECT_FALSE(h.isFull);
    EXPECT_FALSE(h.metadata->isEmpty());
    EXPECT_EQ(h.metadata->size() % heavy.size(), 0);
    EXPECT_FALSE(ContentMetadata::summarize(kText, "\xff" + huge).metadata) << "the window itself must be UTF-8";
}

TEST(ContentMetadata, NoSummaryForOtherTypesEmptyOrInvalidBytes)
{
    struct Case {
        const char *name;
        QString type;
        std::optional<QByteArray> bytes;
    };
    const Case cases[] = {
        {"invalid utf-8", kText, QByteArray("ab\xff\xfe", 4)},
        {"lone surrogate", kText, QByteArray("\xed\xa0\x80")},
        {"empty", kText, QByteArray()},
        {"absent", kText, std::nullopt},
        {"html", QStringLiteral("public.html"), QByteArray("<b>hi</b>")},
        {"rtf", QStringLiteral("public.rtf"), QByteArray("{\\rtf1 hi}")},
        {"image", QStringLiteral("public.png"), QByteArray("hello")},
        {"no type", QString(), QByteArray("hello")},
    };
    for (const Case &c : cases) {
        const auto s = ContentMetadata::summarize(c.type, c.bytes);
        EXPECT_FALSE(s.metadata.has_value()) << c.name;
        EXPECT_FALSE(s.isFull) << c.name;
        EXPECT_FALSE(s.itemNeedsUpdate) << c.name;
    }
    for (const char *t : {"public.utf8-plain-text", "public.plain-text", "public.text", "com.apple.traditional-mac-plain-text"})
        EXPECT_TRUE(ContentMetadata::summarize(QString::fromLatin1(t), QByteArray("hi")).isFull) << t;
    EXPECT_FALSE(ContentMetadata::isPlainTextType(QStringLiteral("Public.Text")));
}

TEST(ContentMetadata, PreviewFollowsTypeAndBytes)
{
    const QByteArray png = qvtest::solidImageBytes(20, 10, Qt::red);
    const QString pngType = QStringLiteral("public.png");
    // Empty or absent bytes leave an image's thumbnail alone.
    EXPECT_FALSE(ContentMetadata::previewFor(pngType, QByteArray(), true).has_value());
    EXPECT_FALSE(ContentMetadata::previewFor(pngType, std::nullopt, true).has_value());
    // Bytes that are no image clear it.
    EXPECT_EQ(ContentMetadata::previewFor(pngType, QByteArray("nope"), true), QByteArray());
    // A real image gets a JPEG.
    const auto jpeg = ContentMetadata::previewFor(pngType, png, false);
    ASSERT_TRUE(jpeg.has_value());
    EXPECT_TRUE(jpeg->startsWith("\xFF\xD8"));
    // Other types lose a thumbnail they carry, and gain none.
    EXPECT_EQ(ContentMetadata::previewFor(kText, png, true), QByteArray());
    EXPECT_FALSE(ContentMetadata::previewFor(kText, png, false).has_value());
}
