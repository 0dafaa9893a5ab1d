#pragma once

#include <QWidget>

namespace qv {

class StyledButton;
class TutorialViewModel;

// The bottom bar: "previous" (invisible, still in its place, on the first step), one
// dot per step (a click selects that step), and "next", or "done" on the last step,
// which pauses the player and closes the window.
class TutorialIndicators : public QWidget {
    Q_OBJECT
public:
    static constexpr int dotSize = 8;
    static constexpr int dotInset = 5;

    explicit TutorialIndicators(TutorialViewModel &model, QWidget *parent = nullptr);
    ~TutorialIndicators() override;

    StyledButton *previousButton() const { return previous_; }
    StyledButton *nextButton() const { return next_; }
    StyledButton *doneButton() const { return done_; }
    // The dot of a step, in this widget's coordinates.
    QRect dotRect(int index) const;

signals:
    // "done" was clicked (after the player was paused): the window closes.
    void doneClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void updateButtons();

    TutorialViewModel &model_;
    StyledButton *previous_;
    StyledButton *next_;
    StyledButton *done_;
    QWidget *dots_;
};

} // namespace qv
