/*
 * Builds the pinned window's content as a column: title bar, row of list scopes, search box, and a
 * stack that shows either the rows or the empty view. The toolbar and the update badge stay
 * outside the layout and are placed by hand over the bottom edge. Signals from the view model, the
 * item model and the settings lead to refresh, which sets what is visible and ends in
 * placeOverlays. Hovering shows the overlays and, with auto collapse on, schedules one delayed
 * task that changes the full mode flag and the height. Drops on the scope row arrive through the
 * event filter.
 */
#include "pinned/PinnedView.h"

#include "foundation/Defaults.h"
#include "foundation/Localization.h"
#include "foundation/UserDefaults.h"
#include "history/ListsColors.h"
#include "history/PresetLists.h"
#include "pinned/MainViewModel.h"
#include "pinned/PinnedDrag.h"
#include "pinned/PinnedEmptyView.h"
#include "pinned/PinnedItemList.h"
#include "pinned/PinnedItemsModel.h"
#include "pinned/PinnedLoader.h"
#include "pinned/PinnedSearchRow.h"
#include "pinned/PinnedSettings.h"
#include "pinned/PinnedTitleBar.h"
#include "pinned/PinnedViewModel.h"
#include "quickmenu/ScopeHListView.h"
#include "store/CoreDataManager.h"
#include "store/GroupItem.h"
#include "store/ManagedObjectContext.h"
#include "viewkit/StyledButton.h"
#include "viewkit/SymbolIcons.h"
#include "viewkit/UpdateButtonStyle.h"
#include "viewkit/ViewEnvironment.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMetaProperty>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace qv {

namespace {

// The list the scope row shows as current: the scope's list, else the preset "all"
// (made or restored when there is none).
PinnedListInfo currentTab(PinnedViewModel &vm)
{
    PinnedListInfo list = vm.scopeList();
    if (list.isValid())
        return list;
    if (vm.services().store.viewContext())
        if (GroupItem *all = PresetLists(vm.services().store).ensurePresetLists(false, 1, ListsColors::blue))
            return PinnedListInfo::of(*all);
    // Reached without a view context or when the preset cannot be had; the scope row then gets the
    // id of an empty PinnedListInfo.
    return {};
}

// The list of a chip, as it is now in the store; none when it is gone.
std::optional<PinnedListInfo> listOf(PinnedViewModel &vm, const QuickMenuTab &tab)
{
    // A chip is a snapshot and its list may have been renamed or deleted since, so the list is
    // looked up again by id. An object already marked as deleted counts as gone too.
    ManagedObjectContext *ctx = vm.services().store.viewContext();
    GroupItem *list = ctx ? ctx->existing<GroupItem>(tab.id) : nullptr;
    if (!list || list->isDeleted())
        return std::nullopt;
    return PinnedListInfo::of(*list);
}

} // namespace

PinnedView::PinnedView(PinnedViewModel &vm, Parts parts, QWidget *parent)
    : QWidget(parent), vm_(vm), parts_(std::move(parts))
{
    MainViewModel::Services ls(vm_.services().store);
    // Read from parts_, since the parameter was moved from in the initializer list.
    ls.openWindow = parts_.openWindow;
    lists_ = std::make_unique<MainViewModel>(ls);
    setAttribute(Qt::WA_Hover);
    // Everything inside draws in the window's accent, set here before the parts are made
    // and again whenever the setting changes (the parts repaint in it at once).
    applyAccent();
    connect(&vm_.defaults(), &UserDefaults::changed, this, [this](const QString &name) {
        if (PinnedSettings::isAccentSetting(name))
            applyAccent();
    });

    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(4);
    titleBar_ = new PinnedTitleBar(vm_, parts_.applications, this);
    column_->addWidget(titleBar_);
    connect(titleBar_, &PinnedTitleBar::appMenuPresentChanged, this, &PinnedView::appMenuPresentChanged);

    // The row of list scopes, bound to the scope, and the drops it takes.
    ScopeHListView::Binding scopes;
    // The callbacks below outlive the constructor, so they copy this pointer; the store has to
    // outlive the row that calls them.
    CoreDataManager *store = &vm_.services().store;
    scopes.lists = [store] { return QuickMenuTab::presetAndUserLists(*store); };
    scopes.currentTab = [this] { return currentTab(vm_).id; };
    // A chip whose list is gone leaves the scope as it was.
    scopes.setCurrentTab = [this](const QuickMenuTab &tab) {
        if (const std::optional<PinnedListInfo> list = listOf(vm_, tab))
            vm_.setScope(PinnedScope::lists(list->visible()));
    };
    // The scheduler gets its own copy of the function, so the posted call does not depend on this
    // view still being there.
    scopes.addList = [this] {
        if (const auto &open = vm_.services().openSettings)
            vm_.scheduler().post([open] { open(QStringLiteral("lists?action=add")); });
    };
    scopeRow_ = new ScopeHListView(std::move(scopes), this);
    // Qt sends drag events only to a widget that accepts drops; eventFilter then takes them before
    // the row sees them.
    scopeRow_->setAcceptDrops(true);
    scopeRow_->installEventFilter(this);
    column_->addWidget(scopeRow_);
    connect(&vm_, &PinnedViewModel::scopeChanged, scopeRow_, &ScopeHListView::syncCurrentTab);
    connect(store, &CoreDataManager::groupItemDidChange, scopeRow_, &ScopeHListView::rebuild);

    searchRow_ = new PinnedSearchRow(vm_, this);
    auto *searchBox = new QWidget(this);
    auto *searchLayout = new QVBoxLayout(searchBox);
    searchLayout->setContentsMargins(10, 0, 10, 0);
    searchLayout->addWidget(searchRow_);
    column_->addWidget(searchBox);
    // refresh has to hide the box and not just the row inside it: an empty box would stay in the
    // column and keep its spacing. The pointer is stored as QObject because that is the type
    // refresh reads back.
    searchRow_->setProperty("box", QVariant::fromValue(static_cast<QObject *>(searchBox)));

    stack_ = new QStackedWidget(this);
    list_ = new PinnedItemList(vm_, stack_);
    empty_ = new PinnedEmptyView(stack_);
    stack_->addWidget(list_);
    stack_->addWidget(empty_);
    column_->addWidget(stack_, 1);

    PinnedBottomToolbar::Parts toolbarParts;
    toolbarParts.toggleFullMode = [this] { toggleFullMode(); };
    toolbarParts.preferencesMenu = parts_.preferencesMenu;
    toolbarParts.appearancePicker = parts_.appearancePicker;
    // Not added to the column, so it floats over the stack and gets its geometry only from
    // placeOverlays.
    toolbar_ = new PinnedBottomToolbar(vm_, std::move(toolbarParts), this);
    list_->setBottomOverlay(toolbar_);
    empty_->setBottomOverlay(toolbar_);

    auto *badge = new StyledButton(std::make_unique<UpdateButtonStyle>(), Localization::localized(QStringLiteral("new_version")), this);
    badge->setIcon(QIcon(SymbolIcons::tinted(QStringLiteral("paperplane.fill"), QSize(10, 10), Qt::white, devicePixelRatioF())));
    connect(badge, &QAbstractButton::clicked, this, [this] {
        if (vm_.services().openSettings)
            vm_.services().openSettings(QStringLiteral("appUpdates"));
    });
    badge_ = badge;
    // The updater is known only as a QObject, so its property is found by name and its notify
    // signal is connected through the meta-object. That needs refresh to be declared as a slot;
    // otherwise the method is invalid and nothing is connected.
    if (parts_.updater) {
        const QMetaObject *meta = parts_.updater->metaObject();
        const int index = meta->indexOfProperty("badgeVisible");
        if (index >= 0 && meta->property(index).hasNotifySignal()) {
            const QMetaMethod refresh = metaObject()->method(metaObject()->indexOfSlot("refresh()"));
            if (refresh.isValid())
                connect(parts_.updater, meta->property(index).notifySignal(), this, refresh);
        }
    }

    connect(&vm_, &PinnedViewModel::rowsChanged, this, &PinnedView::refresh);
    connect(&vm_, &PinnedViewModel::searchTextChanged, this, &PinnedView::refresh);
    connect(vm_.model(), &QAbstractItemModel::modelReset, this, &PinnedView::refresh);
    connect(vm_.model(), &QAbstractItemModel::rowsInserted, this, &PinnedView::refresh);
    connect(vm_.model(), &QAbstractItemModel::rowsRemoved, this, &PinnedView::refresh);
    connect(&vm_.defaults(), &UserDefaults::changed, this, [this](const QString &name) {
        if (name == QLatin1String("pinnedViewShowLists") || name == QLatin1String(PinnedSettings::kShowSearch))
            refresh();
    });
    refresh();
}

PinnedView::~PinnedView()
{
    // An id of 0 means that no task is pending.
    if (collapseTask_)
        vm_.scheduler().cancel(collapseTask_);
}

bool PinnedView::showsOverlays() const
{
    // A window exactly at the limit already counts as tall and keeps its overlays; a lower one
    // shows them only under the pointer.
    return height() >= kToolbarHeightLimit || hovered_;
}

void PinnedView::applyAccent()
{
    if (const std::optional<QColor> accent = PinnedSettings::accentColor(vm_.defaults()))
        ViewEnvironment::setAccentColor(this, *accent);
    else
        ViewEnvironment::clearAccentColor(this);
}

void PinnedView::refresh()
{
    // Everything is worked out anew from the settings, the search text and the model, so signals
    // may call this in any order and repeatedly.
    const UserDefaults &d = vm_.defaults();
    scopeRow_->setVisible(Defaults::pinnedViewShowLists.value(d));
    if (auto *box = qobject_cast<QWidget *>(searchRow_->property("box").value<QObject *>()))
        box->setVisible(PinnedSettings::flag(d, PinnedSettings::kShowSearch));
    empty_->setSearching(!vm_.searchText().isEmpty());
    // Nothing found so far while the search goes on is not "No matches": the list stays
    // up, empty, until the whole answer.
    const bool empty = vm_.model()->rowCount() == 0 && vm_.searchAnswered();
    stack_->setCurrentWidget(empty ? static_cast<QWidget *>(empty_) : list_);
    placeOverlays();
}

void PinnedView::placeOverlays()
{
    // No layout manages these widgets, so this has to run after any change of size, hover state or
    // full mode.
    const bool shown = showsOverlays();
    toolbar_->setVisible(shown);
    const bool full = PinnedSettings::flag(vm_.defaults(), PinnedSettings::kFullMode);
    const QSize bar = toolbar_->sizeHint();
    // The bar keeps 8 pixels free on both sides. With a hint of 300, a window 400 wide gives 384
    // in full mode and 300 otherwise; a window 300 wide gives 284 either way.
    const int barWidth = full ? width() - 16 : std::min(width() - 16, bar.width());
    toolbar_->setGeometry(8, height() - bar.height() - 8, barWidth, bar.height());
    toolbar_->raise();
    // Comes after the toolbar has its new visibility and geometry, as the list was given the
    // toolbar as its bottom overlay.
    list_->updateBottomInset();
    empty_->update();
    // Hovering does not count here: a low window shows the toolbar under the pointer, but never
    // the badge. An updater without the property reads as false.
    const bool badge = height() >= kToolbarHeightLimit && parts_.updater && parts_.updater->property("badgeVisible").toBool();
    badge_->setVisible(badge && shown);
    if (badge) {
        const QSize b = badge_->sizeHint();
        // In full mode the bar spans the width, so the badge moves above it. With height 600,
        // badge 24 and bar 30, the badge runs from 534 to 558 and the bar starts at 562, a gap of
        // 4.
        badge_->setGeometry(width() - b.width() - 8, height() - b.height() - 8 - (full ? bar.height() + 4 : 0), b.width(),
                            b.height());
        badge_->raise();
    }
}

void PinnedView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

void PinnedView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    // The corners outside the path stay unpainted.
    p.fillPath(path, palette().color(QPalette::Window));
    QColor rim = palette().color(QPalette::Mid);
    rim.setAlphaF(0.5f);
    p.setPen(QPen(rim, 1));
    p.drawPath(path);
}

void PinnedView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    setHovered(true);
}

void PinnedView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setHovered(false);
}

void PinnedView::setHovered(bool hovered)
{
    hovered_ = hovered;
    placeOverlays();
    // An open application menu draws the pointer out of the view, which must not collapse it;
    // appMenuPresentChanged catches up when the menu closes.
    if (!PinnedSettings::flag(vm_.defaults(), PinnedSettings::kAutoCollapse) || titleBar_->isAppMenuPresent())
        return;
    // Only the latest change counts: a pointer that returns before kCollapseDelay is over cancels
    // the collapse.
    if (collapseTask_)
        vm_.scheduler().cancel(collapseTask_);
    QPointer<PinnedView> self(this);
    collapseTask_ = vm_.scheduler().schedule(hovered ? kExpandDelay : kCollapseDelay, [self, hovered] {
        if (!self)
            return;
        // The task has run, so its id is dropped before anything below can schedule or cancel
        // another.
        self->collapseTask_ = 0;
        PinnedSettings::setFlag(self->vm_.defaults(), PinnedSettings::kFullMode, hovered);
        if (self->parts_.updateHeight)
            self->parts_.updateHeight(hovered);
    });
}

void PinnedView::appMenuPresentChanged(bool present)
{
    if (present || hovered_ || !PinnedSettings::flag(vm_.defaults(), PinnedSettings::kAutoCollapse))
        return;
    // The popover closed with the pointer outside: collapse now.
    PinnedSettings::setFlag(vm_.defaults(), PinnedSettings::kFullMode, false);
    if (parts_.updateHeight)
        parts_.updateHeight(false);
    // A pending expand, scheduled before the menu opened, would otherwise undo this collapse.
    if (collapseTask_)
        vm_.scheduler().cancel(collapseTask_);
    collapseTask_ = 0;
}

void PinnedView::toggleFullMode()
{
    // Read once, so the height and the flag get the same new value whatever updateHeight does in
    // between.
    const bool full = PinnedSettings::flag(vm_.defaults(), PinnedSettings::kFullMode);
    if (parts_.updateHeight)
        parts_.updateHeight(!full);
    PinnedSettings::setFlag(vm_.defaults(), PinnedSettings::kFullMode, !full);
    // The bar's width depends on the flag, and the settings handlers here do not react to
    // kFullMode, so the overlays are placed explicitly.
    placeOverlays();
}

bool PinnedView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == scopeRow_) {
        const QEvent::Type t = event->type();
        if (t == QEvent::DragEnter || t == QEvent::DragMove || t == QEvent::Drop) {
            // Qt's drag enter and drag move events derive from QDropEvent, so one cast serves the
            // three types.
            auto *drop = static_cast<QDropEvent *>(event);
            // Only rows dragged out of this window, named strictly: nothing another program drops.
            const std::optional<QList<QUrl>> urls =
                PinnedDrag::ownItems(drop->mimeData(), drop->source(), list_, vm_.loader()->storeId());
            if (!urls) {
                // Returning true keeps the refused drag from the row's own handlers.
                drop->ignore();
                return true;
            }
            drop->acceptProposedAction();
            if (t == QEvent::Drop) {
                // The position is already in the row's coordinates. A chip with an ordinary list
                // takes the items, a spot without a chip makes a new list from them, and the "all"
                // chip or one whose list is gone changes nothing.
                const std::optional<QuickMenuTab> chip = scopeRow_->tabAt(drop->position().toPoint());
                const std::optional<PinnedListInfo> target = chip ? listOf(vm_, *chip) : std::nullopt;
                if (target && !target->isAll())
                    lists_->dropOnNewList(*urls, *target);
                else if (!chip)
                    lists_->createList(*urls);
                // The rows on show may belong to the list that just changed, so they are fetched
                // again.
                vm_.reload();
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace qv
