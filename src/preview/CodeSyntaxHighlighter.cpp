/*
 * Colours each block from the state the block before it ended in, and stores its own end state as
 * block data for the next, so blocks have to be processed in document order.
 */
#include "preview/CodeSyntaxHighlighter.h"

#include "preview/SourceHighlight.h"

#include <QTextBlock>
#include <QTextBlockUserData>

namespace qv {

namespace {

struct BlockState : QTextBlockUserData {
    explicit BlockState(std::shared_ptr<const SourceHighlight::State> s) : end(std::move(s)) {}
    std::shared_ptr<const SourceHighlight::State> end;
};

} // namespace

CodeSyntaxHighlighter::CodeSyntaxHighlighter(QTextDocument *document, const QString &languageFile)
    : QSyntaxHighlighter(document), language_(languageFile)
{
}

void CodeSyntaxHighlighter::setLanguageFile(const QString &languageFile)
{
    if (language_ == languageFile)
        return;
    language_ = languageFile;
    // Runs from the first block down, so end states left by the former language are replaced
    // before the next block reads them.
    rehighlight();
}

void CodeSyntaxHighlighter::highlightBlock(const QString &text)
{
    if (language_.isEmpty())
        return;
    // Null for the first block, which then starts without a carried state.
    const auto *previous = dynamic_cast<const BlockState *>(currentBlock().previous().userData());
    SourceHighlight::Result r =
        SourceHighlight::shared().highlightLine(language_, text, previous ? previous->end : nullptr);
    for (const QTextLayout::FormatRange &range : std::as_const(r.formats))
        setFormat(range.start, range.length, range.format);
    // The document owns block data.
    setCurrentBlockUserData(new BlockState(std::move(r.end)));
    // QSyntaxHighlighter goes on to the next block when this number changes, which is how an edit
    // that opens a comment recolours the lines below.
    setCurrentBlockState(r.stateId);
}

} // namespace qv
