#include "HistoryFixture.h"

#include "history/ItemText.h"
#include "testmain/TestImages.h"

#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

using namespace qv;
using qvtest::kText;
using qvtest::waitUntil;

namespace {

QByteArray pngBytes(int w = 4, int h = 3)
{
    return qvtest::solidImageBytes(w, h, Qt::red);
}

} // namespace

using ItemTest = qvtest::HistoryFixture;

TEST_F(ItemTest, NewItemHasDatesCountIdPinyinAndTitle)
{
    HistoryItem *a = HistoryItems::insertNew(ctx(), {{kText, QByteArray("  first line\nsecond  \n")}}, QStringLiteral("app"));
    EXPECT_EQ(a->firstCopiedAt(), a->lastCopiedAt());
    EXPECT_TRUE(a->firstCopiedAt().isValid());
    EXPECT_EQ(a->numberOfCopies(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(a->persistentId()).hasMatch()) << a->persistentId().toStdString();
    EXPECT_EQ(a->title(), QStringLiteral("first line\u23CEsecond"));
    EXPECT_EQ(a->application(), QStringLiteral("app"));
    EXPECT_TRUE(a->contentsMd5().isNull()); // the pipeline sets it

    HistoryItem *b = HistoryItems::insertNew(ctx(), {{QStringLiteral("public.png"), pngBytes()}}, std::nullopt);
    EXPECT_FALSE(b->pinyin().isNull());
    EXPECT_EQ(b->pinyin(), QString(""));
    EXPECT_TRUE(b->application().isNull());
    EXPECT_NE(a->persistentId(), b->persistentId());

    // Text that needs the transliterator: "" at first, the pinyin once update() has run.
    const ObjectRef<HistoryItem> c = HistoryItems::insertNew(ctx(), {{kText, QStringLiteral("中文 abc").toUtf8()}}, std::nullopt);
    EXPECT_EQ(c->pinyin(), QString(""));
    HistoryItems::update(*c, *manager);
    EXPECT_TRUE(waitUntil([&] { return c->pinyin() == QStringLiteral("zhongwenabc"); })) << c->pinyin().toStdString();
    EXPECT_FALSE(ctx().hasChanges()); // and saved
    HistoryItem *d = HistoryItems::insertNew(ctx(), {{kText, QByteArray("plain ascii")}}, std::nullopt);
    EXPECT_EQ(d->pinyin(), QStringLiteral("plainascii"));
}

TEST_F(ItemTest, TitleIsTrimmedJoinedAndCut)
{
    struct Case { QString text; QString title; };
    const Case cases[] = {
        {QString(250, QLatin1Char('x')), QString(100, QLatin1Char('x')) + QStringLiteral("...")},
        {QString(100, QLatin1Char('y')), QString(100, QLatin1Char('y'))},
        {QStringLiteral("\n\n one\ntwo \n\n"), QStringLiteral("one\u23CEtwo")},
        {QStringLiteral("   "), QString()},
        // A NUL would end the title for SQL and for other readers of the store.
        {QString::fromUtf8("\0 before\0after\0", 15), QStringLiteral("\u2400 before\u2400after\u2400")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ItemText::clean(c.text), c.title) << c.text.toStdString();
    // Graphemes, not code units: 101 flags cut after the 100th.
    QString flags;
    for (int i = 0; i < 101; ++i)
        flags += QStringLiteral("🇫🇷");
    EXPECT_EQ(ItemText::clean(flags), flags.left(400) + QStringLiteral("..."));
}

// What a view shows of a stored text: at most 2000 characters and "…", cut between
// user-perceived characters, however long the stored text (a synced title may be 64 KiB,
// one written by another program megabytes).
TEST(ShownText, LongTextsAreCutBetweenCharactersToWhatAViewCanShow)
{
    const qsizetype n = ItemText::kShownLength;
    const QString ellipsis(QChar(0x2026));
    const QString flag = QStringLiteral("🇫🇷");                 // two surrogate pairs, one character
    const QString accented = QStringLiteral("e\u0301");          // e + combining acute
    const QString piled = QStringLiteral("a") + QString(200, QChar(0x0301)); // one letter, 200 marks
    struct Case {
        const char *what;
        QString text;
        QString shown;
    };
    const Case cases[] = {
        {"empty", QString(), QString()},
        {"short", QStringLiteral("short"), QStringLiteral("short")},
        {"exactly the length", QString(n, QLatin1Char('x')), QString(n, QLatin1Char('x'))},
        {"one more", QString(n + 1, QLatin1Char('x')), QString(n, QLatin1Char('x')) + ellipsis},
        {"five million", QString(5'000'000, QLatin1Char('y')), QString(n, QLatin1Char('y')) + ellipsis},
        {"a flag across the cut", QString(n - 1, QLatin1Char('x')) + flag + QStringLiteral("tail"),
         QString(n - 1, QLatin1Char('x')) + ellipsis},
        {"a surrogate pair across the cut", QString(n - 1, QLatin1Char('x')) + QStringLiteral("😀") + QStringLiteral("tail"),
         QString(n - 1, QLatin1Char('x')) + ellipsis},
        {"a combining mark after the cut", QString(n - 1, QLatin1Char('x')) + accented + QStringLiteral("tail"),
         QString(n - 1, QLatin1Char('x')) + ellipsis},
        {"marks piled on a letter just before the cut", QString(n - 10, QLatin1Char('x')) + piled,
         QString(n - 10, QLatin1Char('x')) + ellipsis},
        {"marks piled from far before the cut", QString(n - 100, QLatin1Char('x')) + piled,
         (QString(n - 100, QLatin1Char('x')) + piled).left(n) + ellipsis},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString shown = ItemText::shown(c.text);
        EXPECT_EQ(shown.size(), c.shown.size());
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(shown.isNull(), c.text.isNull());
    }
}

TEST_F(ItemTest, TitleFromRichTextHtmlAndFiles)
{
    HistoryItem *rtf = item({{QStringLiteral("public.rtf"), QByteArray(R"({\rtf1\ansi{\fonttbl\f0 Arial;}\f0 Rich\par text})")}});
    EXPECT_EQ(rtf->title(), QStringLiteral("Rich\u23CEtext"));
    HistoryItem *html = item({{QStringLiteral("public.html"), QByteArray("<p>Hello <b>web</b></p><p>two</p>")}});
    EXPECT_EQ(html->title(), QStringLiteral("Hello web\u23CEtwo"));
    // Files by their paths, every file of a copy one a line; other URLs as their text.
    const QString fileURL = QStringLiteral("public.file-url");
    struct FileCase {
        QList<QByteArray> urls;
        QString title;
    };
    const FileCase files[] = {
        {{"file:///home/u/My%20File.txt"}, QStringLiteral("/home/u/My File.txt")},
        {{"file:///tmp/fx/notes.txt", "file:///tmp/fx/photo.jpg"}, QStringLiteral("/tmp/fx/notes.txt\u23CE/tmp/fx/photo.jpg")},
        {{"smb://server/My%20Share/a.txt"}, QStringLiteral("smb://server/My Share/a.txt")},
        {{"not a url", "file:///tmp/b.txt"}, QStringLiteral("/tmp/b.txt")},
    };
    for (const FileCase &c : files) {
        QList<QPair<QString, QByteArray>> contents;
        for (const QByteArray &url : c.urls)
            contents.append({fileURL, url});
        HistoryItem *file = item(contents);
        EXPECT_EQ(file->title(), c.title) << c.urls.join(' ').toStdString();
        EXPECT_EQ(ItemText::plainTextContent(*file), c.title);
    }

    // A blank text wins the title with "", the stricter builder moves on to the RTF.
    HistoryItem *blank = item({{kText, QByteArray("   ")}, {QStringLiteral("public.rtf"), QByteArray(R"({\rtf1 Behind})")}});
    EXPECT_EQ(ItemText::plainTextContent(*blank), QString());
    EXPECT_EQ(ItemText::buildText(*blank), QStringLiteral("Behind"));
    HistoryItem *nothing = item({{QStringLiteral("com.adobe.pdf"), QByteArray("%PDF")}});
    EXPECT_FALSE(ItemText::buildText(*nothing));
}

// Text that is not UTF-8 (Latin-1 from an older program, a stray byte, a text cut inside a
// character) keeps its bytes and has no text, but it has a title: each byte that is no part
// of a character shown as U+FFFD. The stricter builder of missing titles reads it the same way.
TEST_F(ItemTest, TextThatIsNotUtf8IsTitledWithEachStrayByteShown)
{
    const QString bad(QChar(0xFFFD));
    const QByteArray longLatin1 = QByteArray("\n\n  ") + QByteArray("caf\xE9 ").repeated(20000); // past the head that titles read
    struct Case {
        const char *name;
        QByteArray bytes;
        QString title;
    };
    const Case cases[] = {
        {"Latin-1", QByteArray("caf\xE9 cr\xE8me"), QStringLiteral("caf") + bad + QStringLiteral(" cr") + bad + QStringLiteral("me")},
        {"a stray byte between lines", QByteArray("  one \xFF\ntwo\n"), QStringLiteral("one ") + bad + QStringLiteral("\u23CEtwo")},
        {"only stray bytes", QByteArray("\xFF\xFE"), bad + bad},
        {"cut inside a character", QByteArray("na\xC3"), QStringLiteral("na") + bad},
        {"long", longLatin1, (QStringLiteral("caf") + bad + QLatin1Char(' ')).repeated(20).left(100) + QStringLiteral("...")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // With RTF beside it: the plain text still names the item, as a readable one does.
        HistoryItem *i = item({{kText, c.bytes}, {QStringLiteral("public.rtf"), QByteArray(R"({\rtf1 Other})")}});
        EXPECT_FALSE(ItemContents::text(*i));
        EXPECT_EQ(i->title(), c.title);
        EXPECT_EQ(ItemText::buildText(*i), c.title);
        EXPECT_EQ(ItemContents::contentData(*i, QStringList{kText}), c.bytes); // the bytes as copied
    }
}

TEST_F(ItemTest, TextFollowsSummaryThenTypeOrder)
{
    // Full flag without a summary: no text, though the bytes hold one; loadText reads them.
    HistoryItem *a = textItem(QStringLiteral("bytes"));
    a->contents().first()->setMetadata(QString());
    a->contents().first()->setIsMetadataFull(true);
    EXPECT_FALSE(ItemContents::text(*a));
    EXPECT_EQ(ItemContents::loadText(*a), QStringLiteral("bytes"));

    // Empty bytes of the first type move on to the next type.
    HistoryItem *b = item({{QStringLiteral("public.text"), QByteArray("second")}, {kText, QByteArray()}});
    EXPECT_EQ(ItemContents::text(*b), QStringLiteral("second"));

    // Invalid UTF-8: no text, and no later type is tried by text().
    HistoryItem *c = item({{kText, QByteArray("\xff\xfe")}, {QStringLiteral("public.text"), QByteArray("ok")}});
    EXPECT_FALSE(ItemContents::text(*c));
    EXPECT_EQ(ItemContents::loadText(*c), QStringLiteral("ok"));

    // textContent goes by type order, contentData by content order.
    HistoryItem *d = item({{QStringLiteral("public.plain-text"), QByteArray("p")}, {kText, QByteArray("u")}});
    EXPECT_EQ(ItemContents::textContent(*d)->type(), kText);
    EXPECT_EQ(ItemContents::contentData(*d, QStringList{kText, QStringLiteral("public.plain-text")}), QByteArray("p"));

    // After a save the bytes live in the content file; the non-blocking read finds them.
    HistoryItem *e = textItem(QString(3000, QLatin1Char('z')));
    ASSERT_TRUE(save());
    const auto path = ItemContents::localFilePath(*e, QStringList{kText});
    ASSERT_TRUE(path);
    ASSERT_TRUE(qvtest::waitUntil([&] { return QFileInfo(*path).size() == 3000; })); // written after the save
    e->contents().first()->setCachingData(std::nullopt);
    auto f = ItemContents::loadContentData(*e, QStringList{kText});
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.isFinished(); }));
    EXPECT_EQ(f.result(), QByteArray(3000, 'z'));
}

TEST_F(ItemTest, TextAsUtf8IsTheTextsOwnEncodingTakenFromTheBytes)
{
    // What a write offers as the item's text without decoding it: byte for byte what
    // text() gives, encoded again, or nothing where text() gives nothing.
    const QByteArray longCjk = QStringLiteral("\u7684\u4e00\u662f\u5728 long text\n").repeated(30000).toUtf8(); // beyond any summary
    const QByteArray bom("\xEF\xBB\xBF");
    struct Case {
        const char *name;
        QList<QPair<QString, QByteArray>> contents;
        bool fullFlagWithoutSummary = false;
    };
    const QList<Case> cases{
        {"short text, whole in its summary", {{kText, QByteArray("short text")}}},
        {"long text", {{kText, longCjk}}},
        {"long text after a byte-order mark", {{kText, bom + longCjk}}},
        {"short text after a byte-order mark", {{kText, bom + "short"}}},
        {"invalid bytes end the search", {{kText, QByteArray("\xff\xfe") + longCjk}, {QStringLiteral("public.text"), QByteArray("ok")}}},
        {"empty bytes move on to the next type", {{QStringLiteral("public.text"), QByteArray("second")}, {kText, QByteArray()}}},
        {"no text at all", {{QStringLiteral("public.html"), QByteArray("<p>rich</p>")}}},
        {"full flag without a summary", {{kText, QByteArray("bytes")}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HistoryItem *i = item(c.contents);
        if (c.fullFlagWithoutSummary) {
            i->contents().first()->setMetadata(QString());
            i->contents().first()->setIsMetadataFull(true);
        }
        const std::optional<QString> text = ItemContents::text(*i);
        const std::optional<QByteArray> utf8 = ItemContents::textUtf8(*i);
        ASSERT_EQ(utf8.has_value(), text.has_value());
        if (text) {
            EXPECT_TRUE(*utf8 == text->toUtf8()) << "sizes " << utf8->size() << " and " << text->toUtf8().size();
        }
    }
}

TEST_F(ItemTest, AddedTextReplacesTheContentOfItsTypeAndItsSummaryAtOnce)
{
    HistoryItem *a = textItem(QStringLiteral("as copied"));
    ItemContents::addContent(*a, QStringLiteral("rewritten"), kText);
    EXPECT_EQ(a->contentsCount(), 1);
    EXPECT_EQ(ItemContents::text(*a), QStringLiteral("rewritten")); // no stale summary in between

    ItemContents::addContent(*a, QStringLiteral("beside"), QStringLiteral("com.pelmoris.quorvella.mac.ocrtext"));
    EXPECT_EQ(a->contentsCount(), 2);
    EXPECT_EQ(ItemContents::contentData(*a, QStringList{QStringLiteral("com.pelmoris.quorvella.mac.ocrtext")}),
              QByteArray("beside"));
    EXPECT_EQ(ItemContents::text(*a), QStringLiteral("rewritten"));
}

TEST_F(ItemTest, RemoteCopiesAndFiles)
{
    const QString marker = QStringLiteral("com.apple.is-remote-clipboard");
    HistoryItem *remoteText = item({{marker, QByteArray("1")}, {kText, QByteArray("t")},
                                    {QStringLiteral("public.file-url"), QByteArray("file:///tmp/x.txt")}});
    EXPECT_TRUE(ItemContents::isFromRemoteClipboard(*remoteText));
    EXPECT_FALSE(ItemContents::fileURL(*remoteText));

    // A remote JPEG file copy shows the file as its image; another extension does not.
    const QString jpegPath = profile.path() + QStringLiteral("/photo.jpeg");
    QImage img(5, 5, QImage::Format_RGB32);
    img.fill(Qt::blue);
    ASSERT_TRUE(img.save(jpegPath, "JPEG"));
    HistoryItem *jpeg = item({{marker, QByteArray("1")}, {QStringLiteral("public.file-url"), QUrl::fromLocalFile(jpegPath).toEncoded()}});
    EXPECT_TRUE(ItemContents::isRemoteJPEGFile(*jpeg));
    EXPECT_EQ(ItemContents::image(*jpeg).size(), QSize(5, 5));
    const QString jpgPath = profile.path() + QStringLiteral("/photo.jpg");
    QFile::copy(jpegPath, jpgPath);
    HistoryItem *jpg = item({{marker, QByteArray("1")}, {QStringLiteral("public.file-url"), QUrl::fromLocalFile(jpgPath).toEncoded()}});
    EXPECT_TRUE(ItemContents::image(*jpg).isNull());
    auto loaded = ItemContents::loadImageData(*jpeg);
    ASSERT_TRUE(qvtest::waitUntil([&] { return loaded.isFinished(); }));
    EXPECT_EQ(QImage::fromData(loaded.result().value_or(QByteArray())).size(), QSize(5, 5));
    // A path that is no regular file is never read: no blocking on a FIFO, no endless device.
    const QString fifoPath = profile.path() + QStringLiteral("/pipe.jpeg");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifoPath).constData(), 0600), 0);
    HistoryItem *fifo = item({{marker, QByteArray("1")}, {QStringLiteral("public.file-url"), QUrl::fromLocalFile(fifoPath).toEncoded()}});
    EXPECT_TRUE(ItemContents::image(*fifo).isNull());
    auto fromFifo = ItemContents::loadImageData(*fifo);
    ASSERT_TRUE(qvtest::waitUntil([&] { return fromFifo.isFinished(); }));
    EXPECT_FALSE(fromFifo.result().has_value());

    HistoryItem *local = item({{QStringLiteral("public.file-url"), QByteArray("file:///tmp/a%20b.txt\r\n")}});
    ASSERT_TRUE(ItemContents::fileURL(*local));
    EXPECT_EQ(ItemContents::fileURL(*local)->toLocalFile(), QStringLiteral("/tmp/a b.txt"));
    EXPECT_FALSE(ItemContents::urlFromData(QByteArray("relative/path")));
}

TEST_F(ItemTest, ContentKindsOrder)
{
    HistoryItem *i = item({{kText, QByteArray("HTTPS://Example.com/x")}, {QStringLiteral("public.tiff"), QByteArray("t")},
                           {QStringLiteral("public.png"), pngBytes()}, {QStringLiteral("public.html"), QByteArray("<a>")}});
    QStringList types;
    for (HistoryItemContent *c : ItemText::contentKinds(*i))
        types << c->type();
    EXPECT_EQ(types, (QStringList{"public.png", "public.tiff", "public.html", kText, kText}));

    HistoryItem *noId = item({{QStringLiteral("public.png"), pngBytes()}});
    noId->contents().first()->setPersistentId(QString());
    EXPECT_TRUE(ItemText::contentKinds(*noId).isEmpty());
}

TEST_F(ItemTest, DeleteWithContentsLeavesListsAndSaves)
{
    HistoryItem *i = textItem(QStringLiteral("x"));
    GroupItem *l1 = list(), *l2 = list();
    l1->addItemsObject(i);
    l2->addItemsObject(i);
    ASSERT_TRUE(save());
    HistoryItems::deleteWithContents(*i, *manager);
    EXPECT_FALSE(ctx().hasChanges());
    EXPECT_TRUE(l1->items().isEmpty());
    EXPECT_TRUE(l2->items().isEmpty());
    EXPECT_EQ(ctx().count(FetchRequest(EntityKind::HistoryItemContent)), 0);
    EXPECT_EQ(ctx().count(FetchRequest(EntityKind::HistoryItem)), 0);
}

TEST_F(ItemTest, DuplicateCopiesEverythingButLists)
{
    HistoryItem *i = textItem(QStringLiteral("copied"));
    i->setAlias(QStringLiteral("al"));
    i->setNumberOfCopies(3);
    list()->addItemsObject(i);
    ASSERT_TRUE(save());
    HistoryItem *copy = HistoryItems::duplicate(*i, ctx());
    EXPECT_EQ(copy->persistentId(), i->persistentId());
    EXPECT_EQ(copy->alias(), QStringLiteral("al"));
    EXPECT_EQ(copy->numberOfCopies(), 3);
    EXPECT_TRUE(copy->groups().isEmpty());
    EXPECT_EQ(ItemContents::text(*copy), QStringLiteral("copied"));
    EXPECT_EQ(copy->contents().first()->persistentId(), i->contents().first()->persistentId());
}

TEST_F(ItemTest, PinIsUniqueAcrossItems)
{
    HistoryItem *a = textItem(QStringLiteral("a"), 1);
    HistoryItem *b = textItem(QStringLiteral("b"), 2);
    a->setPin(QStringLiteral("a"));
    ASSERT_TRUE(save());

    b->setPin(QStringLiteral("a"));
    const SaveResult r = ctx().save(QStringLiteral("test"));
    ASSERT_EQ(r.validationErrors.size(), 1);
    EXPECT_EQ(r.validationErrors.first().domain, QStringLiteral("keyUsed"));
    EXPECT_EQ(r.validationErrors.first().code, 1);
    EXPECT_TRUE(b->pin().isEmpty()); // only the pin change was rolled back

    // The holder re-saves its own pin; empty pins never clash.
    a->setPin(QStringLiteral("b"));
    a->setPin(QStringLiteral("a"));
    a->setTitle(QStringLiteral("changed"));
    EXPECT_TRUE(ctx().save(QStringLiteral("test")).validationErrors.isEmpty());
    HistoryItem *c = textItem(QStringLiteral("c"), 3);
    c->setPin(QString(""));
    b->setPin(QString(""));
    EXPECT_TRUE(ctx().save(QStringLiteral("test")).validationErrors.isEmpty());
    // Two new items claiming one pin in the same save: one of them is refused.
    HistoryItem *d = textItem(QStringLiteral("d"), 4), *e = textItem(QStringLiteral("e"), 5);
    d->setPin(QStringLiteral("z"));
    e->setPin(QStringLiteral("z"));
    EXPECT_FALSE(ctx().save(QStringLiteral("test")).validationErrors.isEmpty());
}
