#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>

#include <memory>

class QTextDocument;

namespace qv {

// Copied HTML parsed into a document that loads nothing: images and style sheets named
// by a URL (remote, local file, relative, resource) resolve to nothing, so opening a
// copied page never reads a file or reaches a server. Only images carried inside the
// HTML as data: URLs (up to kMaxDataUrlBytes) are decoded.
//
//   auto doc = SafeHtml::document(html);   // any thread; the document is the caller's
class SafeHtml {
public:
    SafeHtml() = delete;

    static constexpr qsizetype kMaxDataUrlBytes = qsizetype(4) << 20;

    static std::unique_ptr<QTextDocument> document(const QString &html);
    // An empty document of the same kind, for fragments of copied markup.
    static std::unique_ptr<QTextDocument> document();
    // The answer a document gets for a resource: a data: image decoded, else an empty
    // value that stops it from loading the URL itself.
    static QVariant resource(const QUrl &url);
};

} // namespace qv
