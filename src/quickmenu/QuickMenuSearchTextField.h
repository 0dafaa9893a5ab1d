#pragma once

#include <QLineEdit>

#include <functional>

namespace qv {

// The quick menu's search field: a bare one-line field (no frame, no background) in the
// accent colour, at most 80 points wide, that edits the view state's search text. It
// takes the focus when placed in a window and at each new focus request, with the caret
// after the text, and reports a backspace typed into an empty field (which hides the
// search row) instead of doing nothing. The popup's key handling keeps Tab, Escape,
// Return, Up, Down and Ctrl+F for itself; every other key edits the text as usual.
class QuickMenuSearchTextField : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 80;

    explicit QuickMenuSearchTextField(QWidget *parent = nullptr);

    // Called for a backspace in an empty field.
    std::function<void()> onEmptyBackspace;
    // Typing changes the text at once.
    std::function<void(const QString &)> onTextChanged;

    // Sets the text from outside (the caret goes to the end); the same text changes
    // nothing.
    void syncText(const QString &text);
    // Takes the focus when the request is new (an increased counter).
    void requestFocus(int request);
    int focusRequest() const { return focusRequest_; }
    // Ends the field's focus taking (it is going away).
    void dismantle() { shouldKeepFocus_ = false; }
    // Whether the whole text, with the caret after it, shows in a field `width` wide
    // (a longer one scrolls, its start out of sight).
    bool showsWholeText(int width) const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void ensureFocus();

    int focusRequest_ = 0;
    bool shouldKeepFocus_ = true;
};

} // namespace qv
