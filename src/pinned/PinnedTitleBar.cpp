#include "pinned/PinnedTitleBar.h"

#include "foundation/Defaults.h"
#include "foundation/Localization.h"
#include "foundation/UserDefaults.h"
#include "pinned/PinnedSettings.h"
#include "pinned/PinnedViewModel.h"
#include "pinned/SymbolButton.h"
#include "store/CoreDataManager.h"
#include "viewkit/Popover.h"
#include "viewkit/SymbolIcons.h"
#include "viewkit/TextStyles.h"
#include "viewkit/ViewEnvironment.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace qv {

namespace {

// The title group answers clicks as one button: the press is its own (so it never
// reaches the window, which would take it as the start of a move and keep the release),
// a release inside it is the click. Dragged further than a click, it moves the window
// as the rest of the title bar does.
class ClickArea : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void()> clicked;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton) {
            QWidget::mousePressEvent(event);
            return;
        }
        pressedAt_ = event->globalPosition().toPoint();
        pressed_ = true;
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!pressed_ || !(event->buttons() & Qt::LeftButton))
            return;
        if ((event->globalPosition().toPoint() - pressedAt_).manhattanLength() < QApplication::startDragDistance())
            return;
        pressed_ = false;
        if (QWindow *handle = window()->windowHandle())
            handle->startSystemMove();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
        pressed_ = false;
        event->accept();
        if (click && clicked)
            clicked();
    }

private:
    QPoint pressedAt_;
    bool pressed_ = false;
};

// The title gives way to the buttons beside it: a long list or program name is cut with
// "…" instead of pushing them out of the window.
class TitleLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(QStringLiteral("W…")), QLabel::minimumSizeHint().height()};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        p.setFont(font());
        const QRect r = contentsRect();
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
    }
};

QFont semibold()
{
    QFont f = TextStyles::body();
    f.setWeight(QFont::DemiBold);
    return f;
}

} // namespace

PinnedTitleBar::PinnedTitleBar(PinnedViewModel &vm, std::function<QList<PinnedApplication>()> applications, QWidget *parent)
    : QWidget(parent), vm_(vm), applications_(std::move(applications))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 0);
    row->setSpacing(0);

    back_ = new SymbolButton(QStringLiteral("chevron.backward"), 12, this);
    back_->setPadding(4, 8);
    back_->setSymbolOpacity(0.5);
    back_->setToolTip(Localization::localized(QStringLiteral("pin_title_back_tooltip")));
    connect(back_, &QAbstractButton::clicked, this, [this] { vm_.setFilter(vm_.defaultFilter()); });
    row->addWidget(back_);

    auto *menu = new ClickArea(this);
    titleMenu_ = menu;
    auto *titleRow = new QHBoxLayout(menu);
    titleRow->setContentsMargins(4, 4, 4, 4);
    titleRow->setSpacing(0);
    title_ = new TitleLabel(menu);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(semibold());
    count_ = new QLabel(menu);
    count_->setTextFormat(Qt::PlainText);
    count_->setFont(semibold());
    triangle_ = new QLabel(menu);
    titleRow->addWidget(title_);
    // "All Items (13)": a space's width between the title and its count.
    titleRow->addSpacing(QFontMetrics(semibold()).horizontalAdvance(QLatin1Char(' ')));
    titleRow->addWidget(count_);
    titleRow->addSpacing(2);
    titleRow->addWidget(triangle_);
    menu->setToolTip(Localization::localized(QStringLiteral("pin_title_application_tooltip")));
    menu->clicked = [this] { setAppMenuPresent(true); };
    row->addWidget(menu);

    pin_ = new SymbolButton(QStringLiteral("pin.fill"), 10, this);
    pin_->setPadding(2, 8);
    pin_->setRotation(45);
    pin_->setToolTip(Localization::localized(QStringLiteral("pin_title_pin_tooltip")));
    connect(pin_, &QAbstractButton::clicked, this, [this] {
        if (vm_.filter().kind == PinnedItemFilter::Kind::current) {
            const QString active = vm_.services().activeApp ? vm_.services().activeApp() : QString();
            // No application to pin: the button is disabled, and "app_" is never stored.
            if (!active.isEmpty())
                vm_.setFilter(PinnedItemFilter::app(active));
        } else {
            vm_.setFilter(PinnedItemFilter::current());
        }
    });
    row->addWidget(pin_);
    row->addStretch(1);

    lists_ = new SymbolButton(QStringLiteral("list.dash"), 14, this);
    connect(lists_, &QAbstractButton::clicked, this, [this] {
        Defaults::pinnedViewShowLists.set(vm_.defaults(), !Defaults::pinnedViewShowLists.value(vm_.defaults()));
    });
    search_ = new SymbolButton(QStringLiteral("magnifyingglass.circle"), 14, this);
    search_->setToolTip(Localization::localized(QStringLiteral("pin_title_search_tooltip")));
    connect(search_, &QAbstractButton::clicked, this, [this] {
        UserDefaults &d = vm_.defaults();
        // Hiding the row takes its text with it (the view model clears it), so the rows are
        // never narrowed by a text nobody sees.
        PinnedSettings::setFlag(d, PinnedSettings::kShowSearch, !PinnedSettings::flag(d, PinnedSettings::kShowSearch));
    });
    close_ = new SymbolButton(QStringLiteral("xmark.circle.fill"), 14, this);
    connect(close_, &QAbstractButton::clicked, this, [this] {
        if (vm_.closeWindow)
            vm_.closeWindow();
    });
    auto *right = new QHBoxLayout;
    right->setSpacing(6);
    right->addWidget(lists_);
    right->addWidget(search_);
    right->addWidget(close_);
    row->addLayout(right);

    connect(&vm_, &PinnedViewModel::filterChanged, this, &PinnedTitleBar::refresh);
    connect(&vm_, &PinnedViewModel::scopeChanged, this, &PinnedTitleBar::refresh);
    // A list renamed while the window shows it.
    connect(&vm_.services().store, &CoreDataManager::groupItemDidChange, this, &PinnedTitleBar::refresh);
    connect(&vm_, &PinnedViewModel::rowsChanged, this, &PinnedTitleBar::refresh);
    connect(&vm_, &PinnedViewModel::windowActiveChanged, this, &PinnedTitleBar::refresh);
    connect(&vm_, &PinnedViewModel::activeApplicationChanged, this, &PinnedTitleBar::refresh);
    connect(&vm_.defaults(), &UserDefaults::changed, this, [this](const QString &name) {
        if (name == QLatin1String(PinnedSettings::kShowSearch) || name == QLatin1String("pinnedViewShowLists") ||
            name == QLatin1String(PinnedSettings::kAllAsDefaultFilter))
            refresh();
    });
    refresh();
}

QString PinnedTitleBar::title() const
{
    const PinnedItemFilter filter = vm_.filter();
    // Every program's items inside one list: "All Items" would claim the whole history
    // while the rows and the count are the list's, so the title names the list.
    if (filter.kind == PinnedItemFilter::Kind::all) {
        const PinnedListInfo list = vm_.scopeList();
        if (list.isValid() && !list.isAll())
            return vm_.filterTitle(PinnedItemFilter::lists(list.visible()));
    }
    return vm_.filterTitle(filter);
}

QString PinnedTitleBar::titleText() const
{
    return title_->text();
}

QString PinnedTitleBar::countText() const
{
    return count_->text();
}

void PinnedTitleBar::changeEvent(QEvent *event)
{
    // A new appearance: the title's colours come from the palette.
    if (event->type() == QEvent::PaletteChange)
        refresh();
    QWidget::changeEvent(event);
}

bool PinnedTitleBar::event(QEvent *event)
{
    // A new accent around the bar: the title and the symbols are drawn in it.
    if (event->type() == ViewEnvironment::changeEventType())
        refresh();
    return QWidget::event(event);
}

void PinnedTitleBar::refresh()
{
    const PinnedItemFilter filter = vm_.filter();
    const bool all = filter.kind == PinnedItemFilter::Kind::all;
    const bool active = vm_.isWindowActive();
    const QColor accent = ViewEnvironment::accentColor(this);
    const QColor primary = ViewEnvironment::foregroundStyle(this);

    back_->setVisible(!PinnedViewModel::sameFilter(filter, vm_.defaultFilter()));
    title_->setText(title());
    count_->setText(QStringLiteral("(%1)").arg(vm_.filteredList()->size()));
    for (QLabel *l : {title_, count_}) {
        QPalette pal = l->palette();
        QColor c = all ? primary : accent;
        c.setAlphaF(active ? 1.0f : 0.5f);
        pal.setColor(QPalette::WindowText, c);
        l->setPalette(pal);
    }
    triangle_->setVisible(all);
    if (all) {
        QColor c = primary;
        c.setAlphaF(active ? 1.0f : 0.5f);
        triangle_->setPixmap(SymbolIcons::tinted(QStringLiteral("arrowtriangle.down.fill"), QSize(8, 8), c, devicePixelRatioF()));
    }

    pin_->setVisible(!all);
    const bool current = filter.kind == PinnedItemFilter::Kind::current;
    QColor pinColor = current ? QColor(128, 128, 128) : accent;
    if (current)
        pinColor.setAlphaF(0.6f);
    pin_->setColor(pinColor);
    pin_->setSymbolOpacity(active ? 1.0 : 0.5);
    const QString activeApp = vm_.services().activeApp ? vm_.services().activeApp() : QString();
    pin_->setEnabled(!current || !activeApp.isEmpty());

    const UserDefaults &d = vm_.defaults();
    lists_->setColor(Defaults::pinnedViewShowLists.value(d) ? accent : QColor(Qt::gray));
    search_->setColor(PinnedSettings::flag(d, PinnedSettings::kShowSearch) ? accent : QColor(Qt::gray));
    close_->setSymbolOpacity(active ? 1.0 : 0.5);
}

bool PinnedTitleBar::isAppMenuPresent() const
{
    return appMenu_ && appMenu_->isVisible();
}

void PinnedTitleBar::setAppMenuPresent(bool present)
{
    if (!present) {
        if (appMenu_)
            appMenu_->close();
        return;
    }
    if (isAppMenuPresent())
        return;
    auto *popover = new Popover(Popover::Behavior::transient, this);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    // The menu lies over the window's own rows: it takes the fields' shade, which stands
    // apart from the window's in both appearances.
    popover->setBackgroundColor(palette().color(QPalette::Base));
    QPointer<PinnedTitleBar> self(this);
    auto view = std::make_unique<ApplicationView>(
        applications_ ? applications_() : QList<PinnedApplication>(), [self](const PinnedItemFilter &f) {
            if (!self)
                return;
            // The popover closes before the filter changes.
            self->setAppMenuPresent(false);
            self->vm_.setFilter(f);
        });
    view->syncSelectionWithFilter(vm_.filter());
    popover->setContent(std::move(view));
    connect(popover, &Popover::closed, this, [self] {
        if (self)
            emit self->appMenuPresentChanged(false);
    });
    appMenu_ = popover;
    // A drop-down under the title, its leading edge under the title's, as the triangle
    // promises; above the title when the screen has no room below it, and kept on the
    // screen either way.
    // (The body is centred on the title's centre before the slide.)
    popover->showRelativeTo(titleMenu_, Edge::bottom, popover->contentViewSize().width() / 2 - (titleMenu_->width() - 1) / 2);
    emit appMenuPresentChanged(true);
}

} // namespace qv
