/*
 * Lays out the tutorial's three views in one widget of fixed size: the sidebar on the left, and on
 * the right the step with the bar below it. All three get the same model, and the layouts make
 * them children of this widget, which then deletes them.
 */
#include "tutorial/TutorialView.h"

#include "tutorial/TutorialContentView.h"
#include "tutorial/TutorialIndicators.h"
#include "tutorial/TutorialSideBar.h"
#include "tutorial/TutorialStyle.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace qv {

TutorialView::TutorialView(TutorialViewModel &model, QWidget *parent)
    : QWidget(parent), sideBar_(new TutorialSideBar(model)), content_(new TutorialContentView(model)),
      indicators_(new TutorialIndicators(model))
{
    setFixedSize(TutorialStyle::windowWidth, TutorialStyle::windowHeight);

    auto *step = new QVBoxLayout;
    step->setContentsMargins(0, 0, 0, 0);
    step->setSpacing(0);
    // Stretch 1 gives the step all the height that the bar below leaves over.
    step->addWidget(content_, 1);
    step->addWidget(indicators_);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(sideBar_);
    row->addLayout(step);
}

TutorialView::~TutorialView() = default;

} // namespace qv
