/*
 * Drives the editor of one stored history item through its life: loading the item's best text,
 * counting and cutting the facts row, saving the edited text back and showing the result. Loading
 * starts when the view is shown and finishes in the event loop, so tests show, settle, and only
 * then read or edit. After a save they look at the stored item through a fresh snapshot and not at
 * the view. The commit and paste callbacks only raise counters in the fixture. One test also feeds
 * SafeHtml directly to show that parsing HTML reads nothing from outside.
 */
#include "preview/HistoryEditorView.h"
#include "preview/ItemSnapshot.h"
#include "preview/QuickLookupView.h"
#include "viewkit/SafeHtml.h"

#include "PreviewSupport.h"
#include "foundation/CoreUtils.h"
#include "history/DedupeKey.h"
#include "history/ItemText.h"
#include "history/RtfText.h"
#include "testmain/TestImages.h"
#include "viewkit/InputEditor.h"
#include "viewkit/Popover.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace qv;
using namespace qvtest;

namespace {

const QString kRtf = QStringLiteral("public.rtf");
const QString kRtfd = QStringLiteral("com.apple.flat-rtfd");
// A plain text type besides kText. Saving drops it when kText is there to carry the text, and
// keeps it when it is the item's only text.
const QString kPlain = QStringLiteral("public.text");

struct EditorTest : PreviewFixture {
    // The size is set before showing so that the facts row is laid out at a known width. Both
    // callbacks hold the fixture's this, so the returned view must not outlive the test.
    std::unique_ptr<HistoryEditorView> open(const ObjectId &id)
    {
        auto view = std::make_unique<HistoryEditorView>(*manager, id, QStringLiteral("Editor"), [this] { ++commits; },
                                                        [this] { ++pastes; });
        view->resize(480, 360);
        view->show();
        settle();
        return view;
    }
    // Lists the types in stored order and keeps repeats, so a second RTF left behind by a save
    // would show up in the comparison.
    QStringList typesOf(const ObjectId &id)
    {
        QStringList types;
        const auto snapshot = ItemSnapshot::take(ctx(), id);
        for (const auto &c : snapshot->contents)
            types << c.type;
        return types;
    }
    // Takes a new snapshot on each call, so it sees what was saved. The id must belong to an
    // existing item, as the snapshot is used unchecked; a type the item lacks is what the optional
    // is for.
    std::optional<QByteArray> bytes(const ObjectId &id, const QString &type)
    {
        return ItemSnapshot::take(ctx(), id)->data(QStringList{type});
    }
    // Edits through a cursor, as typing does, and so keeps the undo history that setPlainText
    // would clear. A line break in the text starts a new block.
    static void replaceText(InputEditor &editor, const QString &text)
    {
        QTextCursor c(editor.document());
        c.select(QTextCursor::Document);
        c.insertText(text);
    }
    // An empty block has no fragment to ask, hence the comparison of begin and end first. A
    // fragment is a run of characters in one format, so only the start of the text is judged.
    static bool firstRunIsBold(InputEditor &editor)
    {
        const QTextBlock block = editor.document()->begin();
        return block.begin() != block.end() && block.begin().fragment().charFormat().fontWeight() >= QFont::Bold;
    }

    int commits = 0;
    int pastes = 0;
};

// A fact as the row shows it: whole, or its beginning followed by an ellipsis.
bool isShownAs(const QString &shown, const QString &whole)
{
    if (shown == whole)
        return true;
    const QString ellipsis = QString(QChar(0x2026));
    // Dropping the last character leaves the part that must begin the whole text: "/tmp/do…"
    // stands for "/tmp/doc.txt". An ellipsis alone does not count, since an empty beginning would
    // match anything.
    return shown.endsWith(ellipsis) && shown.size() > 1 && whole.startsWith(shown.chopped(1));
}

const QByteArray kBoldRtf = R"({\rtf1\ansi{\fonttbl\f0 Helvetica;}\f0 {\b Rich} text})";

} // namespace

TEST_F(EditorTest, LoadsFromRtfThenHtmlThenPlainText)
{
    struct Case {
        const char *name;
        QList<QPair<QString, QByteArray>> contents;
        QString text;
        bool bold;
    };
    // Every format carries different words, so the text in the editor tells which one was read,
    // and bold tells that its formatting came along. Plain text is listed first where it competes,
    // so the choice goes by type and not by stored order.
    const Case cases[] = {
        {"rtf first", {{kText, "Plain"}, {kHtml, "<b>Html</b>"}, {kRtf, kBoldRtf}}, QStringLiteral("Rich text"), true},
        {"then html", {{kText, "Plain"}, {kHtml, "<p><b>Html</b> page</p>"}}, QStringLiteral("Html page"), true},
        {"html alone", {{kHtml, "<p><b>Html</b> page</p>"}}, QStringLiteral("Html page"), true},
        {"rtf alone", {{kRtf, kBoldRtf}}, QStringLiteral("Rich text"), true},
        {"unreadable rtf falls through", {{kText, "Plain"}, {kRtf, "not rtf at all"}}, QStringLiteral("Plain"), false},
        {"plain", {{kText, "Plain"}}, QStringLiteral("Plain"), false},
    };
    for (const Case &c : cases) {
        auto view = open(savedItem(c.contents));
        ASSERT_TRUE(view->isLoaded()) << c.name;
        EXPECT_EQ(view->content(), HistoryEditorView::Content::editor) << c.name;
        EXPECT_EQ(view->editor()->toPlainText(), c.text) << c.name;
        EXPECT_EQ(firstRunIsBold(*view->editor()), c.bold) << c.name;
    }
}

// Copied HTML is parsed to be edited; nothing it names by URL is ever read.
TEST_F(EditorTest, HtmlNeverLoadsAResource)
{
    QTemporaryDir dir;
    const QString red = dir.path() + QStringLiteral("/red.png");
    {
        QFile f(red);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(solidImageBytes(200, 200, Qt::red));
    }
    const QString css = dir.path() + QStringLiteral("/red.css");
    {
        QFile f(css);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("body, p { color: #ff0000; background-color: #ff0000; }");
    }
    // A relative name would find the file from here.
    const QString previousDir = QDir::currentPath();
    QDir::setCurrent(dir.path());
    const auto restoreDir = qScopeGuard([&] { QDir::setCurrent(previousDir); });
    const QString fileUrl = QUrl::fromLocalFile(red).toString();
    const QString cssUrl = QUrl::fromLocalFile(css).toString();
    // The same red picture is named as a URL, as a bare path and as a relative name, and the sheet
    // both by a link and by an import. Giving arg all three values at once fills the places in one
    // pass, so a percent sign inside a path is not taken for another place.
    const QString html = QStringLiteral(
                             "<html><head><link rel=\"stylesheet\" href=\"%2\"><style>@import url(%2);</style></head>"
                             "<body><p>hello <img src=\"%1\" width=200 height=200><img src=\"%3\"><img src=\"red.png\">"
                             "<img src=\"http://127.0.0.1:9/x.png\"><img src=\"qrc:/qv/colors.json\"></p></body></html>")
                             .arg(fileUrl, cssUrl, red);

    struct Case {
        QString url;
        bool image;
    };
    const QByteArray dataPng = solidImageBytes(4, 4, Qt::green).toBase64();
    // Only the data URL gives a real picture, 4 by 4 pixels, because its bytes are in the URL
    // itself and nothing has to be fetched. The file ones name files that exist, so a blank answer
    // is a refusal and not a failed read.
    const Case cases[] = {
        {fileUrl, false},
        {red, false},
        {cssUrl, false},
        {QStringLiteral("red.png"), false},
        {QStringLiteral("http://127.0.0.1:9/x.png"), false},
        {QStringLiteral("qrc:/qv/colors.json"), false},
        {QStringLiteral("data:image/png;base64,") + QString::fromLatin1(dataPng), true},
    };
    for (const Case &c : cases) {
        const QVariant answer = SafeHtml::resource(QUrl(c.url));
        ASSERT_TRUE(answer.isValid()) << "an invalid answer would let the document load the URL itself";
        // Refused: a one-pixel blank, never an empty image (that makes Qt load the name itself).
        EXPECT_EQ(answer.value<QImage>().size(), c.image ? QSize(4, 4) : QSize(1, 1)) << c.url.toStdString();
    }

    const auto doc = SafeHtml::document(html);
    // A width brings about the layout, and painting asks for the images, so both steps are needed
    // before the absence of red means anything. Nothing in the HTML itself is red: any red pixel
    // would come from the picture or the sheet.
    doc->setTextWidth(400);
    QImage page(400, 400, QImage::Format_ARGB32);
    page.fill(Qt::white);
    {
        // The inner scope ends the painter before the page's pixels are read.
        QPainter p(&page);
        doc->drawContents(&p);
    }
    EXPECT_EQ(pixelsNear(page, Qt::red, 30), 0);

    // The same HTML once more by way of a stored item and the real editor, in case the editor
    // parses it by another way than the document above.
    auto view = open(savedItem({{kText, "hello"}, {kHtml, html.toUtf8()}}));
    EXPECT_EQ(view->editor()->toPlainText().trimmed(), QStringLiteral("hello"));
    EXPECT_EQ(pixelsNear(view->grab().toImage(), Qt::red, 30), 0);
}

TEST_F(EditorTest, SaveRewritesEveryTextAndDropsStaleOnes)
{
    // An item with every kind of text at once. Saving must rewrite one each of kText, RTF and HTML
    // and remove the second RTF, the other plain type and the RTFD, which would still say the old
    // words; the picture is no text and stays.
    const ObjectId id = savedItem({{kText, "old words"},
                                   {kPlain, "old words"},
                                   {kRtf, R"({\rtf1 {\b old} words})"},
                                   {kRtf, R"({\rtf1 old words again})"},
                                   {kRtfd, "rtfd old words"},
                                   {kHtml, "<p><b>old</b> words</p>"},
                                   {kPng, solidImageBytes(4, 4, Qt::red)}});
    // Read before the edit, because the save changes this same item.
    const QString oldDigest = live(id)->contentsMd5();
    auto view = open(id);
    ASSERT_TRUE(view->isLoaded());
    // An accented letter, a Chinese character and a line break, since each format writes them in
    // its own way: UTF-8 bytes, RTF escapes, HTML markup. All three must read back as the same
    // text.
    const QString edited = QString::fromUtf8("new words \xc3\xa9\xe4\xb8\xad\nsecond line");
    replaceText(*view->editor(), edited);
    view->commit();
    settle();

    EXPECT_EQ(commits, 1);
    EXPECT_TRUE(view->removeBackground()) << "the item had HTML";
    EXPECT_FALSE(ctx().hasChanges()) << "saved";
    EXPECT_EQ(typesOf(id), (QStringList{kText, kRtf, kHtml, kPng})) << "stale texts removed, the image kept";
    EXPECT_EQ(QString::fromUtf8(*bytes(id, kText)), edited);
    EXPECT_EQ(RtfText::toPlainText(*bytes(id, kRtf)), edited);
    EXPECT_EQ(ItemText::htmlText(*bytes(id, kHtml))->trimmed(), edited);

    HistoryItem *item = live(id);
    const auto after = ItemSnapshot::take(ctx(), id);
    const ItemSnapshot::Content *summary = after->textContent();
    EXPECT_EQ(summary->metadata, edited) << "the summary follows the new text";
    EXPECT_TRUE(summary->isMetadataFull);
    EXPECT_EQ(item->title(), ItemText::clean(edited));
    EXPECT_NE(item->contentsMd5(), oldDigest);
    // The digest is worked out afresh from the item's contents. A stored one that lagged behind
    // the new text would make the item compare as its old self when duplicates are looked for.
    EXPECT_EQ(item->contentsMd5(), DedupeKey::digest(*item).value_or(QString()));

    // Shown again, the editor reads the saved text.
    view->hide();
    view->show();
    settle();
    EXPECT_EQ(view->editor()->toPlainText(), edited);
}

TEST_F(EditorTest, SaveKeepsTheOnlyTextOfAnotherPlainTypeAndWaitsForTheLoad)
{
    const ObjectId id = savedItem({{kPlain, "legacy text"}});
    auto view = std::make_unique<HistoryEditorView>(*manager, id, QString(), [] {}, [] {});
    // The view has not been shown, so its load has not begun. A refused save is reported by false,
    // and the same call succeeds once the text is there.
    EXPECT_FALSE(view->save()) << "nothing loaded yet: an empty editor must not overwrite the item";
    view->show();
    settle();
    replaceText(*view->editor(), QStringLiteral("edited legacy"));
    ASSERT_TRUE(view->save());
    settle();
    // Here the other plain type is rewritten in place. Removing it as stale, as happens beside
    // kText, would leave the item without any text.
    EXPECT_EQ(typesOf(id), QStringList{kPlain});
    EXPECT_EQ(bytes(id, kPlain), QByteArray("edited legacy"));
    EXPECT_EQ(live(id)->title(), QStringLiteral("edited legacy"));
}

TEST_F(EditorTest, ShowsImageFileOrEditorWithTheStoredItemsFacts)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/doc.txt");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1500, 'x'));
    }
    const QByteArray url = QUrl::fromLocalFile(path).toEncoded();
    struct Case {
        const char *name;
        QList<QPair<QString, QByteArray>> contents;
        HistoryEditorView::Content content;
        QStringList facts;
    };
    // "a\nb\n" has two breaks and so three lines, the last one empty, and the breaks count among
    // its 4 characters. A picture or a file wins over the text stored with it, except for a file
    // from another device, whose path means nothing here even though it exists in this test. The
    // split literal before 600 keeps the hex escape from taking in the digits.
    const Case cases[] = {
        {"text", {{kText, "a\nb\n"}}, HistoryEditorView::Content::editor, {"3 lines", "4 characters"}},
        {"image", {{kPng, solidImageBytes(800, 600, Qt::red)}, {kText, "caption"}}, HistoryEditorView::Content::image,
         {QString::fromUtf8("(800\xc3\x97""600)")}},
        {"file", {{kFileUrl, url}, {kText, path.toUtf8()}}, HistoryEditorView::Content::file, {path, CoreUtils::formattedByteCount(1500)}},
        {"file from another device", {{kFileUrl, url}, {QStringLiteral("com.apple.is-remote-clipboard"), ""}, {kText, "remote"}},
         HistoryEditorView::Content::editor, {"1 line", "6 characters"}},
        {"html alone", {{kHtml, "<p>one <b>two</b></p>"}}, HistoryEditorView::Content::editor, {"1 line", "7 characters"}},
    };
    for (const Case &c : cases) {
        auto view = open(savedItem(c.contents));
        EXPECT_EQ(view->content(), c.content) << c.name;
        // The temporary folder's path may be long enough to be cut: what is shown is the
        // whole fact or its beginning and an ellipsis, and the whole stays in the tooltip.
        EXPECT_EQ(view->factsRow()->wholeTexts(), c.facts) << c.name;
        const QStringList shown = view->factTexts();
        ASSERT_EQ(shown.size(), c.facts.size()) << c.name;
        for (qsizetype k = 0; k < shown.size(); ++k)
            EXPECT_TRUE(isShownAs(shown[k], c.facts[k])) << c.name << ": " << shown[k].toStdString();
        // The editor exists whatever the item holds and is only hidden for pictures and files, so
        // calling editor() is fine in every case.
        EXPECT_EQ(view->editor()->isVisible(), c.content == HistoryEditorView::Content::editor) << c.name;
        if (c.content == HistoryEditorView::Content::file) {
            EXPECT_EQ(view->fileView()->url(), QUrl::fromLocalFile(path));
        }
    }
}

// A file deep in folders keeps the editor's size: its path is cut at the end to fit the
// row, whole in the tooltip; a short one is shown whole without a tooltip.
TEST_F(EditorTest, ALongFileTextIsCutToFitAndWholeInItsTooltip)
{
    QTemporaryDir dir;
    // A single folder name of 120 letters stays under the usual limit of 255, yet makes the path
    // too long for a row in a view 480 wide.
    const QString deep = dir.path() + QLatin1Char('/') + QString(120, QLatin1Char('d'));
    ASSERT_TRUE(QDir().mkpath(deep));
    const QString path = deep + QStringLiteral("/doc.txt");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    const QByteArray url = QUrl::fromLocalFile(path).toEncoded();
    struct Case {
        const char *name;
        QString text;
        bool cut;
    };
    // Both items point to the same deep file and differ only in their stored text, so the row's
    // first fact comes from that text and not from the URL.
    const Case cases[] = {
        {"long path", path, true},
        {"short name", QStringLiteral("doc.txt"), false},
    };
    for (const Case &c : cases) {
        auto view = open(savedItem({{kFileUrl, url}, {kText, c.text.toUtf8()}}));
        ASSERT_EQ(view->content(), HistoryEditorView::Content::file) << c.name;
        const QString shown = view->factTexts().value(0);
        EXPECT_EQ(shown != c.text, c.cut) << c.name;
        EXPECT_TRUE(isShownAs(shown, c.text)) << c.name << ": " << shown.toStdString();
        EXPECT_EQ(view->factsRow()->wholeTexts().value(0), c.text) << c.name;
        // A label showing the whole path would raise the smallest width the view asks for, and a
        // window around it would grow to match.
        EXPECT_LE(view->minimumSizeHint().width(), view->width()) << c.name << ": the row must not widen the editor";
    }
}

TEST_F(EditorTest, CountsFollowTheTextAsItIsTyped)
{
    auto view = open(saved(textItem(QStringLiteral("one"))));
    EXPECT_EQ(view->factTexts(), (QStringList{"1 line", "3 characters"}));
    view->editor()->moveCursor(QTextCursor::End);
    // Typed as key events with no settle after them: the counts must already be right when the key
    // has been handled.
    QTest::keyClicks(view->editor(), QStringLiteral("s"));
    EXPECT_EQ(view->factTexts(), (QStringList{"1 line", "4 characters"}));
    QTest::keyClick(view->editor(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(view->editor(), QStringLiteral("two "));
    view->editor()->insertPlainText(QStringLiteral("\u00e9\U0001F600"));
    // "ones" gives 4, the line break 1, "two " 4, the accented letter 1 and the emoji 1, together
    // 11. The emoji takes two UTF-16 units, so the string's own size would say 12.
    EXPECT_EQ(view->factTexts(), (QStringList{"2 lines", "11 characters"})) << "an emoji is one character";
    replaceText(*view->editor(), QString());
    // Empty text still counts as one line, as the cursor has a line to stand on.
    EXPECT_EQ(view->factTexts(), (QStringList{"1 line", "0 characters"}));
    // An image item has no counts, whatever happens to its hidden editor.
    auto image = open(savedItem({{kPng, solidImageBytes(20, 10, Qt::red)}}));
    const QStringList facts = image->factTexts();
    replaceText(*image->editor(), QStringLiteral("typed"));
    EXPECT_EQ(image->factTexts(), facts);
}

TEST_F(EditorTest, ReturnPastesShiftReturnBreaksTheLineAndCtrlSCommits)
{
    auto view = open(saved(textItem(QStringLiteral("one"))));
    view->activateWindow();
    // Key shortcuts and focus need an active window, and the window system grants that in its own
    // time.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    view->editor()->setFocus();
    view->editor()->moveCursor(QTextCursor::End);
    QTest::keyClick(view->editor(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(view->editor(), QStringLiteral("two"));
    EXPECT_EQ(view->editor()->toPlainText(), QStringLiteral("one\ntwo"));
    // Return without Shift goes to the paste callback and never reaches the text, so the content
    // is compared again afterwards.
    QTest::keyClick(view->editor(), Qt::Key_Return);
    EXPECT_EQ(pastes, 1);
    EXPECT_EQ(view->editor()->toPlainText(), QStringLiteral("one\ntwo")) << "Return inserts nothing";
    QTest::keyClick(view->editor(), Qt::Key_S, Qt::ControlModifier);
    settle();
    EXPECT_EQ(commits, 1);
    // Return pasted without saving, so commits stays at 0 until Ctrl+S, and only then does the
    // stored item hold both lines.
    EXPECT_EQ(QString::fromUtf8(*bytes(view->item(), kText)), QStringLiteral("one\ntwo"));
    view->clickPaste();
    EXPECT_EQ(pastes, 2);
}

TEST_F(EditorTest, ThePasteButtonKeepsItsWholeTextInItsPopover)
{
    // In its popover, as the pinned window shows it: the facts arrive after the popover
    // measured the editor, and the button still gets the room for its text.
    QWidget anchor;
    anchor.setGeometry(700, 200, 300, 400);
    anchor.show();
    // Names of different lengths, since the application's name is part of the button's text and
    // changes the room it needs. Each turn makes a new item, view and popover.
    for (const char *app : {"Editor", "Gtkfield.py", "LibreOffice Writer"}) {
        Popover popover(Popover::Behavior::panel, &anchor);
        auto view = std::make_unique<HistoryEditorView>(*manager, saved(textItem(QStringLiteral("a text copied in the terminal"))),
                                                        QString::fromLatin1(app), [] {}, [] {});
        // The popover takes ownership of the view, and this pointer stays good until the popover
        // ends with the loop's turn.
        HistoryEditorView *raw = view.get();
        popover.setContent(std::move(view));
        popover.showRelativeTo(&anchor, Edge::leading);
        settle();
        // settle lets the load finish and the facts appear; the extra round handles the layout
        // events they cause before the button is measured.
        QCoreApplication::processEvents();
        // Without facts in the row the button would have it to itself, and the check below would
        // prove nothing.
        ASSERT_FALSE(raw->factTexts().isEmpty());
        EXPECT_EQ(raw->shownPasteButtonText(), raw->pasteButtonText()) << app;
        if (QString::fromLatin1(app) == QLatin1String("Gtkfield.py"))
            renderTo(popover, QStringLiteral("editor-popover"));
    }
}

TEST_F(EditorTest, RendersTheEditor)
{
    const QByteArray rtf = R"({\rtf1\ansi{\fonttbl\f0 DejaVu Sans;}{\colortbl;\red200\green30\blue30;}\f0\fs26 )"
                           R"(Meeting notes\par {\b Decisions:} ship on {\cf1 Friday}\par {\i owner:} Ann \u8212? caf\u233?})";
    auto view = open(savedItem({{kText, "Meeting notes\nDecisions: ship on Friday\nowner: Ann — café"}, {kRtf, rtf}}));
    const QImage shot = renderTo(*view, QStringLiteral("editor"));
    // The plain text stored beside it has no colour, so even one reddish pixel shows that the RTF
    // was loaded and kept its colour table.
    EXPECT_GT(pixelsNear(shot, QColor(200, 30, 30), 40), 0) << "the RTF colour shows";
}
