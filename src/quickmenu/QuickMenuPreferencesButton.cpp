/*
 * Opens the settings page on a click and toggles a popover of compact preferences on a right
 * press. The popover is created once and kept, while its content comes from the pane factory at
 * each opening and is cleared on closing. Both directions are reported through
 * preferencesPresentChanged.
 */
#include "quickmenu/QuickMenuPreferencesButton.h"

#include "foundation/NamedColors.h"
#include "viewkit/AppearanceFollower.h"
#include "viewkit/Popover.h"
#include "viewkit/SymbolIcons.h"
#include "viewkit/TextStyles.h"
#include "viewkit/Tip.h"
#include "viewkit/UnPresentTip.h"
#include "viewkit/ViewEnvironment.h"

#include <QPointer>
#include <QMouseEvent>

namespace qv {

QuickMenuPreferencesButton::QuickMenuPreferencesButton(std::function<void()> openPage, PaneFactory pane, QWidget *parent)
    : QToolButton(parent)
    , openPage_(std::move(openPage))
    , pane_(std::move(pane))
{
    setObjectName(QStringLiteral("QuickMenuPreferencesButton"));
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    const int side = QFontMetrics(TextStyles::subheadline()).height();
    setIconSize(QSize(side, side));
    // The colour callback may outlive the button, so it holds a guarded pointer.
    setIcon(SymbolIcons::tintedIcon(QStringLiteral("switch.2"),
                                    [w = QPointer<QWidget>(this)] { return ViewEnvironment::foregroundStyle(w); }));
    connect(this, &QToolButton::clicked, this, [this] {
        if (openPage_)
            openPage_();
    });
    new UnPresentTip(this, QStringLiteral("quickmenu_tip_prefences"), Edge::top);
    helpTip_ = new Tip(this, QStringLiteral("quickmenu_tip_prefences"), Edge::trailing, true);
}

// Cuts off the closed handler before the members go, since it reads popover_ and emits a signal of
// this button.
QuickMenuPreferencesButton::~QuickMenuPreferencesButton()
{
    if (popover_)
        disconnect(popover_, nullptr, this, nullptr);
}

void QuickMenuPreferencesButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        // Acts on the press and does not pass it on, so QToolButton never turns it into a click.
        setPreferencesPresent(!isPreferencesPresent());
        event->accept();
        return;
    }
    QToolButton::mousePressEvent(event);
}

bool QuickMenuPreferencesButton::isPreferencesPresent() const
{
    return popover_ && popover_->isVisible();
}

void QuickMenuPreferencesButton::setPreferencesPresent(bool present)
{
    if (present == isPreferencesPresent())
        return;
    if (!present) {
        // popover_ cannot be null here: reaching this line means it is visible.
        popover_->close();
        return;
    }
    // Built before anything else changes: with no factory or no content nothing opens and no
    // signal goes out.
    std::unique_ptr<QWidget> content = pane_ ? pane_() : nullptr;
    if (!content)
        return;
    if (!popover_) {
        popover_ = new Popover(Popover::Behavior::transient, this);
        popover_->setDetachable(false);
        connect(popover_, &Popover::closed, this, [this] {
            // Built afresh each time it opens.
            if (popover_)
                popover_->clearContent();
            // Emitted from the popover's own signal, so a close that did not come through
            // setPreferencesPresent is reported too.
            emit preferencesPresentChanged(false);
        });
    }
    // Set at each opening, so a palette changed in between is picked up.
    popover_->setBackgroundColor(NamedColors::background(AppearanceFollower::isDark(palette())));
    popover_->setContent(std::move(content));
    popover_->showRelativeTo(this, Edge::trailing);
    emit preferencesPresentChanged(true);
}

void QuickMenuPreferencesButton::setHelpShown(bool shown)
{
    helpTip_->setPresent(shown);
}

} // namespace qv
