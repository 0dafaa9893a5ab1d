/*
 * Rich text reaches the editor through a scratch document: the fragment is copied there, filter
 * strips it, and the cleaned result is inserted at the cursor or in place of the old content. Only
 * setRemoveForeground filters the live document, because its text is already shown. Plain text
 * skips the filter and goes straight to the cursor. Resource requests, from the editor or its
 * document's provider, are answered by SafeHtml::resource.
 */
#include "viewkit/InputEditor.h"

#include "viewkit/SafeHtml.h"
#include "viewkit/TextStyles.h"

#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <utility>
#include <vector>

namespace qv {

namespace {

QTextCharFormat plainFormat(const QTextCharFormat &old)
{
    QFont font = TextStyles::body();
    const qreal size = old.fontPointSize();
    // A run without a point size reports 0 here and keeps the body font's own size.
    if (size > 0)
        font.setPointSizeF(size);
    QTextCharFormat f;
    f.setFont(font);
    return f;
}

} // namespace

InputEditor::InputEditor(const QString &placeholder, bool removeForeground, QWidget *parent)
    : QTextEdit(parent), removeForeground_(removeForeground)
{
    document()->setResourceProvider(&SafeHtml::resource);
    setFont(TextStyles::body());
    setPlaceholderText(placeholder);
    setAcceptRichText(true);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(WidgetWidth);
    setUndoRedoEnabled(true);
}

void InputEditor::filter(QTextDocument &document, bool removeForeground)
{
    // Images go first (from the end, so earlier positions stay valid).
    std::vector<int> images;
    // New formats are gathered first and applied after the walk, since changing them during it
    // could split or merge the fragments being iterated.
    std::vector<std::pair<std::pair<int, int>, QTextCharFormat>> formats;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat old = fragment.charFormat();
            if (old.isImageFormat()) {
                // Equal neighbouring images can share one fragment, with one character position
                // each.
                for (int i = 0; i < fragment.length(); ++i)
                    images.push_back(fragment.position() + i);
                continue;
            }
            QTextCharFormat f = removeForeground ? plainFormat(old) : old;
            f.clearBackground();
            f.setAnchor(false);
            f.clearProperty(QTextFormat::AnchorHref);
            f.clearProperty(QTextFormat::AnchorName);
            // Runs that are already clean are left untouched.
            if (f != old)
                formats.push_back({{fragment.position(), fragment.length()}, f});
        }
        if (block.blockFormat().hasProperty(QTextFormat::BackgroundBrush)) {
            // Changing a block's format moves no text, so this can happen during the walk without
            // upsetting the gathered positions.
            QTextCursor c(block);
            QTextBlockFormat bf = block.blockFormat();
            bf.clearBackground();
            c.setBlockFormat(bf);
        }
    }
    QTextCursor cursor(&document);
    // Formats go on before the images come out, because removing a character shifts every position
    // after it.
    for (const auto &[range, f] : formats) {
        cursor.setPosition(range.first);
        cursor.setPosition(range.first + range.second, QTextCursor::KeepAnchor);
        // Replaces the whole format; merging would leave the stripped properties in place.
        cursor.setCharFormat(f);
    }
    for (auto it = images.rbegin(); it != images.rend(); ++it) {
        cursor.setPosition(*it);
        cursor.setPosition(*it + 1, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
}

void InputEditor::setContent(const QTextDocumentFragment &content)
{
    // The cleaned copy is complete before the editor's own document is cleared.
    const auto scratch = SafeHtml::document();
    QTextCursor(scratch.get()).insertFragment(content);
    filter(*scratch, removeForeground_);
    document()->clear();
    document()->setResourceProvider(&SafeHtml::resource);
    QTextCursor(document()).insertFragment(QTextDocumentFragment(scratch.get()));
}

QTextDocumentFragment InputEditor::content() const
{
    return QTextDocumentFragment(document());
}

void InputEditor::setRemoveForeground(bool on)
{
    if (removeForeground_ == on)
        return;
    // Turning this off brings no formatting back, as the filter only strips.
    removeForeground_ = on;
    const QTextCursor keep = textCursor();
    const int anchor = keep.anchor();
    const int position = keep.position();
    filter(*document(), on);
    QTextCursor c(document());
    // Filtering may have removed images and shortened the text. characterCount includes the final
    // paragraph separator, so the last valid position is one less, which is 0 in an empty
    // document.
    c.setPosition(std::min(anchor, document()->characterCount() - 1));
    // Moving with KeepAnchor restores a selection in its original direction.
    c.setPosition(std::min(position, document()->characterCount() - 1), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

void InputEditor::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (event->modifiers() & Qt::ShiftModifier) {
            textCursor().insertBlock();
            ensureCursorVisible();
        } else if (onShiftEnter_) {
            onShiftEnter_();
        }
        // Accepted even when no action is set, so Return never reaches QTextEdit and inserts
        // nothing.
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

QVariant InputEditor::loadResource(int, const QUrl &name)
{
    // The editor's own document asks here before any resource provider; the toolkit's
    // answer would read local files named by the text.
    return SafeHtml::resource(name);
}

bool InputEditor::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasText() || source->hasHtml();
}

void InputEditor::insertFromMimeData(const QMimeData *source)
{
    // HTML wins when both forms are offered, which keeps the formatting that the filter allows.
    if (source->hasHtml()) {
        // Parsed in a document of its own that can load nothing, then cleaned.
        const auto scratch = SafeHtml::document(source->html());
        insertFiltered(QTextDocumentFragment(scratch.get()));
    } else if (source->hasText()) {
        // Takes on the character format at the cursor.
        textCursor().insertText(source->text());
    }
    ensureCursorVisible();
}

void InputEditor::insertFiltered(const QTextDocumentFragment &fragment)
{
    // The fragment is filtered before it joins the text, so the filter never touches what is
    // already in the editor.
    const auto scratch = SafeHtml::document();
    QTextCursor(scratch.get()).insertFragment(fragment);
    filter(*scratch, removeForeground_);
    textCursor().insertFragment(QTextDocumentFragment(scratch.get()));
}

} // namespace qv
