#pragma once

#include <QTextDocumentFragment>
#include <QTextEdit>

#include <functional>

class QTextDocument;

namespace qv {

// A multi-line rich-text input. It shows a placeholder (in the placeholder colour and
// the body font) while empty. Whatever it shows — set by its owner, typed, pasted or
// dropped — carries no background colours, no images and no links: a copied image or
// link shows as its text, and the editor never loads a resource. With
// removeForeground on, every run is reduced to the plain desktop font at its own size.
// Return runs the owner's action (and inserts nothing); Shift+Return breaks the line.
class InputEditor : public QTextEdit {
    Q_OBJECT
public:
    explicit InputEditor(const QString &placeholder = {}, bool removeForeground = false, QWidget *parent = nullptr);

    void setContent(const QTextDocumentFragment &content);
    QTextDocumentFragment content() const;

    void setRemoveForeground(bool on);
    bool removeForeground() const { return removeForeground_; }
    // Called for Return without Shift.
    void setOnShiftEnter(std::function<void()> action) { onShiftEnter_ = std::move(action); }

    // Strips what the editor never shows from a document: backgrounds, images, links
    // and, with removeForeground, every format but the font size.
    static void filter(QTextDocument &document, bool removeForeground);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    QVariant loadResource(int type, const QUrl &name) override;

private:
    void insertFiltered(const QTextDocumentFragment &fragment);

    bool removeForeground_;
    std::function<void()> onShiftEnter_;
};

} // namespace qv
