/*
 * Checks how clipboard type identifiers are listed, compared and classified. PasteboardType
 * supplies ordered lists and whole-name matching, PasteboardTypes answers yes or no for a raw
 * identifier, and MediaTypes turns one into a MediaType and that into a stored name and back. The
 * tests work on literal strings alone and share no state, so they can run in any order.
 */
#include "history/MediaType.h"
#include "history/PasteboardType.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(PasteboardType, ListsKeepTheirOrderAndDuplicate)
{
    // The repeated first entry is expected: QStringList compares position by position, so dropping
    // the duplicate or sorting the list fails here.
    EXPECT_EQ(PasteboardType::rawValues(PasteboardType::plainTextTypes()),
              (QStringList{"public.utf8-plain-text", "public.utf8-plain-text", "public.text", "public.plain-text"}));
    const QStringList text = PasteboardType::rawValues(PasteboardType::textTypes());
    // The first three of the seven, the rich formats, are compared by name; the other four only
    // count towards the size.
    ASSERT_EQ(text.size(), 7);
    EXPECT_EQ(text.mid(0, 3), (QStringList{"public.rtf", "com.apple.flat-rtfd", "public.html"}));
    EXPECT_EQ(PasteboardType::rawValues(PasteboardTypes::imagePasteboardTypes()),
              (QStringList{"public.tiff", "public.png", "public.jpeg"}));
}

TEST(PasteboardType, OwnTypesMatchOnlyWhole)
{
    EXPECT_NE(PasteboardType::fromQuorvella, PasteboardType::ocrText);
    EXPECT_NE(PasteboardType::fromQuorvella, PasteboardType::pasteStack);
    EXPECT_EQ(PasteboardType::fromQuorvella, PasteboardType(QStringLiteral("com.pelmoris.quorvella.mac")));
    EXPECT_FALSE(PasteboardType::contains({PasteboardType::fromQuorvella}, PasteboardType::ocrText.rawValue()));
}

TEST(PasteboardType, ContentTests)
{
    struct Case { const char *type; bool plain; bool file; };
    // Identifiers are compared with case here, so PUBLIC.TEXT is not plain text, while
    // MediaTypes::fromContentType below still takes PUBLIC.PNG for an image.
    const Case cases[] = {
        {"", false, false},
        {"public.utf8-plain-text", true, false},
        {"com.apple.traditional-mac-plain-text", true, false},
        {"public.file-url", false, true},
        {"com.apple.file-url", false, true},
        {"PUBLIC.TEXT", false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PasteboardTypes::isPlainText(QString::fromLatin1(c.type)), c.plain) << c.type;
        EXPECT_EQ(PasteboardTypes::isFileURL(QString::fromLatin1(c.type)), c.file) << c.type;
    }
    // The list is narrower than the test: isFileURL accepts com.apple.file-url, yet a search
    // through filePasteboardTypes does not find it.
    EXPECT_FALSE(PasteboardType::contains(PasteboardTypes::filePasteboardTypes(), QStringLiteral("com.apple.file-url")));
}

TEST(MediaType, Classification)
{
    struct Case { const char *type; MediaType kind; };
    const Case cases[] = {
        {"com.apple.webarchive", MediaType::Html}, {"PUBLIC.PNG", MediaType::Image},
        {"public.utf16-external-plain-text", MediaType::Text}, {"com.adobe.pdf", MediaType::Unknown},
        {"public.rtf", MediaType::Rtf}, {"public.url", MediaType::Link},
        {"public.file-url", MediaType::File}, {"text/x-custom", MediaType::Text},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MediaTypes::fromContentType(QString::fromLatin1(c.type)), c.kind) << c.type;
}

TEST(MediaType, RawValuesRoundTripExactly)
{
    for (MediaType t : MediaTypes::allCases)
        EXPECT_EQ(MediaTypes::fromRawValue(MediaTypes::rawValue(t)), t);
    EXPECT_EQ(MediaTypes::rawValue(MediaType::Unknown), QStringLiteral("unknown"));
    // Raw values are lower case and matched exactly, so a capital letter gives no value instead of
    // a fallback to Unknown.
    EXPECT_FALSE(MediaTypes::fromRawValue(QStringLiteral("Text")));
    EXPECT_TRUE(MediaTypes::pasteboardTypes(MediaType::Unknown).isEmpty());
}
