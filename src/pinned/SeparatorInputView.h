#pragma once

#include <QWidget>

class QLineEdit;

namespace qv {

class UserDefaults;

// The custom separator input: a title and a field bound to "clipboardSeparator", 200
// points wide. Every keystroke is stored at once (an empty field stores the empty
// separator), so closing it any way keeps what was typed; Return asks to close it.
class SeparatorInputView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 200;

    explicit SeparatorInputView(UserDefaults &defaults, QWidget *parent = nullptr);
    QLineEdit *field() const { return field_; }

signals:
    void submitted();

protected:
    void showEvent(QShowEvent *event) override;

private:
    UserDefaults &defaults_;
    QLineEdit *field_;
};

} // namespace qv
