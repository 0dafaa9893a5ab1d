#pragma once

#include <QString>
#include <QTextBrowser>
#include <QUrl>

#include <functional>

namespace qv {

// Markdown from outside (release notes of a network feed) shown as rich text that is
// safe to look at: GitHub-flavoured Markdown rendered without its raw HTML, link
// addresses of unsafe schemes dropped, images shown as links to their address (so
// nothing is fetched or read to draw them), and a click on a link opens it only when
// it is an http or https address. The view is as tall as its text; it does not scroll.
//
//   auto *notes = new MarkdownView;
//   notes->setMarkdownText(release.body);
class MarkdownView : public QTextBrowser {
    Q_OBJECT
public:
    explicit MarkdownView(QWidget *parent = nullptr);

    // The HTML the view shows for a Markdown text (any thread).
    static QString toHtml(const QString &markdown);
    static bool isOpenable(const QUrl &url);

    void setMarkdownText(const QString &markdown);
    QString markdownText() const { return markdown_; }

    // Who opens an http(s) link that was clicked (default: the desktop's browser).
    void setLinkOpener(std::function<void(const QUrl &)> opener) { opener_ = std::move(opener); }

    QSize sizeHint() const override;

protected:
    QVariant loadResource(int type, const QUrl &name) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void onAnchor(const QUrl &url);
    void fitHeight();

    QString markdown_;
    std::function<void(const QUrl &)> opener_;
};

} // namespace qv
