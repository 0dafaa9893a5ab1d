#pragma once

#include <QWidget>

class QLabel;
class QScrollArea;
class QVariantAnimation;

namespace qv {

class TutorialViewModel;

// The tutorial's sidebar: the heading, then the sections with their steps beside a
// thin line. A marker on the line stands beside the selected step and slides to a new
// selection. A click on a section heading selects its first step, a click on a step
// selects it. The list scrolls to keep the selected step in sight, with its section's
// heading when it is the section's first step (the first step: the outline's top).
class TutorialSideBar : public QWidget {
    Q_OBJECT
public:
    explicit TutorialSideBar(TutorialViewModel &model, QWidget *parent = nullptr);
    ~TutorialSideBar() override;

    // The label of a section heading and of a step (index in allTutorials()).
    QLabel *sectionLabel(int section) const;
    QLabel *stepLabel(int index) const;
    // The vertical centre of the marker, in the step list's coordinates.
    int markerCenter() const { return markerCenter_; }
    // Where the marker goes for the selection.
    int markerTarget() const;
    // How far the outline is scrolled down (0: from its top).
    int scrollOffset() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateSelection(bool animated);
    // Scrolls the outline so the selected step, and its section's heading when it is
    // the section's first step, are in sight.
    void revealSelection();

    TutorialViewModel &model_;
    QWidget *list_;
    QScrollArea *scroll_ = nullptr;
    QList<QLabel *> sections_;
    QList<QLabel *> steps_;
    QVariantAnimation *slide_;
    int markerCenter_ = -1;
};

} // namespace qv
