#pragma once

#include <QWidget>

class QLabel;

namespace qv {

class TutorialMediaView;
class TutorialViewModel;

// The selected step: its clip or still above its title and description. Each new
// selection, and each time the window comes back, starts the step's clip from its
// beginning.
class TutorialContentView : public QWidget {
    Q_OBJECT
public:
    explicit TutorialContentView(TutorialViewModel &model, QWidget *parent = nullptr);
    ~TutorialContentView() override;

    TutorialMediaView *media() const { return media_; }
    QLabel *titleLabel() const { return title_; }
    QLabel *descriptionLabel() const { return description_; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void showSelection();

    TutorialViewModel &model_;
    TutorialMediaView *media_;
    QLabel *title_;
    QLabel *description_;
};

} // namespace qv
