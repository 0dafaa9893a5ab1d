// Release notes come from a network feed: Markdown is shown without its raw HTML,
// nothing it names is loaded, and only web links are ever opened.
#include "viewkit/MarkdownView.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>

#include <gtest/gtest.h>

using namespace qv;

namespace {

// Qt keeps an inline picture as a text fragment with an image character format, so the walk goes
// through each block's fragments. The format is there even when the picture itself could not be
// loaded, which makes this a stricter check than looking at pixels.
bool hasImage(const QTextDocument &doc)
{
    for (QTextBlock b = doc.begin(); b != doc.end(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                return true;
    return false;
}

// One matching pixel is enough. The thresholds accept near reds, so smoothing or a colour
// conversion during painting would not hide a drawn picture, while black text on white never
// matches.
bool hasRed(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 60 && c.blue() < 60)
                return true;
        }
    return false;
}

} // namespace

TEST(MarkdownView, RendersGitHubMarkdownWithoutRawHtmlOrUnsafeLinks)
{
    const struct {
        const char *markdown;
        QStringList present;
        QStringList absent;
    } cases[] = {
        {"# Fixes\n\n- one\n- ~~two~~\n\n| a | b |\n|---|---|\n| 1 | 2 |\n",
         {"<h1>Fixes</h1>", "<del>two</del>", "<table>", "<li>one</li>"}, {}},
        {"Hi <script>alert(1)</script> <b onclick=\"x()\">bold</b>\n\n<iframe src=\"https://example.org\"></iframe>\n",
         {"Hi"}, {"<script", "<iframe", "onclick", "<b "}},
        {"[run](javascript:alert(1)) [local](file:///etc/passwd) [vb](vbscript:x) [web](https://example.org/a)",
         {"href=\"\"", "href=\"https://example.org/a\""}, {"javascript:", "file:", "vbscript:"}},
        {"![logo](https://example.org/logo.png \"Logo\") and <img src=\"https://example.org/x.png\">",
         {"<a href=\"https://example.org/logo.png\" title=\"Logo\">logo</a>"}, {"<img"}},
        {"See www.example.org and https://example.org/b", {"href=\"http://www.example.org\"", "href=\"https://example.org/b\""}, {}},
    };
    for (const auto &c : cases) {
        const QString html = MarkdownView::toHtml(QString::fromUtf8(c.markdown));
        // Wanted text is matched with exact case, but unwanted text below is matched in any case,
        // so markup that came out as <SCRIPT would still fail the test.
        for (const QString &p : c.present)
            EXPECT_TRUE(html.contains(p)) << c.markdown << "\n" << html.toStdString() << "\nlacks " << p.toStdString();
        for (const QString &a : c.absent)
            EXPECT_FALSE(html.contains(a, Qt::CaseInsensitive)) << c.markdown << "\n" << html.toStdString();
    }
}

TEST(MarkdownView, LoadsNothingTheNotesName)
{
    QTemporaryDir dir;
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString path = dir.filePath(QStringLiteral("red.png"));
    // The file must really exist: if saving failed, the checks below would pass simply because
    // there was nothing to load.
    ASSERT_TRUE(red.save(path));

    MarkdownView view;
    // With the folder on the search path, the bare name red.png could be resolved, so the third
    // picture tests a relative name that has a real file behind it.
    view.setSearchPaths({dir.path()});
    // One arg() call fills every %1, so the file is named as a file URL, as a plain path and
    // inside a raw img tag, next to the relative name.
    view.setMarkdownText(QStringLiteral("![a](file://%1)\n\n![b](%1)\n\n![c](red.png)\n\n<img src=\"%1\">\n\nend").arg(path));
    view.resize(300, 200);
    EXPECT_FALSE(hasImage(*view.document()));
    EXPECT_FALSE(hasRed(view.grab().toImage()));
    // Asked directly, the document answers with nothing from disk either.
    const QVariant answer = view.document()->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(path));
    // A variant without an image converts to a null QImage of size 0x0, which differs from the
    // 40x40 picture on disk.
    EXPECT_NE(answer.value<QImage>().size(), red.size());
}

TEST(MarkdownView, OpensOnlyWebLinks)
{
    MarkdownView view;
    QList<QUrl> opened;
    // The opener records the URLs instead of handing them to the desktop, so the test can count
    // what would have been opened.
    view.setLinkOpener([&opened](const QUrl &url) { opened << url; });
    const struct {
        const char *url;
        bool opens;
    } cases[] = {
        {"https://example.org/notes", true}, {"http://example.org/", true},     {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},       {"qv://settings/general", false}, {"notes.html", false},
        {"", false},                         {"mailto:a@example.org", false},
    };
    for (const auto &c : cases) {
        // Cleared for each case, so that the expected count is 1 or 0 whatever the earlier links
        // did.
        opened.clear();
        // Emitting the signal directly stands in for a click, so no link has to be laid out or hit
        // with the mouse, and even an empty URL can be tried.
        emit view.anchorClicked(QUrl(QString::fromUtf8(c.url)));
        EXPECT_EQ(opened.size(), c.opens ? 1 : 0) << c.url;
    }
}

TEST(MarkdownView, IsAsTallAsItsText)
{
    MarkdownView shortView, longView;
    shortView.setMarkdownText(QStringLiteral("One line."));
    QString many;
    for (int i = 0; i < 12; ++i)
        many += QStringLiteral("- item %1\n").arg(i);
    longView.setMarkdownText(many);
    // Both views get the same width, so their text wraps under equal conditions, and a height of
    // 10 that is too small for a line: a height that is still 10 afterwards would fail the check
    // below.
    for (MarkdownView *v : {&shortView, &longView}) {
        v->resize(300, 10);
        v->show();
    }
    EXPECT_GT(shortView.height(), 10);
    // Twelve items against one line: a factor of 3 leaves ample room for margins and list spacing,
    // whatever the font.
    EXPECT_GT(longView.height(), 3 * shortView.height());
    EXPECT_EQ(longView.sizeHint().height(), longView.height());
}
