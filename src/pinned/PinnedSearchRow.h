#pragma once

#include "foundation/Scheduler.h"

#include <QWidget>

class QLabel;
class QLineEdit;

namespace qv {

class PinnedViewModel;

// The search row: a magnifying glass, the search field bound to the view model's search
// text, and the hint "Tab" (the key that moves the focus into and out of the field), on
// the search background with an accent outline. The field takes the focus 0.3 s after
// the row appears, and its focus and the view model's searchFocused follow each other.
class PinnedSearchRow : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFocusDelay{300};

    explicit PinnedSearchRow(PinnedViewModel &vm, QWidget *parent = nullptr);
    ~PinnedSearchRow() override;
    QLineEdit *field() const { return field_; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void applyFocus(bool focused);
    // The glass and the hint in the accent around the row.
    void applyAccent();

    PinnedViewModel &vm_;
    QLineEdit *field_;
    QLabel *glass_;
    QLabel *hint_;
    Scheduler::Handle focusTimer_ = 0;
};

} // namespace qv
