#include "viewkit/Tip.h"

#include "foundation/Localization.h"
#include "foundation/NamedColors.h"
#include "viewkit/ViewEnvironment.h"

#include <QEvent>
#include <QLabel>

namespace qv {

Tip::Tip(QWidget *target, const QString &tipKey, Edge edge, bool disableHover, Scheduler &scheduler)
    : QObject(target), target_(target), text_(Localization::localized(tipKey)), edge_(edge),
      disableHover_(disableHover), scheduler_(scheduler)
{
    target->installEventFilter(this);
}

Tip::~Tip()
{
    cancelTimer();
    delete popover_; // the hint window goes with its widget
}

Popover *Tip::popover() const
{
    return popover_ && popover_->isVisible() ? popover_.data() : nullptr;
}

void Tip::setPresent(bool present)
{
    if (present_ == present)
        return;
    present_ = present;
    updatePopover();
    emit presentChanged(present);
}

void Tip::cancelTimer()
{
    if (timer_)
        scheduler_.cancel(timer_);
    timer_ = 0;
}

void Tip::hovered(bool on)
{
    if (disableHover_)
        return;
    cancelTimer();
    if (on) {
        timer_ = scheduler_.schedule(hoverDelay, [this] {
            timer_ = 0;
            setPresent(true);
        });
    } else {
        setPresent(false);
    }
}

void Tip::updatePopover()
{
    if (!present_ || !target_ || !target_->isVisible()) {
        if (popover_)
            popover_->hide();
        return;
    }
    if (!popover_) {
        popover_ = new Popover(Popover::Behavior::hint, target_); // goes with the widget
        auto label = std::make_unique<QLabel>();
        label->setTextFormat(Qt::PlainText);
        label->setText(text_);
        label->setMargin(10);
        popover_->setContent(std::move(label));
    }
    popover_->setBackgroundColor(NamedColors::onSurfaceBackground(ViewEnvironment::isDark(target_)));
    popover_->showRelativeTo(target_, edge_);
}

bool Tip::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == target_) {
        switch (event->type()) {
        case QEvent::Enter:
            hovered(true);
            break;
        case QEvent::Leave:
            hovered(false);
            break;
        case QEvent::Hide:
            if (popover_)
                popover_->hide();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace qv
