// Which selection targets become which pasteboard types, and back.
#include "platform/MimeTypeMapping.h"

#include <gtest/gtest.h>

using qv::MimeTypeMapping;
using qv::PasteboardContent;
using Step = MimeTypeMapping::ReadStep;

namespace {

// Builds an offer list from plain literals, keeping order and duplicates, because both matter to
// readPlan().
QStringList targets(std::initializer_list<const char *> names)
{
    QStringList out;
    for (const char *n : names)
        out.append(QString::fromLatin1(n));
    return out;
}

// Renders a plan as "target->type " pairs, to make a failed comparison readable.
std::string describe(const QList<Step> &plan)
{
    std::string s;
    for (const Step &st : plan)
        s += st.target.toStdString() + "->" + st.type.toStdString() + " ";
    return s;
}

} // namespace

// Several targets may share one type: five spellings of plain text give public.utf8-plain-text.
// The application/x- prefix comes off for the pasteboard identifiers listed here, but
// application/x-openoffice-link keeps its whole name, so the prefix alone does not decide.
TEST(MimeTypeMapping, SingleTargetsMapToTypeIdentifiers)
{
    const struct {
        const char *target;
        const char *type;
    } cases[] = {
        {"UTF8_STRING", "public.utf8-plain-text"},
        {"text/plain;charset=utf-8", "public.utf8-plain-text"},
        {"text/plain;charset=UTF-8", "public.utf8-plain-text"},
        {"text/plain", "public.utf8-plain-text"},
        {"STRING", "public.utf8-plain-text"},
        {"text/html", "public.html"},
        {"text/rtf", "public.rtf"},
        {"application/rtf", "public.rtf"},
        {"image/png", "public.png"},
        {"image/tiff", "public.tiff"},
        {"image/jpeg", "public.jpeg"},
        {"text/uri-list", "public.file-url"},
        {"application/x-com.pelmoris.quorvella.mac", "com.pelmoris.quorvella.mac"},
        {"application/x-com.pelmoris.quorvella.mac.pastestack", "com.pelmoris.quorvella.mac.pastestack"},
        {"application/x-org.nspasteboard.ConcealedType", "org.nspasteboard.ConcealedType"},
        {"application/x-org.nspasteboard.TransientType", "org.nspasteboard.TransientType"},
        // Unknown targets keep their name, including ones that look like identifiers.
        {"x-special/gnome-copied-files", "x-special/gnome-copied-files"},
        {"chromium/x-web-custom-data", "chromium/x-web-custom-data"},
        {"org.nspasteboard.ConcealedType", "org.nspasteboard.ConcealedType"},
        {"application/x-openoffice-link;windows_formatname=\"Link\"", "application/x-openoffice-link;windows_formatname=\"Link\""},
        // Pseudo-targets carry no content.
        {"TARGETS", ""}, {"MULTIPLE", ""}, {"TIMESTAMP", ""}, {"SAVE_TARGETS", ""},
        {"application/x-qt-image", ""}, {"PIXMAP", ""}, {"", ""},
    };
    // An empty expected type means that the target offers nothing to store. QString compares null
    // and empty as equal, so either result passes.
    for (const auto &c : cases)
        EXPECT_EQ(MimeTypeMapping::typeForTarget(QString::fromLatin1(c.target)), QString::fromLatin1(c.type)) << c.target;
}

TEST(MimeTypeMapping, ReadPlanPicksOneTargetPerTypeInOfferOrder)
{
    // Two choices are made for each type: which target to read, and where its step goes. In the
    // rich text case application/rtf comes before text/rtf, yet text/rtf is the one read, between
    // HTML and plain text. In the first case text/plain holds the earliest text position, but
    // UTF8_STRING is read.
    const struct {
        const char *what;
        // The length limit counts UTF-8 bytes, not characters. The letter U+00E9 takes two bytes,
        // so 128 of them make 256 and stay, while 129 of a similar letter make 258 and are left
        // out.
        QStringList offer;
        // Compared as a list, so the order of steps counts. Whether image/bmp appears depends on
        // the rest of the offer: beside PNG it is left out, and without PNG it is kept under its
        // own name.
        QList<Step> plan;
    } cases[] = {
        {"a Qt text copy: the UTF-8 target, once, where text first appears",
         targets({"TARGETS", "MULTIPLE", "text/plain", "UTF8_STRING", "STRING", "TEXT", "COMPOUND_TEXT", "TIMESTAMP", "SAVE_TARGETS"}),
         {{"UTF8_STRING", "public.utf8-plain-text"}}},
        {"labelled UTF-8 beats unlabelled text, Latin-1 STRING is the last resort",
         targets({"STRING", "text/plain", "text/plain;charset=utf-8"}),
         {{"text/plain;charset=utf-8", "public.utf8-plain-text"}}},
        {"only Latin-1", targets({"TARGETS", "STRING"}), {{"STRING", "public.utf8-plain-text"}}},
        {"TEXT and COMPOUND_TEXT alone are never read (their encoding is the owner's choice)",
         targets({"TEXT", "COMPOUND_TEXT"}), {}},
        {"rich text: HTML, one RTF target, plain text",
         targets({"text/html", "application/rtf", "text/rtf", "UTF8_STRING"}),
         {{"text/html", "public.html"}, {"text/rtf", "public.rtf"}, {"UTF8_STRING", "public.utf8-plain-text"}}},
        {"an image offered in every encoding: PNG plus the encodings with a type",
         targets({"image/png", "image/bmp", "image/jpeg", "image/x-portable-bitmap", "application/x-qt-image", "image/tiff", "image/ppm"}),
         {{"image/png", "public.png"}, {"image/jpeg", "public.jpeg"}, {"image/tiff", "public.tiff"}}},
        {"without PNG other encodings are kept",
         targets({"image/bmp", "image/jpeg"}),
         {{"image/bmp", "image/bmp"}, {"image/jpeg", "public.jpeg"}}},
        {"a file-manager copy keeps its private target",
         targets({"x-special/gnome-copied-files", "text/uri-list", "UTF8_STRING"}),
         {{"x-special/gnome-copied-files", "x-special/gnome-copied-files"}, {"text/uri-list", "public.file-url"}, {"UTF8_STRING", "public.utf8-plain-text"}}},
        {"the password hint is read to learn its value; repeated targets once",
         targets({"UTF8_STRING", "x-kde-passwordManagerHint", "UTF8_STRING"}),
         {{"UTF8_STRING", "public.utf8-plain-text"}, {"x-kde-passwordManagerHint", "x-kde-passwordManagerHint"}}},
        {"names of more than 256 bytes are no formats, also when multi-byte",
         {QString(256, u'n'), QString(257, u'o'), QString(128, u'\u00e9'), QString(129, u'\u00e8'), QStringLiteral("UTF8_STRING")},
         {{QString(256, u'n'), QString(256, u'n')}, {QString(128, u'\u00e9'), QString(128, u'\u00e9')},
          {"UTF8_STRING", "public.utf8-plain-text"}}},
    };
    for (const auto &c : cases) {
        const QList<Step> plan = MimeTypeMapping::readPlan(c.offer);
        EXPECT_EQ(plan, c.plan) << c.what << "\n got: " << describe(plan);
    }
}

TEST(MimeTypeMapping, NormalizeTurnsTextIntoUtf8)
{
    // The same word in UTF-8, where the last letter is the two bytes c3 a9. In Latin-1 it is the
    // single byte e9, which is not valid UTF-8 at the end of a string.
    const QByteArray utf8 = "caf\xc3\xa9";
    const struct {
        const char *target;
        // Inputs with zero bytes need an explicit length. The 8-byte HTML input is the UTF-16
        // little-endian mark ff fe followed by three two-byte characters, and it becomes the three
        // bytes "<b>". A trailing zero is cut from text but stays in the image.
        QByteArray in;
        QByteArray out;
    } cases[] = {
        {"UTF8_STRING", utf8, utf8},
        {"STRING", "caf\xe9", utf8},
        {"text/plain", utf8, utf8},
        {"text/plain", "caf\xe9", utf8}, // not UTF-8: read as Latin-1
        {"UTF8_STRING", QByteArray("abc\0", 4), "abc"},
        {"text/html", QByteArray("\xff\xfe<\0b\0>\0", 8), "<b>"},
        {"text/html", "<b>", "<b>"},
        {"image/png", QByteArray("\x89PNG\0", 5), QByteArray("\x89PNG\0", 5)}, // bytes untouched
    };
    for (const auto &c : cases)
        EXPECT_EQ(MimeTypeMapping::normalize(QString::fromLatin1(c.target), c.in), c.out) << c.target;
}

TEST(MimeTypeMapping, MakeItemsSplitsFileListsAndResolvesThePasswordHint)
{
    using R = MimeTypeMapping::ReadResult;
    const QString fileUrl = QStringLiteral("public.file-url");
    const QString text = QStringLiteral("public.utf8-plain-text");
    const QString hint = QStringLiteral("x-kde-passwordManagerHint");

    // The comment and the blank line yield no item, leaving two URIs and so two items. The plain
    // text describes the whole copy and goes on the first item only. %20 stays encoded.
    const QList<qv::PasteboardItem> files = MimeTypeMapping::makeItems({
        R{{QStringLiteral("text/uri-list"), fileUrl}, QByteArray("# comment\r\nfile:///a/one\r\nfile:///b/two%20x\r\n\r\n")},
        R{{QStringLiteral("UTF8_STRING"), text}, QByteArray("/a/one\n/b/two x")},
    });
    // An assertion that stops the test, because the lines below index into the list.
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].types(), QStringList({fileUrl, text}));
    EXPECT_EQ(files[0].data(fileUrl), QByteArray("file:///a/one"));
    EXPECT_EQ(files[1].types(), QStringList({fileUrl}));
    EXPECT_EQ(files[1].data(fileUrl), QByteArray("file:///b/two%20x"));

    // The hint's value decides, not its presence: "secret" replaces the hint with the concealed
    // type, which then stands in its place.
    const auto secret = MimeTypeMapping::makeItems({
        R{{QStringLiteral("UTF8_STRING"), text}, QByteArray("hunter2")},
        R{{hint, hint}, QByteArray("secret")},
    });
    ASSERT_EQ(secret.size(), 1);
    EXPECT_EQ(secret[0].types(), QStringList({text, QStringLiteral("org.nspasteboard.ConcealedType")}));

    const auto notSecret = MimeTypeMapping::makeItems({
        R{{QStringLiteral("UTF8_STRING"), text}, QByteArray("x")},
        R{{hint, hint}, QByteArray("public")},
    });
    ASSERT_EQ(notSecret.size(), 1);
    EXPECT_EQ(notSecret[0].types(), QStringList({text, hint})); // a type the user can ignore
    EXPECT_EQ(notSecret[0].data(hint), QByteArray("public"));

    // A type whose bytes never came is listed without data; nothing at all is no item.
    const auto unread = MimeTypeMapping::makeItems({R{{QStringLiteral("image/png"), QStringLiteral("public.png")}, std::nullopt}});
    ASSERT_EQ(unread.size(), 1);
    EXPECT_TRUE(unread[0].hasType(QStringLiteral("public.png")));
    // Data that did not arrive gives an empty optional, which differs from a type present with
    // zero bytes.
    EXPECT_FALSE(unread[0].data(QStringLiteral("public.png")).has_value());
    EXPECT_TRUE(MimeTypeMapping::makeItems({}).isEmpty());
}

TEST(MimeTypeMapping, AFileListKeepsItsFirstThousandURIs)
{
    using R = MimeTypeMapping::ReadResult;
    const QString fileUrl = QStringLiteral("public.file-url");
    // Builds a deliberately untidy list: spaces around each URI, a comment and a blank line after
    // it, and both CRLF and bare LF endings. None of that may count toward the limit or end up in
    // the URI.
    const auto listOf = [](int count) {
        QByteArray list = "# a comment\r\n\r\n";
        for (int i = 0; i < count; ++i)
            list += "  file:///f/" + QByteArray::number(i) + " \r\n#\n\n";
        return list;
    };
    // 1000 is the last count without loss. With 1001 one URI is dropped, and with 100000 the
    // result is still 1000 items.
    const struct {
        int uris;
        int items;
        bool dropped;
    } cases[] = {{1, 1, false}, {1000, 1000, false}, {1001, 1000, true}, {100000, 1000, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.uris);
        const auto items = MimeTypeMapping::makeItems({R{{QStringLiteral("text/uri-list"), fileUrl}, listOf(c.uris)}});
        // Stops here on a wrong count, since first() and last() below must not be called on an
        // empty list.
        ASSERT_EQ(items.size(), c.items);
        // The first item says that files were left out, so that the user can be told.
        EXPECT_EQ(items.first().droppedReasons(), c.dropped ? qv::DropReasons(qv::DropReason::TooManyFiles) : qv::DropReasons());
        EXPECT_EQ(items.first().data(fileUrl), QByteArray("file:///f/0"));
        EXPECT_EQ(items.last().data(fileUrl), "file:///f/" + QByteArray::number(c.items - 1));
    }
    // Blank lines and comments only: no URI at all.
    EXPECT_TRUE(MimeTypeMapping::splitUriList(QByteArray(1 << 20, '\n') + "#x\r\n \t").isEmpty());
}

TEST(MimeTypeMapping, WritingOffersEveryTypeUnderItsMimeTarget)
{
    // Holds two file URLs, which belong together in one list, and two HTML entries, of which only
    // the first is used. The concealed marker has no bytes and must be offered all the same.
    const QList<PasteboardContent> contents{
        {QStringLiteral("public.utf8-plain-text"), QByteArray("two files")},
        {QStringLiteral("public.html"), QByteArray("<b>x</b>")},
        {QStringLiteral("public.file-url"), QByteArray("file:///a")},
        {QStringLiteral("public.file-url"), QByteArray("file:///b")},
        {QStringLiteral("org.nspasteboard.ConcealedType"), QByteArray()},
        {QStringLiteral("com.pelmoris.quorvella.mac"), QByteArray("two files")},
        {QStringLiteral("x-special/gnome-copied-files"), QByteArray("copy\nfile:///a")},
        {QStringLiteral("public.html"), QByteArray("second html ignored")},
    };
    // Eight contents give eight formats, though not one to one: plain text and the concealed
    // marker make two each, both file URLs share one, and the second HTML makes none.
    const auto formats = MimeTypeMapping::mimeFormats(contents);
    QStringList names;
    for (const auto &f : formats)
        names.append(f.first);
    // The item's own file-manager target wins over the one made from the URIs.
    EXPECT_EQ(names, QStringList({"text/plain", "text/plain;charset=utf-8", "text/html", "text/uri-list",
                                  "application/x-org.nspasteboard.ConcealedType", "x-kde-passwordManagerHint",
                                  "application/x-com.pelmoris.quorvella.mac", "x-special/gnome-copied-files"}));
    // The indexes used from here on follow the order of names checked above.
    EXPECT_EQ(formats[7].second, QByteArray("copy\nfile:///a"));
    EXPECT_EQ(formats[2].second, QByteArray("<b>x</b>"));
    // In the URI list each entry ends with CRLF, including the last one.
    EXPECT_EQ(formats[3].second, QByteArray("file:///a\r\nfile:///b\r\n"));
    // This is the value that makeItems() turns back into the concealed type, so the marking
    // survives a write followed by a read.
    EXPECT_EQ(formats[5].second, QByteArray("secret"));

    // Without one, the file manager's target is made from the URIs.
    const auto files = MimeTypeMapping::mimeFormats({{QStringLiteral("public.file-url"), QByteArray("file:///a")},
                                                     {QStringLiteral("public.file-url"), QByteArray("file:///b")}});
    ASSERT_EQ(files.size(), 2);
    // Unlike the URI list, this form starts with the word "copy", separates lines with a bare LF
    // and has no line ending after the last URI.
    EXPECT_EQ(files[1], qMakePair(QStringLiteral("x-special/gnome-copied-files"), QByteArray("copy\nfile:///a\nfile:///b")));

    // Every identifier written comes back as itself.
    for (const PasteboardContent &c : contents)
        EXPECT_EQ(MimeTypeMapping::typeForTarget(MimeTypeMapping::mimeForType(c.type)), c.type) << c.type.toStdString();
}
