/*
 * Draws the tutorial's bottom bar and turns clicks into calls on the view model, without keeping a
 * selection of its own. The buttons lead to previous() and next(), a click on a dot to select().
 * The model answers with selectionChanged, on which updateButtons() shows the fitting buttons and
 * repaints the dots.
 */
#include "tutorial/TutorialIndicators.h"

#include "foundation/Localization.h"
#include "tutorial/TutorialStyle.h"
#include "tutorial/TutorialViewModel.h"
#include "viewkit/PlainButtonStyle.h"
#include "viewkit/StyledButton.h"
#include "viewkit/TextStyles.h"
#include "viewkit/ViewEnvironment.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace qv {

namespace {

// The key doubles as the object name, which stays the same whatever the language of the label. The
// button has no parent until the row's layout adopts it.
StyledButton *button(const char *key)
{
    auto *b = new StyledButton(std::make_unique<PlainButtonStyle>(TutorialStyle::accent()),
                               Localization::localized(QString::fromLatin1(key)));
    b->setFont(TextStyles::headline());
    b->setObjectName(QString::fromLatin1(key));
    return b;
}

// A dot with its inset on both sides: 8 + 2 * 5 = 18 pixels. The row's width, the painting and
// dotRect() all use it, which keeps dots and click areas aligned.
constexpr int kDotCell = TutorialIndicators::dotSize + 2 * TutorialIndicators::dotInset;

// The row of dots; its parent answers the clicks.
class Dots : public QWidget {
public:
    explicit Dots(const TutorialViewModel &model) : model_(model)
    {
        // The width is set once, from the number of steps at construction: ten steps would take
        // 180 pixels.
        setFixedSize(int(model.allTutorials().size()) * kDotCell, TutorialIndicators::dotSize);
        // Lets clicks fall through to TutorialIndicators, whose mouseReleaseEvent() works out the
        // dot.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < model_.allTutorials().size(); ++i) {
            QColor c(Qt::gray);
            c.setAlphaF(i == model_.selectionIndex() ? 0.9f : 0.2f);
            p.setBrush(c);
            // Dot i starts at i * 18 + 5, so the third one (i = 2) has its left edge at 41.
            p.drawEllipse(QRectF(i * kDotCell + TutorialIndicators::dotInset, 0, TutorialIndicators::dotSize,
                                 TutorialIndicators::dotSize));
        }
    }

private:
    const TutorialViewModel &model_;
};

} // namespace

TutorialIndicators::TutorialIndicators(TutorialViewModel &model, QWidget *parent)
    : QWidget(parent), model_(model), previous_(button("previous")), next_(button("next")), done_(button("done")),
      dots_(new Dots(model))
{
    setFixedWidth(TutorialStyle::contentWidth);
    // An invisible "previous" keeps its place, so the dots stay where they are.
    QSizePolicy keep = previous_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    previous_->setSizePolicy(keep);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(28, 8, 28, 16);
    row->setSpacing(0);
    row->addWidget(previous_);
    row->addStretch(1);
    row->addWidget(dots_);
    row->addStretch(1);
    row->addWidget(next_);
    row->addWidget(done_);

    connect(previous_, &QAbstractButton::clicked, &model_, &TutorialViewModel::previous);
    connect(next_, &QAbstractButton::clicked, &model_, &TutorialViewModel::next);
    connect(done_, &QAbstractButton::clicked, this, [this] {
        model_.pause();
        emit doneClicked();
    });
    connect(&model_, &TutorialViewModel::selectionChanged, this, &TutorialIndicators::updateButtons);
    // The connection reports later changes only, so the state for the current selection is set
    // here.
    updateButtons();
}

TutorialIndicators::~TutorialIndicators() = default;

void TutorialIndicators::updateButtons()
{
    previous_->setVisible(model_.hasPrevious());
    // Both of these hang on hasNext(), so exactly one of "next" and "done" is shown at the right
    // end.
    next_->setVisible(model_.hasNext());
    done_->setVisible(!model_.hasNext());
    dots_->update();
}

// Covers the whole cell, 18 wide and 8 high, so neighbouring cells touch without a gap. The result
// depends on the row's position and is right only once the layout has placed it.
QRect TutorialIndicators::dotRect(int index) const
{
    return QRect(dots_->pos() + QPoint(index * kDotCell, 0), QSize(kDotCell, dotSize));
}

void TutorialIndicators::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    for (int i = 0; i < model_.allTutorials().size(); ++i) {
        // Adds 5 pixels above and below, which makes the target 18 by 18, so a click just beside a
        // dot still counts.
        if (dotRect(i).adjusted(0, -dotInset, 0, dotInset).contains(at)) {
            model_.select(model_.allTutorials().at(i));
            return;
        }
    }
    // A release outside the cells goes to the base class, which ignores it and so leaves it to the
    // parent.
    QWidget::mouseReleaseEvent(event);
}

void TutorialIndicators::paintEvent(QPaintEvent *)
{
    // Light: the window's colour, opaque. Dark: a thin veil over what lies beneath.
    QPainter p(this);
    // An alpha of 18 out of 255 is about 7 percent white.
    if (ViewEnvironment::isDark(this))
        p.fillRect(rect(), QColor(255, 255, 255, 18));
    else
        p.fillRect(rect(), palette().color(QPalette::Window));
}

} // namespace qv
