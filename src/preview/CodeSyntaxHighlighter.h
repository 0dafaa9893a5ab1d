#pragma once

#include <QSyntaxHighlighter>

namespace qv {

// Highlights a text document through SourceHighlight, one block at a time, carrying the
// language's state from block to block (a comment opened on one line colours the next).
// No language: the document stays plain.
class CodeSyntaxHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit CodeSyntaxHighlighter(QTextDocument *document, const QString &languageFile = {});

    void setLanguageFile(const QString &languageFile);
    QString languageFile() const { return language_; }

protected:
    void highlightBlock(const QString &text) override;

private:
    QString language_;
};

} // namespace qv
