/*
 * Builds the item options bar from its view model and shows it in one panel that is created on
 * first use and then only hidden and shown. A change to the model, or to the stored shortcut
 * setting, makes the view discard its widgets and build them again, so nothing in the bar is
 * updated in place. Clicks travel back through the model's onActionClicked. The controller owns
 * both model and panel, and sets the item before it measures and places the window.
 */
#include "quickmenu/QuickMenuOptionsWindowController.h"

#include "foundation/Defaults.h"
#include "foundation/Localization.h"
#include "foundation/UserDefaults.h"
#include "foundation/UserDefaultsProperties.h"
#include "viewkit/HoveredEffect.h"
#include "viewkit/NonActivatingPanel.h"
#include "viewkit/OptionItemView.h"
#include "viewkit/PlainText.h"
#include "viewkit/SymbolIcons.h"
#include "viewkit/TextStyles.h"
#include "viewkit/ViewEnvironment.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QWindow>

namespace qv {

// Announces a change even for the same item, because the rebuild that follows also asks again
// whether the item is a favourite.
void QuickMenuOptionsViewModel::setHistoryItem(const ObjectId &item)
{
    historyItem_ = item;
    emit changed();
}

void QuickMenuOptionsViewModel::setShowShortcuts(bool on)
{
    if (showShortcuts_ == on)
        return;
    showShortcuts_ = on;
    emit changed();
}

QuickMenuOptionsView::QuickMenuOptionsView(QuickMenuOptionsViewModel &model, UserDefaults &defaults, QWidget *parent)
    : QWidget(parent)
    , model_(model)
    , defaults_(defaults)
{
    setAttribute(Qt::WA_TranslucentBackground);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(8, 0, 8, 0);
    row_->setSpacing(0);
    setFixedHeight(kBarHeight);
    connect(&model_, &QuickMenuOptionsViewModel::changed, this, &QuickMenuOptionsView::rebuild);
    // Registered before the bar follows it: the first registration announces a change,
    // which must not rebuild the bar while it is being built.
    Defaults::quickMenuOptionShowShortcut.touch(defaults_);
    connect(&defaults_, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == QLatin1String("quickMenuOptionShowShortcut"))
            rebuild();
    });
    rebuild();
}

// Either source is enough: the model's flag lasts until the window closes, the stored setting
// stays.
bool QuickMenuOptionsView::showsShortcuts() const
{
    return model_.showShortcuts() || UserDefaultsProperties(defaults_).quickMenuOptionShowShortcut();
}

// Null as well for a widget deleted since, as the entries are guarded pointers.
QWidget *QuickMenuOptionsView::buttonFor(QuickMenuOption::Kind kind) const
{
    for (const auto &[k, w] : buttons_)
        if (k == kind)
            return w;
    return nullptr;
}

void QuickMenuOptionsView::rebuild()
{
    // takeAt hands over the layout item but not its widget, so both are deleted here. For the
    // spacing around the divider widget() is null, which delete accepts.
    while (QLayoutItem *item = row_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    buttons_.clear();
    starSymbol_.clear();
    // Each option's chip also follows "quickMenuOptionShowShortcut" itself.
    const auto optionView = [this](const QString &symbol, std::optional<QString> hint, std::function<void()> clicked) {
        // Created without a parent: each branch below either parents the view to the bar or passes
        // it to a HoveredEffect.
        auto *view = new OptionItemView(symbol, std::move(hint), defaults_);
        view->setShowShortcut(model_.showShortcuts());
        view->onClicked = std::move(clicked);
        return view;
    };
    for (const QuickMenuOption &option : model_.options()) {
        QWidget *entry = nullptr;
        switch (option.kind()) {
        case QuickMenuOption::Kind::divider: {
            auto *line = new QFrame(this);
            line->setFrameShape(QFrame::VLine);
            line->setFixedWidth(1);
            line->setContentsMargins(0, 4, 0, 4);
            row_->addSpacing(2);
            row_->addWidget(line);
            line->show();
            row_->addSpacing(2);
            // Skips the shared steps after the switch, so the divider gets no tooltip and no entry
            // in buttons_.
            continue;
        }
        case QuickMenuOption::Kind::nav:
            entry = optionView(*option.symbol(), option.shortcutLabel(), {});
            entry->setParent(this);
            break;
        case QuickMenuOption::Kind::star: {
            const ObjectId item = model_.historyItem();
            // Without an item, the hook or a favourite list the star is left out altogether, and
            // starSymbol_ stays empty from the reset above.
            if (item.isNull() || !model_.hasFavoriteList || !model_.hasFavoriteList())
                continue;
            const bool favorite = model_.isFavorite && model_.isFavorite(item);
            starSymbol_ = favorite ? QStringLiteral("star.fill") : QStringLiteral("star");
            // The click handler holds the model and its own copy of the option, not the loop's
            // reference. It reads onActionClicked when clicked, so the callback may be set after
            // the bar is built.
            QuickMenuOptionsViewModel *m = &model_;
            auto *button = optionView(starSymbol_, option.shortcutLabel(), [m, option] {
                if (m->onActionClicked)
                    m->onActionClicked(option);
            });
            entry = new HoveredEffect(button, HoveredStyle::normal(), 6, true, Scheduler::main(), this);
            break;
        }
        case QuickMenuOption::Kind::custom: {
            QuickMenuOptionsViewModel *m = &model_;
            entry = optionView(QString(), std::nullopt, [m, option] {
                if (m->onActionClicked)
                    m->onActionClicked(option);
            });
            entry->setParent(this);
            break;
        }
        default: {
            QuickMenuOptionsViewModel *m = &model_;
            auto *button = optionView(*option.symbol(), option.shortcutLabel(), [m, option] {
                if (m->onActionClicked)
                    m->onActionClicked(option);
            });
            entry = new HoveredEffect(button, HoveredStyle::normal(), 6, true, Scheduler::main(), this);
            break;
        }
        }
        entry->setToolTip(PlainText::toolTip(Localization::localized(option.titleKey())));
        row_->addWidget(entry);
        entry->show(); // also when the bar is on screen already
        buttons_.append({option.kind(), entry});
    }
    adjustSize();
    // The panel around the bar has to follow its new width. Without a parent, window() is the bar
    // itself, which has just been adjusted.
    if (QWidget *w = window(); w && w != this)
        w->adjustSize();
    update();
}

void QuickMenuOptionsView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset keeps the antialiased edge inside the widget. A height of 24 leaves 23,
    // and Qt limits the vertical radius of 16 to half of that, 11.5, so the sides curve over their
    // full height.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    p.fillPath(path, palette().color(QPalette::Window));
}

QuickMenuOptionsWindowController::QuickMenuOptionsWindowController(UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , defaults_(defaults)
{
}

// Defined here because the header only declares NonActivatingPanel, and unique_ptr needs the
// complete type to delete it. window_ is declared after model_ and so goes first, taking the view
// with it while the model it refers to still exists.
QuickMenuOptionsWindowController::~QuickMenuOptionsWindowController() = default;

void QuickMenuOptionsWindowController::loadWindow()
{
    if (window_)
        return;
    window_ = std::make_unique<NonActivatingPanel>();
    window_->setObjectName(QStringLiteral("QuickMenuOptionsWindow"));
    window_->setWindowTitle(QStringLiteral("Item Options"));
    window_->setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QHBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new QuickMenuOptionsView(model_, defaults_, window_.get());
    layout->addWidget(view_);
    window_->adjustSize();
}

QWidget *QuickMenuOptionsWindowController::window() const
{
    return window_.get();
}

// The order matters: the view must exist to hear the item change, and the rebuild may add or drop
// the star, so the size is only right after it.
void QuickMenuOptionsWindowController::show(const ObjectId &item, const QPoint &bottomLeft)
{
    loadWindow();
    model_.setHistoryItem(item);
    if (opener_) {
        // winId() forces the native window into being; before that windowHandle() may be null.
        window_->winId();
        window_->windowHandle()->setTransientParent(opener_);
    }
    window_->adjustSize();
    // Screen y grows downwards, so the top is the wanted bottom minus the height: a bottom at 500
    // with a height of 24 puts the top at 476.
    window_->move(bottomLeft.x(), bottomLeft.y() - window_->height());
    window_->show();
    window_->raise();
}

void QuickMenuOptionsWindowController::close()
{
    if (window_)
        window_->hide();
    // Also done when no window was ever loaded. The next showing then starts without letters
    // unless the stored setting asks for them.
    model_.setShowShortcuts(false);
}

bool QuickMenuOptionsWindowController::isVisible() const
{
    return window_ && window_->isVisible();
}

} // namespace qv
