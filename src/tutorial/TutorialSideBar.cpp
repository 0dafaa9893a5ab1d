#include "tutorial/TutorialSideBar.h"

#include "foundation/Localization.h"
#include "tutorial/TutorialStyle.h"
#include "tutorial/TutorialViewModel.h"
#include "viewkit/TextStyles.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace qv {

namespace {

constexpr int kLineX = 8;                     // the thin line, after an 8-point space
constexpr int kMarkerWidth = 4;
constexpr int kMarkerHeight = 20;
constexpr int kLabelsX = kLineX + 1 + kMarkerWidth + 12;
constexpr int kLineBottomInset = 20;

// The step list paints its line and marker itself; the labels lie in its layout.
class StepList : public QWidget {
public:
    explicit StepList(const TutorialSideBar &bar) : bar_(bar) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QColor line = palette().color(QPalette::WindowText);
        line.setAlphaF(0.15f);
        p.fillRect(QRect(kLineX, 0, 1, height() - kLineBottomInset), line);
        if (bar_.markerCenter() >= 0)
            p.fillRect(QRect(kLineX + 1, bar_.markerCenter() - kMarkerHeight / 2, kMarkerWidth, kMarkerHeight),
                       TutorialStyle::accent());
    }

private:
    const TutorialSideBar &bar_;
};

QLabel *clickable(const QString &key, const QFont &font, QObject *filter)
{
    auto *l = new QLabel(Localization::localized(key));
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    l->setCursor(Qt::PointingHandCursor);
    l->installEventFilter(filter);
    return l;
}

} // namespace

TutorialSideBar::TutorialSideBar(TutorialViewModel &model, QWidget *parent)
    : QWidget(parent), model_(model), list_(new StepList(*this)), slide_(new QVariantAnimation(this))
{
    setFixedWidth(TutorialStyle::sidebarWidth);

    auto *heading = new QLabel(Localization::localized(QStringLiteral("tutorial_title")));
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(TextStyles::title());

    auto *steps = new QVBoxLayout(list_);
    steps->setContentsMargins(kLabelsX, 0, 0, 0);
    steps->setSpacing(0);
    for (const TutorialSection &section : model_.tutorialSections()) {
        QLabel *title = clickable(section.title, TextStyles::headline(), this);
        sections_ << title;
        steps->addWidget(title);
        steps->addSpacing(12);
        for (const Tutorial &t : section.tutorials) {
            QLabel *label = clickable(t.shortTitle, TextStyles::subheadline(), this);
            steps_ << label;
            steps->addWidget(label);
            steps->addSpacing(12);
        }
        steps->addSpacing(8);
    }
    steps->addStretch(1);

    QScrollArea *scroll = TutorialStyle::quietScrollArea(list_);
    // The outline is taller than the window: without a scroll bar its last steps would lie
    // below the window's edge with nothing telling that more follows.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_ = scroll;

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 56, 8, 24);
    layout->setSpacing(0);
    layout->addWidget(heading);
    layout->addSpacing(16);
    layout->addWidget(scroll, 1);

    // The default animation of the design: a short ease in and out.
    slide_->setDuration(350);
    slide_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        markerCenter_ = v.toInt();
        list_->update();
    });
    connect(&model_, &TutorialViewModel::selectionChanged, this, &TutorialSideBar::updateSelection);
    updateSelection(false);
}

TutorialSideBar::~TutorialSideBar() = default;

QLabel *TutorialSideBar::sectionLabel(int section) const
{
    return sections_.value(section);
}

QLabel *TutorialSideBar::stepLabel(int index) const
{
    return steps_.value(index);
}

int TutorialSideBar::markerTarget() const
{
    const QLabel *l = steps_.value(model_.selectionIndex());
    return l ? l->geometry().center().y() : -1;
}

void TutorialSideBar::updateSelection(bool animated)
{
    for (int i = 0; i < steps_.size(); ++i) {
        QLabel *l = steps_.at(i);
        const bool selected = i == model_.selectionIndex();
        QFont f = TextStyles::subheadline();
        f.setBold(selected);
        l->setFont(f);
        QPalette pal = palette();
        QColor text = pal.color(QPalette::WindowText);
        text.setAlphaF(selected ? 1.0f : 0.5f);
        pal.setColor(QPalette::WindowText, text);
        l->setPalette(pal);
    }
    // The labels' places are known once the list is laid out.
    list_->layout()->activate();
    const int target = markerTarget();
    slide_->stop();
    if (animated && markerCenter_ >= 0 && isVisible()) {
        slide_->setStartValue(markerCenter_);
        slide_->setEndValue(target);
        slide_->start();
    } else {
        markerCenter_ = target;
        list_->update();
    }
    revealSelection();
}

void TutorialSideBar::revealSelection()
{
    // Before the window is shown the viewport has no height of its own yet; showing it
    // reveals the selection again.
    QLabel *label = steps_.value(model_.selectionIndex());
    if (!label || !isVisible())
        return;
    list_->layout()->activate();
    // The first step of a section comes with its heading, so the very first step shows
    // the outline from its top.
    QWidget *top = label;
    int first = 0;
    for (int s = 0; s < model_.tutorialSections().size(); ++s) {
        if (first == model_.selectionIndex())
            top = sections_.at(s);
        first += int(model_.tutorialSections().at(s).tutorials.size());
    }
    constexpr int margin = 24;
    QScrollBar *bar = scroll_->verticalScrollBar();
    const int height = scroll_->viewport()->height();
    const int from = top == sections_.value(0) ? 0 : top->y() - margin;
    const int to = label->geometry().bottom() + margin;
    if (from < bar->value())
        bar->setValue(from);
    else if (to > bar->value() + height)
        bar->setValue(std::min(from, to - height));
}

int TutorialSideBar::scrollOffset() const
{
    return scroll_->verticalScrollBar()->value();
}

void TutorialSideBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    revealSelection();
}

bool TutorialSideBar::eventFilter(QObject *watched, QEvent *event)
{
    auto *label = qobject_cast<QLabel *>(watched);
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (const int s = int(sections_.indexOf(label)); s >= 0) {
            model_.select(model_.tutorialSections().at(s).tutorials.first());
            return true;
        }
        if (const int i = int(steps_.indexOf(label)); i >= 0) {
            model_.select(model_.allTutorials().at(i));
            return true;
        }
    }
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move) {
        if (slide_->state() != QAbstractAnimation::Running && steps_.contains(label)) {
            markerCenter_ = markerTarget();
            list_->update();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TutorialSideBar::changeEvent(QEvent *event)
{
    // A new appearance: the labels' dimmed colours come from the palette.
    if (event->type() == QEvent::PaletteChange)
        updateSelection(false);
    QWidget::changeEvent(event);
}

void TutorialSideBar::paintEvent(QPaintEvent *)
{
    // The window's background, a little darker than the content beside it.
    QPainter p(this);
    const QColor window = palette().color(QPalette::Window);
    p.fillRect(rect(), window.lightness() > 128 ? window.darker(104) : window.lighter(115));
}

} // namespace qv
