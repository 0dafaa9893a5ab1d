// Every widget that shows copied text shows it as characters: markup in a copy is
// never rendered, a link never followed, an image never loaded.
#include "ViewkitSupport.h"
#include "testmain/ManualScheduler.h"
#include "testmain/TestSupport.h"
#include "viewkit/AliasView.h"
#include "viewkit/AttributedText.h"
#include "viewkit/BoldedText.h"
#include "viewkit/CollectionViewBridge.h"
#include "viewkit/InputEditor.h"
#include "viewkit/LazyVList.h"
#include "viewkit/SearchBar.h"
#include "viewkit/TagChip.h"
#include "viewkit/TextStyles.h"
#include "viewkit/ToastHost.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QClipboard>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QToolTip>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace qv;
using namespace qvtest;

namespace {

// A red square on disk: if any widget rendered an <img> of it, red would show.
class RedImage {
public:
    // dir_ is already built when this body runs, so path() can be used. The picture is deleted
    // together with the object, so a RedImage has to live as long as the texts that name it are in
    // use.
    RedImage()
    {
        QImage red(64, 64, QImage::Format_RGB32);
        red.fill(Qt::red);
        red.save(path());
    }
    QString path() const { return dir_.filePath(QStringLiteral("red.png")); }

private:
    QTemporaryDir dir_;
};

QStringList hostileTexts(const RedImage &red)
{
    // Each text would look different if it were interpreted: the images would vanish or be drawn,
    // the link would shrink to its label, and &amp; in the last one would turn into a single &.
    return {
        QStringLiteral("<img src=\"file:///etc/passwd\">"),
        QStringLiteral("<img src=\"file://%1\" width=\"64\" height=\"64\">").arg(red.path()),
        QStringLiteral("<a href=\"https://example.com/\">click</a>"),
        QStringLiteral("<style>*{color:red}</style><b>bold</b> &amp; <link rel=stylesheet href=\"file:///x.css\">"),
    };
}

std::unique_ptr<QStandardItemModel> oneRow(const QString &text)
{
    // The model owns the item appended to it. The caller receives the model itself and has to pass
    // that ownership on.
    auto model = std::make_unique<QStandardItemModel>();
    model->appendRow(new QStandardItem(text));
    return model;
}

// A widget that shows a text, at a fixed size wide enough for all of it.
struct Shower {
    // Names the case in failure traces and in the saved picture's file name.
    const char *name;
    // Builds a new widget on each call, so one entry can supply both the widget under test and its
    // blank counterpart.
    std::function<std::unique_ptr<QWidget>(const QString &text)> make;
};

// What a label shows a reader: its text as it is, or what its markup reads as.
QString shownText(const QLabel &label)
{
    // AutoText is settled the way QLabel settles it, by asking Qt whether the text looks like
    // markup.
    const bool rich = label.textFormat() == Qt::RichText ||
                      (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
    if (!rich)
        return label.text();
    // Reading the HTML back undoes correct escaping, so "&lt;b&gt;" returns as "<b>", while markup
    // that was left raw loses its tags and no longer equals the source text.
    QTextDocument d;
    d.setHtml(label.text());
    return d.toPlainText();
}

ManualScheduler &testClock()
{
    // The widgets built below hold on to this clock after their maker has returned, so it must
    // outlive them all; a function-level static does.
    static ManualScheduler s;
    return s;
}

QList<Shower> showers()
{
    // "zzz" occurs in none of the texts, while "href" occurs in the link and in the style sheet
    // text, so AttributedText is taken both without and with a match. BoldedText gets a bold part
    // of its own, which the blank version has too, so it cancels out when the two pictures are
    // compared.
    return {
        {"TagChip meta", [](const QString &t) { return std::make_unique<TagChip>(t); }},
        {"TagChip alias", [](const QString &t) { return std::make_unique<TagChip>(t, TagChip::Style::alias); }},
        {"AliasView", [](const QString &t) { return std::make_unique<AliasView>(t); }},
        {"AttributedText without match", [](const QString &t) { return std::make_unique<AttributedText>(t, "zzz"); }},
        {"AttributedText with match", [](const QString &t) { return std::make_unique<AttributedText>(t, "href"); }},
        {"BoldedText", [](const QString &t) { return std::make_unique<BoldedText>(t + " **img**"); }},
        {"InputEditor content",
         [](const QString &t) {
             auto e = std::make_unique<InputEditor>();
             e->setContent(QTextDocumentFragment::fromPlainText(t));
             return e;
         }},
        {"InputEditor paste",
         [](const QString &t) {
             auto e = std::make_unique<InputEditor>();
             auto *copy = new QMimeData; // the clipboard owns it
             copy->setText(t);
             QGuiApplication::clipboard()->setMimeData(copy);
             // The clipboard is shared by the whole program, so the paste has to happen here,
             // before another maker replaces its contents.
             e->paste();
             return e;
         }},
        {"SearchBar", [](const QString &t) {
             auto s = std::make_unique<SearchBar>();
             s->setText(t);
             return s;
         }},
        {"LazyVList row",
         [](const QString &t) {
             auto list = std::make_unique<LazyVList>(testClock());
             list->setModel(oneRow(t).release());
             // release() has given up the unique_ptr's hold on the model; making the list its
             // parent gets it deleted with the list.
             list->model()->setParent(list.get());
             return list;
         }},
        {"CollectionViewBridge cell",
         [](const QString &t) {
             auto grid = std::make_unique<CollectionViewBridge>();
             grid->setModel(oneRow(t).release());
             // As with the list, the grid becomes the owner of the released model.
             grid->model()->setParent(grid.get());
             return grid;
         }},
        {"Toast title",
         [](const QString &t) {
             auto content = std::make_unique<QWidget>();
             // The manager must exist before the host, whose constructor takes it by reference. It
             // is then moved under the host, so the two go away together.
             auto *manager = new ToastManager(testClock(), content.get());
             auto host = std::make_unique<ToastHost>(content.release(), *manager, testClock());
             manager->setParent(host.get());
             // The text is passed twice, so both text fields of the toast are covered.
             manager->present({ToastConfig::Type::regular(), t, t, 5});
             return host;
         }},
    };
}

} // namespace

TEST(CopiedTextEscaping, EveryTextWidgetShowsMarkupAsCharacters)
{
    RedImage red;
    const QFontMetrics small(TextStyles::footnote());
    for (const QString &hostile : hostileTexts(red)) {
        for (const Shower &s : showers()) {
            SCOPED_TRACE(std::string(s.name) + " / " + hostile.toStdString());
            // Made before the widgets, so that requests sent during their construction are
            // recorded too.
            ResourceRecorder recorder;
            std::unique_ptr<QWidget> shown = s.make(hostile);
            // The same widget without the text. Comparing its picture with the first leaves only
            // the ink the text added, without frames or icons.
            std::unique_ptr<QWidget> blank = s.make(QString());
            for (QWidget *w : {shown.get(), blank.get()}) {
                // Both need the same size, or their pictures could not be compared pixel by pixel.
                w->setFixedSize(1400, 160);
                w->show();
            }
            // Only the link text is saved as a picture, one for each widget, under a name such as
            // "escaped-TagChip-meta"; the other texts are just rendered.
            const QImage a = hostile.startsWith(QStringLiteral("<a "))
                                 ? renderTo(*shown, QStringLiteral("escaped-%1").arg(QString::fromLatin1(s.name))
                                                        .replace(QLatin1Char(' '), QLatin1Char('-')))
                                 : render(*shown);
            const QImage b = render(*blank);
            EXPECT_TRUE(recorder.requests().isEmpty()) << recorder.requests().join(' ').toStdString();
            // The red picture alone would cover 64 by 64, or 4096 pixels, so an allowance of 50
            // cannot hide it. The width check below asks for 0.32 of the measured text: 500 points
            // of text must leave more than 160 points of ink.
            EXPECT_LT(pixelsNear(a, Qt::red, 30), 50) << "an image or a style was rendered";
            // Drawn as characters, the text is about as wide as its characters; as
            // markup it would shrink to "click", "bold" or an image.
            EXPECT_GT(inkWidth(a, b), int(0.4 * 0.8 * small.horizontalAdvance(hostile)));
        }
    }
}

TEST(CopiedTextEscaping, RichLabelsAndTooltipsHoldTheExactText)
{
    RedImage red;
    for (const QString &hostile : hostileTexts(red)) {
        SCOPED_TRACE(hostile.toStdString());
        ResourceRecorder recorder;

        // "src" is found in the two image texts, "href" in the other two and "zzz" in none, so
        // each text is checked with and without a marked match.
        for (const char *target : {"href", "src", "zzz"}) {
            AttributedText marked(hostile, QString::fromLatin1(target));
            EXPECT_EQ(shownText(marked), hostile) << target;
        }

        std::vector<std::unique_ptr<TagChip>> chips;
        chips.push_back(std::make_unique<AliasView>(hostile));
        // The label is harmless here and the text under test goes in as the third argument, so it
        // is the tooltip that has to show it unchanged.
        chips.push_back(std::make_unique<TagChip>(QStringLiteral("meta"), TagChip::Style::meta, hostile));
        for (const auto &chip : chips) {
            chip->show();
            // Shown directly from the chip's own tooltip text, which avoids waiting for a real
            // hover.
            QToolTip::showText(chip->mapToGlobal(QPoint(2, 2)), chip->toolTip(), chip.get());
            QLabel *tip = nullptr;
            ASSERT_TRUE(waitUntil([&] {
                // Qt's tooltip label has no public type, so it is looked for by class name among
                // the top-level windows.
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (w->inherits("QTipLabel") && w->isVisible())
                        tip = qobject_cast<QLabel *>(w);
                return tip != nullptr;
            }));
            EXPECT_EQ(shownText(*tip), hostile);
            const QImage image = render(*tip);
            EXPECT_LT(pixelsNear(image, Qt::red, 30), 50);
            QToolTip::hideText();
            QApplication::processEvents();
        }
        EXPECT_TRUE(recorder.requests().isEmpty()) << recorder.requests().join(' ').toStdString();
    }
}

TEST(CopiedTextEscaping, PastedMarkupInTheEditorLoadsNothingAndKeepsNoImageOrLink)
{
    RedImage red;
    InputEditor editor;
    editor.setFixedSize(600, 200);
    editor.show();
    auto *copy = new QMimeData; // the clipboard owns it
    copy->setHtml(QStringLiteral("<p>before <img src=\"file://%1\" width=\"64\" height=\"64\"> "
                                "<a href=\"https://example.com/\">link</a> "
                                "<span style=\"background:#ff0000\">marked</span> after</p>")
                     .arg(red.path()));
    QGuiApplication::clipboard()->setMimeData(copy);
    editor.paste();
    // Red could come from the picture or from the span's background, so one count covers both.
    const QImage image = render(editor);
    EXPECT_LT(pixelsNear(image, Qt::red, 30), 50);
    // simplified() folds line breaks and repeated blanks. An image left in the document would add
    // an object replacement character to the plain text and break the match.
    EXPECT_EQ(editor.toPlainText().simplified(), QStringLiteral("before link marked after"));
    EXPECT_FALSE(editor.toHtml().contains(QStringLiteral("<img")));
    // The link's word stays in the text, but its target must be gone.
    EXPECT_FALSE(editor.toHtml().contains(QStringLiteral("href")));
}

TEST(CopiedTextEscaping, StyleSheetsNamedByPastedMarkupAreNeverRead)
{
    // A style sheet on disk that would paint the pasted words large and red: reading it at
    // all shows up on screen.
    QTemporaryDir dir;
    const QString css = dir.filePath(QStringLiteral("paint.css"));
    {
        // Leaving the block closes the file, so the style sheet is complete on disk before the
        // first paste.
        QFile f(css);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("p, span { color: #ff0000; font-size: 40pt; font-weight: bold }");
    }
    // Three ways to name the same sheet: a link with a file URL, a link with a bare path, and an
    // import inside a style element.
    const QStringList pastes = {
        QStringLiteral("<html><head><link rel=\"stylesheet\" href=\"file://%1\"></head>"
                       "<body><p>words <span>here</span></p></body></html>").arg(css),
        QStringLiteral("<html><head><link rel=\"stylesheet\" href=\"%1\"></head>"
                       "<body><p>words <span>here</span></p></body></html>").arg(css),
        QStringLiteral("<style>@import url(\"file://%1\");</style><p>words <span>here</span></p>").arg(css),
    };
    for (const QString &html : pastes) {
        SCOPED_TRACE(html.toStdString());
        InputEditor editor;
        editor.setFixedSize(600, 200);
        editor.show();
        auto *copy = new QMimeData; // the clipboard owns it
        copy->setHtml(html);
        QGuiApplication::clipboard()->setMimeData(copy);
        editor.paste();
        // Also shows that the style element's own text does not end up among the words.
        EXPECT_EQ(editor.toPlainText().simplified(), QStringLiteral("words here"));
        // At 40 points and bold, red words would cover far more than 20 pixels.
        EXPECT_LT(pixelsNear(render(editor), Qt::red, 60), 20);
    }
}
