/*
 * Shows the selected step as a column, with the media on top and the title and description in a
 * scroll area below. The view model drives it: selectionChanged leads to showSelection(), which
 * sets both texts and hands the step to the media view. Changes that come while the view is hidden
 * are skipped, and showEvent() catches up through the same method.
 */
#include "tutorial/TutorialContentView.h"

#include "foundation/Localization.h"
#include "tutorial/TutorialMediaView.h"
#include "tutorial/TutorialStyle.h"
#include "tutorial/TutorialViewModel.h"
#include "viewkit/TextStyles.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qv {

TutorialContentView::TutorialContentView(TutorialViewModel &model, QWidget *parent)
    : QWidget(parent), model_(model), media_(new TutorialMediaView(model.player())), title_(new QLabel),
      description_(new QLabel)
{
    setFixedWidth(TutorialStyle::contentWidth);

    title_->setTextFormat(Qt::PlainText);
    title_->setFont(TextStyles::largeTitle());
    title_->setWordWrap(true);
    // Rich text is needed for the line distance set in showSelection(). The translation is escaped
    // there, so a "<" in it appears as a plain character.
    description_->setTextFormat(Qt::RichText);
    description_->setFont(TextStyles::body());
    description_->setWordWrap(true);

    auto *text = new QWidget;
    auto *column = new QVBoxLayout(text);
    column->setContentsMargins(40, 0, 40, 0);
    column->setSpacing(0);
    column->addSpacing(20);
    column->addWidget(title_);
    column->addSpacing(16);
    column->addWidget(description_);
    column->addStretch(1);

    QScrollArea *scroll = TutorialStyle::quietScrollArea(text);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(media_, 0, Qt::AlignHCenter);
    // The media view has a fixed size, so the stretch of 1 gives the texts all the height that is
    // left.
    layout->addWidget(scroll, 1);

    // Without the visibility test, a selection made while the view is hidden would start its clip
    // unseen.
    connect(&model_, &TutorialViewModel::selectionChanged, this, [this] {
        if (isVisible())
            showSelection();
    });
}

TutorialContentView::~TutorialContentView() = default;

void TutorialContentView::showSelection()
{
    const Tutorial &step = model_.selection();
    title_->setText(Localization::localized(step.title));
    // Six points between the lines of the description.
    description_->setText(QStringLiteral("<p style=\"line-height:6px; -qt-line-height-type:line-distance;\">%1</p>")
                              .arg(Localization::localized(step.description).toHtmlEscaped()));
    media_->start(step);
}

void TutorialContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    showSelection();
}

void TutorialContentView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
}

} // namespace qv
