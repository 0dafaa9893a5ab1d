#pragma once

#include <QWidget>

namespace qv {

class TutorialContentView;
class TutorialIndicators;
class TutorialSideBar;
class TutorialViewModel;

// The tutorial window's whole content: the sidebar beside the selected step, with the
// bottom bar under the step.
class TutorialView : public QWidget {
    Q_OBJECT
public:
    explicit TutorialView(TutorialViewModel &model, QWidget *parent = nullptr);
    ~TutorialView() override;

    TutorialSideBar *sideBar() const { return sideBar_; }
    TutorialContentView *content() const { return content_; }
    TutorialIndicators *indicators() const { return indicators_; }

private:
    TutorialSideBar *sideBar_;
    TutorialContentView *content_;
    TutorialIndicators *indicators_;
};

} // namespace qv
