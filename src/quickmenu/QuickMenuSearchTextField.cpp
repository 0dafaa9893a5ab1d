/*
 * Runs the quick menu's search field: typed text goes out through onTextChanged, and text set from
 * outside comes in through syncText. The focus is taken on a show event or a new request number,
 * and both ways end in ensureFocus. After dismantle neither takes the focus any more.
 */
#include "quickmenu/QuickMenuSearchTextField.h"

#include "viewkit/ViewEnvironment.h"

#include <QKeyEvent>
#include <QTimer>

namespace qv {

QuickMenuSearchTextField::QuickMenuSearchTextField(QWidget *parent)
    : QLineEdit(parent)
{
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    QFont f = font();
    f.setWeight(QFont::DemiBold);
    setFont(f);
    setMaximumWidth(kMaxWidth);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, ViewEnvironment::accentColor(this));
    setPalette(p);
    setAutoFillBackground(false);
    // textEdited fires for typing but not for setText, so syncText does not report its own text
    // back.
    connect(this, &QLineEdit::textEdited, this, [this](const QString &t) {
        if (onTextChanged)
            onTextChanged(t);
    });
}

void QuickMenuSearchTextField::syncText(const QString &text)
{
    // Returning early keeps the caret in place when the text just typed comes back from outside.
    if (text == this->text())
        return;
    setText(text);
    setCursorPosition(int(text.size()));
}

bool QuickMenuSearchTextField::showsWholeText(int width) const
{
    // The line edit keeps 2 pixels on each side of its text; the caret takes one more.
    constexpr int kSides = 2 * 2 + 2;
    const QMargins margins = textMargins();
    // Without margins a 74 pixel text needs 80 and fits the widest field; 75 pixels need 81 and do
    // not.
    return fontMetrics().horizontalAdvance(text()) + kSides + margins.left() + margins.right() <= width;
}

void QuickMenuSearchTextField::requestFocus(int request)
{
    if (request == focusRequest_)
        return;
    focusRequest_ = request;
    QPointer<QuickMenuSearchTextField> self(this);
    // After the view's update has finished.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->ensureFocus();
    });
}

void QuickMenuSearchTextField::ensureFocus()
{
    // A field that has the focus already is left alone, so its caret does not jump to the end.
    if (!shouldKeepFocus_ || !window() || hasFocus())
        return;
    setFocus(Qt::OtherFocusReason);
    setCursorPosition(int(text().size()));
}

void QuickMenuSearchTextField::showEvent(QShowEvent *event)
{
    QLineEdit::showEvent(event);
    ensureFocus();
}

void QuickMenuSearchTextField::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Backspace && text().isEmpty() && event->modifiers() == Qt::NoModifier) {
        if (onEmptyBackspace)
            onEmptyBackspace();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

} // namespace qv
