/*
 * Drives the preview pane with saved history items and checks what a user would see: the section
 * chosen, the texts, the footer, the image or file view and the paste button. The fixture gives
 * each test its own pane and temporary directory, and counts paste requests. A typical test saves
 * an item, shows it, settles so that background loading can finish, and then reads the pane. Some
 * tests look before settling, to pin down what appears at once. Several also write a render of the
 * pane under a name.
 */
#include "preview/ClipPreview.h"
#include "preview/CodeLinesView.h"
#include "preview/QuickLookupView.h"

#include "PreviewSupport.h"
#include "store/ContentFileDataStorage.h"
#include "store/FakeContentMirror.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/PersistentContainer.h"
#include "foundation/CoreUtils.h"
#include "foundation/UserDefaults.h"
#include "testmain/TestImages.h"

#include <QFile>
#include <QFileInfo>
#include <QPdfWriter>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace qv;
using namespace qvtest;

namespace {

// The content type under which these tests store an image's recognised text.
const QString kOcr = QStringLiteral("com.pelmoris.quorvella.mac.ocrtext");

// Joins numbered rows without a trailing newline, so 300 rows hold 299 line feeds. The line must
// contain %1, which becomes the row number from 0.
QString longText(int lines, const QString &line)
{
    QStringList l;
    for (int i = 0; i < lines; ++i)
        l << line.arg(i);
    return l.join(QLatin1Char('\n'));
}

struct ClipPreviewTest : PreviewFixture {
    ClipPreviewTest()
    {
        pane = std::make_unique<ClipPreview>(*manager);
        pane->setSourceAppName(QStringLiteral("Editor"));
        // Only counts, so a test can see that a paste was asked for without one taking place.
        pane->setActionClicked([this] { ++pastes; });
    }
    // The pane goes first, and settling happens while the base fixture and the temporary directory
    // still exist, so work the pane left pending does not outlive what it uses.
    ~ClipPreviewTest() override
    {
        pane.reset();
        settle();
    }
    void show(const ObjectId &id)
    {
        pane->setItem(id);
        pane->show();
        settle();
    }
    // Writes a file into the temporary directory and returns its path. The QFile closes on return,
    // so the bytes are on disk before the caller uses the path.
    QString file(const QString &name, const QByteArray &bytes)
    {
        QFile f(dir.path() + QLatin1Char('/') + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }

    QTemporaryDir dir;
    std::unique_ptr<ClipPreview> pane;
    int pastes = 0;
};

} // namespace

TEST_F(ClipPreviewTest, LongTextShowsItsSummaryAtOnceAndTheWholeTextWhenExpanded)
{
    // 300 rows make 7989 characters, well above the 2000 of the collapsed text, so the pane has
    // something to expand.
    const QString text = longText(300, QStringLiteral("row %1 of the copied text"));
    ASSERT_GT(text.size(), 3000);
    const ObjectId id = saved(textItem(text));

    pane->setItem(id);
    // Before any worker has answered: the stored summary, nothing read from disk.
    EXPECT_EQ(pane->section(), ClipPreview::Section::text);
    EXPECT_EQ(pane->collapsedText(), text.left(2000));
    EXPECT_TRUE(pane->canExpand());
    EXPECT_TRUE(pane->footerTexts().isEmpty());

    pane->show();
    settle();
    // The full text is available once loading has settled, even though the pane is still
    // collapsed.
    EXPECT_EQ(pane->text(), text);
    // The 299 line feeds count as 300 lines: the last row needs no newline of its own.
    EXPECT_EQ(pane->footerTexts(), (QStringList{QStringLiteral("300 lines"), QStringLiteral("%1 characters").arg(text.size())}));

    pane->expand();
    settle();
    EXPECT_TRUE(pane->isExpanded());
    EXPECT_FALSE(pane->canExpand());
    CodeLinesView *rows = pane->expandedView();
    // An assertion that stops the test, since the row reads below make sense only once the rows
    // are there.
    ASSERT_TRUE(rows->isReady());
    EXPECT_EQ(rows->rowText(0), QStringLiteral("row 0 of the copied text"));
    EXPECT_EQ(rows->rowText(rows->rowCount() - 1), QStringLiteral("row 299 of the copied text"));
    EXPECT_LE(rows->height(), ClipPreview::kMaxSectionHeight);

    // A short text is whole: no expand button.
    show(saved(textItem(QStringLiteral("short"))));
    EXPECT_FALSE(pane->canExpand());
    EXPECT_FALSE(pane->isExpanded()) << "a new item starts collapsed";
}

TEST_F(ClipPreviewTest, FooterCountsLineFeedsWhileRowsBreakAtEveryNewline)
{
    // 2104 code units, but the footer says 2103 characters because the CR LF pair counts as one.
    // The single line feed gives 2 lines, while the rows break at CR and again at LF: "a", an
    // empty row, then "bxx...". The run of x takes the text past 2000 so that it can be expanded.
    const QString text = QStringLiteral("a\r\nb") + QString(2100, QLatin1Char('x'));
    show(saved(textItem(text)));
    EXPECT_EQ(pane->footerTexts(), (QStringList{QStringLiteral("2 lines"), QStringLiteral("2103 characters")}));
    pane->expand();
    settle();
    EXPECT_EQ(pane->expandedView()->rowText(0), QStringLiteral("a"));
    EXPECT_EQ(pane->expandedView()->rowText(1), QString());
    EXPECT_TRUE(pane->expandedView()->rowText(2).startsWith(QStringLiteral("bxx")));
}

// A copy offered only as HTML or RTF (a browser's or word processor's selection without
// a plain text): the pane shows its document's text, counted like any text.
TEST_F(ClipPreviewTest, ACopyOfRichTextAloneShowsItsDocumentsText)
{
    // At 23 or more characters each, 200 paragraphs exceed the collapsed limit of 2000 several
    // times over; the last one is row 199.
    QStringList paragraphs;
    for (int i = 0; i < 200; ++i)
        paragraphs << QStringLiteral("<p>paragraph %1 of the page</p>").arg(i);
    const QByteArray longPage = ("<html><body>" + paragraphs.join(QString()) + "</body></html>").toUtf8();
    // An empty footer means that the case does not check it. The first count is 13 + 1 + 15 = 29:
    // heading, line break and paragraph, with neither the title nor the image adding anything.
    const struct {
        const char *what;
        QList<QPair<QString, QByteArray>> contents;
        QString collapsedStart;
        QStringList footer;
        bool canExpand;
    } cases[] = {
        {"HTML only",
         {{kHtml, "<html><head><title>not shown</title></head><body><h1>Release notes</h1><p>Fixed <b>two</b> bugs."
                  "<img src=\"https://example.com/tracker.png\"></p></body></html>"}},
         QStringLiteral("Release notes\nFixed two bugs."),
         {QStringLiteral("2 lines"), QStringLiteral("29 characters")},
         false},
        {"RTF only", {{QStringLiteral("public.rtf"), R"({\rtf1\ansi Hello {\b bold} world\par second line})"}},
         QStringLiteral("Hello bold world\nsecond line"),
         {QStringLiteral("2 lines"), QStringLiteral("28 characters")},
         false},
        {"a long HTML page", {{kHtml, longPage}}, QStringLiteral("paragraph 0 of the page\nparagraph 1"), {}, true},
        {"one line of HTML", {{kHtml, "<span>one</span>"}}, QStringLiteral("one"), {QStringLiteral("1 line"), QStringLiteral("3 characters")}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        show(savedItem(c.contents));
        EXPECT_EQ(pane->section(), ClipPreview::Section::text);
        // Compares only the start, because the long page is cut off at the collapsed limit.
        EXPECT_TRUE(pane->collapsedText().startsWith(c.collapsedStart)) << pane->collapsedText().left(200).toStdString();
        EXPECT_LE(pane->collapsedText().size(), 2000);
        EXPECT_EQ(pane->canExpand(), c.canExpand);
        if (!c.footer.isEmpty()) {
            EXPECT_EQ(pane->footerTexts(), c.footer);
        }
        EXPECT_GT(pane->height(), 60) << "more than a footer";
        if (c.canExpand) {
            pane->expand();
            settle();
            ASSERT_TRUE(pane->expandedView()->isReady());
            EXPECT_EQ(pane->expandedView()->rowText(199), QStringLiteral("paragraph 199 of the page"));
        }
    }
    // The loop ends on the one-line case, so the first case is shown again for the render.
    show(savedItem(cases[0].contents));
    renderTo(*pane, QStringLiteral("pane-html-only"));
}

TEST_F(ClipPreviewTest, OutputFormatsApplyToExpandedRowsOnly)
{
    UserDefaults::standard().set(QStringLiteral("outputPreview"), true);
    UserDefaults::standard().set(QStringLiteral("upperCase"), true);
    // 200 rows, 3889 characters in all, so the pane can be expanded and the formatted rows
    // compared with the unformatted collapsed text.
    const QString text = longText(200, QStringLiteral("mixed Case line %1"));
    show(saved(textItem(text)));
    EXPECT_EQ(pane->collapsedText(), text.left(2000));
    pane->expand();
    settle();
    EXPECT_EQ(pane->expandedView()->rowText(0), QStringLiteral("MIXED CASE LINE 0"));

    UserDefaults::standard().set(QStringLiteral("outputPreview"), false);
    // Read without settling: rows already on screen have to follow the changed setting at once.
    EXPECT_EQ(pane->expandedView()->rowText(0), QStringLiteral("mixed Case line 0"));
}

TEST_F(ClipPreviewTest, ImageShowsScaledToTheWidthWithItsRecognisedText)
{
    const QByteArray png = solidImageBytes(800, 600, Qt::red);
    const ObjectId id = savedItem({{kPng, png}, {kOcr, "TOTAL 42.00"}, {kText, "caption"}});
    pane->setItem(id);
    // Unlike a text, which has a stored summary, an image has nothing to show until its bytes are
    // loaded.
    EXPECT_EQ(pane->section(), ClipPreview::Section::spinner);
    pane->show();
    settle();
    ASSERT_EQ(pane->section(), ClipPreview::Section::image);
    EXPECT_EQ(pane->imageSize(), QSize(800, 600));
    // The height follows the width: 600 * 400 / 800 = 300 at a width of 400.
    EXPECT_EQ(ClipPreview::previewHeight(pane->imageSize(), pane->maxWidth()), 300);
    EXPECT_EQ(pane->imageView()->height(), 300);
    EXPECT_EQ(pane->recognizedText(), QStringLiteral("TOTAL 42.00"));
    const QStringList footer = pane->footerTexts();
    // Caption, a middle entry that is not compared here, and the size in pixels.
    ASSERT_EQ(footer.size(), 3) << footer.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(footer[0], QStringLiteral("caption"));
    // The two bytes are the UTF-8 form of the multiplication sign. The literal is split after them
    // because a hex escape takes in every hex digit that follows, and would swallow the 600.
    EXPECT_EQ(footer[2], QString::fromUtf8("(800\xc3\x97""600)"));
    EXPECT_FALSE(footer.join(QString()).contains(QStringLiteral("lines"))) << "images show no counts";

    struct Case {
        std::optional<QSize> size;
        std::optional<int> height;
    };
    // Small images are scaled up as well, so 16 by 16 becomes 400 high. An unknown size or a width
    // of 0 gives no height, which also keeps the scaling from dividing by zero.
    for (const Case &c : {Case{QSize(800, 600), 300}, Case{QSize(16, 16), 400}, Case{std::nullopt, std::nullopt},
                          Case{QSize(0, 10), std::nullopt}})
        EXPECT_EQ(ClipPreview::previewHeight(c.size, 400), c.height);

    // Recognised text that is empty shows no section.
    show(savedItem({{kPng, png}, {kOcr, ""}}));
    EXPECT_TRUE(pane->recognizedText().isEmpty());
}

// With a sync folder, the pane puts the file of each content of the item it shows in step
// with its sync copy, and shows what was only there.
TEST_F(ClipPreviewTest, ShowingAnItemSyncsEachOfItsContentFiles)
{
    auto mirror = std::make_shared<FakeContentMirror>(dir.path() + QStringLiteral("/sync"));
    auto storage = std::make_shared<ContentFileDataStorage>(ContentFileStorage(dir.path() + QStringLiteral("/files"), mirror));
    // Has to come before the item is saved, so that its contents are written as files in this
    // storage.
    manager->persistentContainer()->setContentDataStorage(storage);
    const QByteArray png = solidImageBytes(40, 30, Qt::blue);
    const ObjectId id = savedItem({{kPng, png}, {kOcr, "TOTAL 42.00"}, {kText, "caption"}});
    QStringList names;
    for (HistoryItemContent *c : live(id)->contents())
        names << *ContentFileDataStorage::fileName(*c);
    ASSERT_EQ(names.size(), 3);
    // The picture and its text are only in the sync folder now.
    for (const QString &name : names) {
        // File names end with their content type. The caption keeps its local file, while the
        // other two can now come only from the sync folder.
        if (!name.endsWith(kText)) {
            ASSERT_TRUE(QFile::remove(storage->files().pathFor(name)));
        }
    }
    // Saving the item may already have called the mirror; only calls after this point belong to
    // showing it.
    const qsizetype before = mirror->calls().size();

    show(id);
    ASSERT_EQ(pane->section(), ClipPreview::Section::image);
    EXPECT_EQ(pane->imageSize(), QSize(40, 30));
    EXPECT_EQ(pane->recognizedText(), QStringLiteral("TOTAL 42.00"));
    QStringList asked = mirror->calls().mid(before);
    // Both lists are sorted, so the order in which the contents are synced does not matter, but a
    // missing or repeated call still fails.
    asked.sort();
    QStringList expected;
    // One call for each content, in both directions, including the caption whose local file was
    // never removed.
    for (const QString &name : names)
        expected << QStringLiteral("sync %1 down=1 up=1").arg(name);
    expected.sort();
    EXPECT_EQ(asked, expected);
}

TEST_F(ClipPreviewTest, CopiedFileShowsThroughTheFilePreviewWithItsFacts)
{
    const QString path = file(QStringLiteral("shot.png"), solidImageBytes(100, 50, Qt::blue));
    const QByteArray url = QUrl::fromLocalFile(path).toEncoded();
    // The spaces and the newline around the path are there to be trimmed in the footer.
    show(savedItem({{kFileUrl, url}, {kText, ("  " + path + "\n").toUtf8()}}));
    ASSERT_EQ(pane->section(), ClipPreview::Section::file);
    EXPECT_EQ(pane->fileView()->kind(), FilePreview::Kind::image);
    // 100 by 50 scaled up to a width of 400: 50 * 400 / 100 = 200.
    EXPECT_EQ(pane->fileView()->height(), 200);
    const QStringList footer = pane->footerTexts();
    ASSERT_EQ(footer.size(), 3) << footer.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(footer[0].startsWith(QStringLiteral("/"))) << "the item's text, trimmed";
    EXPECT_EQ(footer[2], QString::fromUtf8("(100\xc3\x97""50)"));

    // The same copy from another device shows no file.
    show(savedItem({{kFileUrl, url}, {QStringLiteral("com.apple.is-remote-clipboard"), ""}, {kText, path.toUtf8()}}));
    // The file still exists at this path, so it is the marker among the contents that makes the
    // pane fall back to the text.
    EXPECT_EQ(pane->section(), ClipPreview::Section::text);
}

// A copy of several files lists every file with its size, and the footer counts them all.
TEST_F(ClipPreviewTest, ACopyOfSeveralFilesListsEveryFileAndCountsTheirBytes)
{
    const QString notes = file(QStringLiteral("notes.txt"), QByteArray(17, 'n'));
    const QString photo = file(QStringLiteral("photo.png"), solidImageBytes(100, 50, Qt::blue));
    // The size of the PNG is read back from disk, since it depends on the encoder; the notes file
    // is 17 bytes by construction.
    const qint64 total = 17 + QFileInfo(photo).size();
    show(savedItem({{kFileUrl, QUrl::fromLocalFile(notes).toEncoded()}, {kFileUrl, QUrl::fromLocalFile(photo).toEncoded()}}));
    ASSERT_EQ(pane->section(), ClipPreview::Section::file);
    ASSERT_FALSE(pane->fileView()->isLoading());
    // Several files appear as a text listing, one line each in the order they were copied, not as
    // a preview of the first.
    EXPECT_EQ(pane->fileView()->kind(), FilePreview::Kind::text);
    const QStringList lines = pane->fileView()->preview().text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << pane->fileView()->preview().text.toStdString();
    // Each line is the path, two spaces and the formatted size in brackets.
    EXPECT_EQ(lines[0], notes + QStringLiteral("  (") + CoreUtils::formattedByteCount(17) + QLatin1Char(')'));
    EXPECT_TRUE(lines[1].startsWith(photo + QStringLiteral("  ("))) << lines[1].toStdString();
    EXPECT_TRUE(pane->footerTexts().contains(CoreUtils::formattedByteCount(total))) << pane->footerTexts().join(QLatin1Char('|')).toStdString();
    renderTo(*pane, QStringLiteral("pane-files"));
}

TEST_F(ClipPreviewTest, HostileFilePathsShowOnlyACardAndNeverBlock)
{
    // Opening a pipe for reading blocks until a writer appears, and none ever does here, so a pane
    // that opened it would hang the test.
    const QString fifo = dir.path() + QStringLiteral("/pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Besides the pipe: an endless device, a process file, a file on another host, a web address
    // and a directory. None of them is a regular local file with contents to preview.
    const QByteArray urls[] = {QUrl::fromLocalFile(fifo).toEncoded(), "file:///dev/zero", "file:///proc/self/environ",
                               "file://server/share/secret.txt", "https://example.com/x.png",
                               QUrl::fromLocalFile(dir.path()).toEncoded()};
    for (const QByteArray &url : urls) {
        show(savedItem({{kFileUrl, url}, {kText, url}}));
        EXPECT_EQ(pane->section(), ClipPreview::Section::file) << url.constData();
        // The section is still the file one, but as a card of facts: the empty text checked next
        // shows that no contents were taken from the target.
        EXPECT_EQ(pane->fileView()->kind(), FilePreview::Kind::info) << url.constData();
        EXPECT_TRUE(pane->fileView()->preview().text.isEmpty()) << url.constData();
    }
}

// Switching items drops whatever was still loading for the one before: no image, size
// or text of an earlier item ever shows on the new one.
TEST_F(ClipPreviewTest, ANewItemNeverShowsWhatWasLoadingForThePreviousOne)
{
    const ObjectId image = savedItem({{kPng, solidImageBytes(1600, 1200, Qt::red)}, {kText, "image caption"}});
    const QString path = file(QStringLiteral("f.png"), solidImageBytes(10, 10, Qt::red));
    const ObjectId copiedFile = savedItem({{kFileUrl, QUrl::fromLocalFile(path).toEncoded()}});
    const ObjectId text = saved(textItem(QStringLiteral("plain words")));
    pane->show();
    for (const ObjectId &first : {image, copiedFile}) {
        pane->setItem(first);
        // Follows the first item with no settling in between, so its loading has had no chance to
        // be delivered. Settling afterwards lets late results arrive, and the checks then show
        // that they were dropped.
        pane->setItem(text);
        settle();
        EXPECT_EQ(pane->section(), ClipPreview::Section::text);
        // Image size, image path and file URL are all optional and must be unset, not merely
        // empty.
        EXPECT_FALSE(pane->imageSize());
        EXPECT_FALSE(pane->imagePreviewPath());
        EXPECT_FALSE(pane->fileUrl());
        EXPECT_EQ(pane->text(), QStringLiteral("plain words"));
        EXPECT_EQ(pane->collapsedText(), QStringLiteral("plain words"));
    }
    // A deleted item shows nothing.
    HistoryItems::deleteWithContents(*live(text), *manager);
    // The id outlives its item, so the pane has to cope with an id that no longer leads to
    // anything.
    show(text);
    EXPECT_EQ(pane->section(), ClipPreview::Section::none);
    EXPECT_TRUE(pane->footerTexts().isEmpty());
}

TEST_F(ClipPreviewTest, PasteButtonAndReturnCallTheCallersAction)
{
    show(saved(textItem(QStringLiteral("x"))));
    EXPECT_EQ(pane->pasteButtonText(), QStringLiteral("Paste to Editor"));
    // Drawn whole wherever it has its room, whatever the application's name.
    for (const char *app : {"Editor", "Gtkfield.py", "LibreOffice Writer"}) {
        // A new name changes the width the button needs, so the pane is resized and pending events
        // are processed before the drawn label is compared with the full one.
        pane->setSourceAppName(QString::fromLatin1(app));
        pane->adjustSize();
        QCoreApplication::processEvents();
        EXPECT_EQ(pane->shownPasteButtonText(), pane->pasteButtonText()) << app;
    }
    pane->clickPaste();
    EXPECT_EQ(pastes, 1);
    pane->activateWindow();
    // Waits for the window to become active, so that Return is sent to a pane that can have
    // keyboard focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(pane.get()));
    QTest::keyClick(pane.get(), Qt::Key_Return);
    // One for the click and one for Return; a key press that fired the action twice would give 3.
    EXPECT_EQ(pastes, 2);
}

// Renders for a person to look at: a text, an HTML, an image and a file item.
TEST_F(ClipPreviewTest, RendersEachKindOfItem)
{
    const QString code = QStringLiteral(
        "#include <stdio.h>\n\n/* Greets the user. */\nint main(void) {\n    const char *name = \"world\";\n"
        "    printf(\"hello, %s\\n\", name); // 42\n    return 0;\n}\n");
    show(saved(textItem(code)));
    // The language is worked out from the text alone, as the item carries no file name.
    EXPECT_EQ(pane->languageFile(), QStringLiteral("cpp.lang"));
    const QImage text = renderTo(*pane, QStringLiteral("pane-text"));
    // Looks for some pixels close to blue instead of an exact picture, since fonts and smoothing
    // differ between machines.
    EXPECT_GT(pixelsNear(text, QColor(0, 0, 255), 60), 0) << "keywords in colour";

    const QByteArray page = "<html><body><h1>Release notes</h1><p>Fixed <b>two</b> bugs.</p>"
                            "<img src=\"https://example.com/tracker.png\"></body></html>";
    show(savedItem({{kHtml, page}, {kText, "Release notes\nFixed two bugs."}}));
    renderTo(*pane, QStringLiteral("pane-html"));

    show(savedItem({{kPng, solidImageBytes(640, 360, QColor(40, 120, 220))}, {kOcr, "Quarterly report: revenue up 12%"}}));
    const QImage image = renderTo(*pane, QStringLiteral("pane-image"));
    // At a width of 400 the image is 360 * 400 / 640 = 225 high, about 90000 pixels; requiring
    // more than 80000 leaves room for edges and anything drawn over it.
    EXPECT_GT(pixelsNear(image, QColor(40, 120, 220), 20), 400 * 200);
    // The recognised text lies below the image.
    QScrollBar *scroll = pane->findChild<QScrollArea *>()->verticalScrollBar();
    scroll->setValue(scroll->maximum());
    renderTo(*pane, QStringLiteral("pane-image-scrolled"));

    const QString pdf = dir.path() + QStringLiteral("/invoice.pdf");
    {
        // The inner block matters: the painter is destroyed first and then the writer, which
        // completes the PDF before the pane opens it.
        QPdfWriter writer(pdf);
        QPainter p(&writer);
        // The band fills the top quarter and the text box starts a third of the way down, so the
        // two do not overlap.
        p.fillRect(QRect(0, 0, writer.width(), writer.height() / 4), QColor(200, 40, 40));
        QFont f = p.font();
        f.setPointSize(28);
        p.setFont(f);
        p.drawText(QRect(0, writer.height() / 3, writer.width(), writer.height() / 4), Qt::AlignCenter, QStringLiteral("INVOICE 2024-117"));
    }
    show(savedItem({{kFileUrl, QUrl::fromLocalFile(pdf).toEncoded()}, {kText, pdf.toUtf8()}}));
    EXPECT_EQ(pane->fileView()->kind(), FilePreview::Kind::pdf);
    renderTo(*pane, QStringLiteral("pane-file"));
}
