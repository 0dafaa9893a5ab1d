/*
 * Turns pointer input, scrolling and settings changes into calls on a view model, and shows that
 * model's state as painted rows, selection and popovers. Previews and editors go round by way of
 * the view model: a handler sets an id there, and the signal that follows moves or closes the
 * popover. What mousePressEvent() records decides what the later move and release mean. The
 * painter works from a copy of the style, so refreshStyle() has to run again when a setting or
 * colour behind it changes. The view model and its rows are held by reference and must outlive the
 * list.
 */
#include "pinned/PinnedItemList.h"

#include "capture/Clipboard.h"
#include "capture/OutputFormatterUtils.h"
#include "foundation/AULog.h"
#include "foundation/Defaults.h"
#include "foundation/Localization.h"
#include "foundation/ShareItems.h"
#include "foundation/Trace.h"
#include "foundation/UserDefaults.h"
#include "history/ItemShareable.h"
#include "pinned/ApplicationInfoCache.h"
#include "quickmenu/EditAliasView.h"
#include "pinned/PinnedContextItems.h"
#include "pinned/PinnedDrag.h"
#include "pinned/PinnedItemsModel.h"
#include "pinned/PinnedMetrics.h"
#include "pinned/PinnedSettings.h"
#include "pinned/PinnedViewModel.h"
#include "pinned/SeparatorInputView.h"
#include "pinned/UserActions.h"
#include "preview/ClipPreview.h"
#include "preview/HistoryEditorView.h"
#include "preview/ThumbnailCache.h"
#include "store/CoreDataManager.h"
#include "store/HistoryItem.h"
#include "store/ManagedObjectContext.h"
#include "viewkit/LazyVListDelegate.h"
#include "viewkit/PopoverHolderView.h"
#include "viewkit/SharingsPicker.h"
#include "viewkit/ViewEnvironment.h"

#include <QDrag>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>

namespace qv {

namespace {

// The activeApp callback may be unset; that and an empty answer both give an empty name.
QString appNameOfActive(const PinnedViewModel &vm)
{
    const QString active = vm.services().activeApp ? vm.services().activeApp() : QString();
    return active.isEmpty() ? QString() : ApplicationInfoCache::shared().nameOrId(active);
}

// Copies the item with its formats (the output formats applied) and pastes it.
void copyAndPaste(PinnedViewModel &vm, const ObjectId &id)
{
    // The item is looked up again by its id at the moment of use, so one that has gone from the
    // store is neither copied nor pasted. The copy comes first because paste() is given no item of
    // its own.
    Clipboard *clipboard = vm.services().clipboard;
    ManagedObjectContext *ctx = vm.services().store.viewContext();
    HistoryItem *item = ctx ? ctx->existing<HistoryItem>(id) : nullptr;
    if (!clipboard || !item)
        return;
    const QStringList formats = vm.services().enabledFormatters ? vm.services().enabledFormatters() : QStringList();
    clipboard->copy(item, false, formats, Defaults::quickMenuMoveToTop.value(vm.defaults()));
    clipboard->paste();
}

} // namespace

// One row of the list: the header of its application's group (when it opens one) above
// the body; the list's selection or hover highlight lies behind the body alone. A row
// is measured from its data when the data is in (asking for it never starts a read),
// and painting a row asks for its page.
class PinnedRowDelegate : public LazyVListDelegate {
public:
    PinnedRowDelegate(PinnedViewModel &vm, PinnedItemsModel &model, const PinnedRowPainter &painter, QObject *parent)
        : LazyVListDelegate(parent), vm_(vm), model_(model), painter_(painter)
    {
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int row = index.row();
        const bool header = model_.startsGroup(row);
        if (header) {
            // Null while the row's data is not in. The header then shows the same text as for an
            // item without an application.
            const PinnedRowData *d = model_.peek(row);
            painter_.paintHeader(*p, option.rect,
                                 !d || d->application.isEmpty() ? Localization::localized(QStringLiteral("pin_unknown"))
                                                                : ApplicationInfoCache::shared().nameOrId(d->application));
        }
        QStyleOptionViewItem body = option;
        // The rect is cut down before the base class sees it, which keeps the highlight off the
        // header. paint() and sizeHint() must both take startsGroup() into account, or the header
        // would overlap the body.
        body.rect = painter_.bodyRect(option.rect, header);
        LazyVListDelegate::paint(p, body, index);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int width = option.rect.width();
        // With no data in, the painter gets null and returns a height for an unknown row, as
        // refreshStyle() does for its estimate.
        return {width, painter_.height(model_.peek(index.row()), model_.startsGroup(index.row()), width)};
    }

protected:
    void paintRow(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index,
                  const QColor &foreground) const override
    {
        const int row = index.row();
        // Unlike peek() above, rowData() asks for the page when it is not in, so only rows that
        // are really painted cause a read.
        painter_.paintBody(*p, option.rect, model_.rowData(row), PinnedViewModel::rowLabel(row, vm_.firstIndex()),
                           foreground);
    }

private:
    PinnedViewModel &vm_;
    PinnedItemsModel &model_;
    const PinnedRowPainter &painter_;
};

PinnedItemList::PinnedItemList(PinnedViewModel &vm, QWidget *parent)
    : LazyVList(vm.scheduler(), parent), vm_(vm), model_(*vm.model()),
      longHover_(kLongHover, [this](bool on) { longHover(on); }, vm.scheduler())
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setEditTriggers(NoEditTriggers);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
    // Tap times are read from this clock at each release, so it has to run before the first click.
    clock_.start();
    painter_.setThumbnailWaiter(this);
    // Must exist before refreshStyle() below, which sets the corner radius through it.
    delegate_ = new PinnedRowDelegate(vm_, model_, painter_, this);
    setItemDelegate(delegate_);
    setUniformRowHeights(false);
    setTagRole(PinnedItemsModel::RowIdRole);
    setRowAlignment(Qt::AlignLeft);
    setSpacing(0);
    setTrailingSpace(kBottomSpace);
    // Lit at once in the accent, the content white: the list repaints only the rows it must.
    setHoveredStyle(HoveredStyle::accent(), false);
    // Comes before setModel(), so the style and the estimated height are in place when the rows
    // arrive.
    refreshStyle();
    setModel(&model_);
    // Takes over a selection made before the list existed, for which no signal will come.
    syncSelection();

    connect(this, &LazyItemView::hoveredIndexChanged, this, &PinnedItemList::hoverMoved);
    connect(&vm_, &PinnedViewModel::scrollIdChanged, this, [this] { verticalScrollBar()->setValue(0); });
    connect(&vm_, &PinnedViewModel::selectionChanged, this, &PinnedItemList::syncSelection);
    connect(&vm_, &PinnedViewModel::draggingChanged, this, [this](bool dragging) {
        // No row is lit under a dragged one.
        if (dragging)
            setHoveredStyle(std::nullopt);
        else
            setHoveredStyle(HoveredStyle::accent(), false);
    });
    connect(&vm_, &PinnedViewModel::rowReached, this, &PinnedItemList::scrollToRow);
    connect(&vm_, &PinnedViewModel::previewIdChanged, this, &PinnedItemList::showPreview);
    connect(&vm_, &PinnedViewModel::editingIdChanged, this, &PinnedItemList::showEditor);
    connect(&ThumbnailCache::shared(), &ThumbnailCache::thumbnailReady, viewport(), qOverload<>(&QWidget::update));
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString &name) {
        // The settings by name that refreshStyle() reads. Others are ignored because a refresh
        // remeasures every row; a new setting used there has to be added here too.
        static const QStringList styleKeys{QStringLiteral("pinMaxLines"), QStringLiteral("pinAlwaysShowApplicationIcon"),
                                           QString::fromLatin1(PinnedSettings::kSpacing),
                                           QString::fromLatin1(OutputFormatterUtils::kOutputPreview)};
        if (styleKeys.contains(name))
            refreshStyle();
    });
    connect(&OutputFormatterUtils::shared(), &OutputFormatterUtils::enabledFormattersChanged, this, &PinnedItemList::refreshStyle);

    CoreDataManager &store = vm_.services().store;
    // The preview follows the pointer: a panel that takes neither the keys nor the pointer.
    previewHolder_ = new PopoverHolderView(
        Edge::trailing, Qt::transparent,
        [this, &store]() -> std::unique_ptr<QWidget> {
            auto pane = std::make_unique<ClipPreview>(store);
            // Read when the pane is built, so the view model's preview id must be set before the
            // holder is presented.
            const ObjectId id = vm_.previewId();
            pane->setSourceAppName(appNameOfActive(vm_));
            if (const QString active = vm_.services().activeApp ? vm_.services().activeApp() : QString(); !active.isEmpty())
                if (const std::optional<QIcon> icon = ApplicationInfoCache::shared().icon(active))
                    pane->setSourceIcon(*icon);
            ClipPreview *raw = pane.get();
            // Asks the pane for its item at the click, not when it was built: showPreview() gives
            // an open pane a new item as the pointer moves on.
            pane->setActionClicked([this, raw] { copyAndPaste(vm_, raw->item()); });
            pane->setItem(id);
            return pane;
        },
        viewport(), Popover::Behavior::panel);
    previewHolder_->setOnDetached([this] { vm_.setPreviewId({}); });
    connect(previewHolder_, &PopoverHolderView::isPresentedChanged, this, [this](bool shown) {
        // Clears the id only if the popover that closed still stands for it. If the view model has
        // already moved from item A to B, the holder's property says A and B is left alone.
        if (!shown && previewHolder_->property("item").value<QString>() == vm_.previewId().toString())
            vm_.setPreviewId({});
    });

    editorHolder_ = new PopoverHolderView(
        Edge::leading, palette().color(QPalette::Window),
        [this, &store]() -> std::unique_ptr<QWidget> {
            // Copied into the callbacks below, so a late commit or paste still concerns the item
            // this editor was opened for, whatever editingId() says by then.
            const ObjectId id = vm_.editingId();
            auto onCommit = [this, id] {
                // Drops the cached data before the reload, so that the row is not drawn again from
                // its old text. The argument is the store's row id, not the position in the list.
                model_.invalidateRow(id.rowId());
                vm_.reload();
            };
            auto paste = [this, id] {
                copyAndPaste(vm_, id);
                // Clearing the id closes the editor through showEditor().
                vm_.setEditingId({});
            };
            return std::make_unique<HistoryEditorView>(store, id, appNameOfActive(vm_), onCommit, paste);
        },
        viewport());
    editorHolder_->setDetachedTitle(QStringLiteral("Edit"));
    connect(editorHolder_, &PopoverHolderView::isPresentedChanged, this, [this](bool shown) {
        // The same guard as for the preview. showEditor() depends on it when it closes one item's
        // editor to open the next.
        if (!shown && editorHolder_->property("item").value<QString>() == vm_.editingId().toString())
            vm_.setEditingId({});
    });

    aliasHolder_ = new PopoverHolderView(
        Edge::bottom, palette().color(QPalette::Window),
        [this, &store]() -> std::unique_ptr<QWidget> {
            auto editor = std::make_unique<EditAliasView>(store, aliasItem_);
            // A copy, because beginAlias() may have put another item into aliasItem_ by the time
            // this editor saves.
            const qint64 row = aliasItem_.rowId();
            connect(editor.get(), &EditAliasView::aliasSaved, this, [this, row] { model_.invalidateRow(row); });
            connect(editor.get(), &EditAliasView::dismissed, this, [this] { aliasHolder_->setPresented(false); });
            return editor;
        },
        viewport());
    connect(aliasHolder_, &PopoverHolderView::isPresentedChanged, &vm_, &PinnedViewModel::setEditingAlias);

    separatorHolder_ = new PopoverHolderView(
        Edge::bottom, palette().color(QPalette::Window),
        [this]() -> std::unique_ptr<QWidget> {
            auto input = std::make_unique<SeparatorInputView>(vm_.defaults());
            connect(input.get(), &SeparatorInputView::submitted, this, [this] { vm_.setShowCustomSeparatorInput(false); });
            return input;
        },
        viewport());
    // Flag and popover are tied both ways: closing the popover clears the flag, and changing the
    // flag opens or closes the popover.
    connect(separatorHolder_, &PopoverHolderView::isPresentedChanged, &vm_, &PinnedViewModel::setShowCustomSeparatorInput);
    connect(&vm_, &PinnedViewModel::showCustomSeparatorInputChanged, this, [this](bool shown) {
        // This popover belongs to no row, so it points at the middle of the viewport's top edge: x
        // = 150 in a viewport 300 wide.
        separatorHolder_->setGeometry(viewport()->width() / 2, 0, 1, 1);
        separatorHolder_->setPresented(shown);
    });
    // The holders are the anchors the popovers point at, and showing them presents nothing yet.
    // The one-pixel size stands until a popover is placed.
    for (PopoverHolderView *h : {previewHolder_, editorHolder_, aliasHolder_, separatorHolder_}) {
        h->setGeometry(0, 0, 1, 1);
        h->show();
    }
}

PinnedItemList::~PinnedItemList()
{
    // The scheduler is the view model's and outlives the list, so a pending settle would stay
    // queued there. Handle 0 means none is pending.
    if (scrollSettle_)
        vm_.scheduler().cancel(scrollSettle_);
    // The model is the view model's: the list lets go of it before it goes.
    setModel(nullptr);
}

// Builds the whole style anew and hands it over in one piece. setStyle() has to come before the
// radius and the estimate, which both ask the painter, and the remeasuring comes last because row
// heights depend on all of it.
void PinnedItemList::refreshStyle()
{
    const UserDefaults &d = vm_.defaults();
    PinnedRowStyle s;
    s.maxLines = int(Defaults::pinMaxLines.value(d));
    s.showAppIcon = Defaults::pinAlwaysShowApplicationIcon.value(d);
    s.spacing = PinnedSettings::spacing(d);
    s.outputPreview = OutputFormatterUtils::flag(QString::fromLatin1(OutputFormatterUtils::kOutputPreview), d);
    s.formatters = OutputFormatterUtils::shared().enabledFormatters();
    s.accent = ViewEnvironment::accentColor(this);
    s.foreground = ViewEnvironment::foregroundStyle(this);
    s.devicePixelRatio = devicePixelRatioF();
    painter_.setStyle(s);
    delegate_->setCornerRadius(painter_.highlightRadius());
    // The estimate is the height of a row without data and without a group header at the present
    // width.
    setEstimatedRowHeight(painter_.height(nullptr, false, viewport()->width()));
    remeasureAllRows();
}

// --- geometry ---

int PinnedItemList::rowAt(const QPoint &p) const
{
    const QModelIndex index = indexAt(p);
    return index.isValid() ? index.row() : -1;
}

QRect PinnedItemList::rowRect(int row) const
{
    // For row -1 the index is invalid and the rectangle empty; placeAnchor() tests for that.
    return visualRect(model_.index(row, 0));
}

void PinnedItemList::scrollToRow(int row)
{
    scrollTo(model_.index(row, 0), EnsureVisible);
}

void PinnedItemList::updateGeometries()
{
    LazyVList::updateGeometries();
    // Set after the base call, since the item view's own layout can change the step.
    verticalScrollBar()->setSingleStep(20);
}

// --- painting ---

void PinnedItemList::paintEvent(QPaintEvent *event)
{
    LazyVList::paintEvent(event);
    PinnedMetrics::shared().painted(model_.rowCount());
}

void PinnedItemList::resizeEvent(QResizeEvent *event)
{
    LazyVList::resizeEvent(event);
    updateBottomInset();
}

void PinnedItemList::setBottomOverlay(QWidget *overlay)
{
    bottomOverlay_ = overlay;
    updateBottomInset();
}

void PinnedItemList::updateBottomInset()
{
    // How far the overlay reaches up into the list, with a little air above it; nothing
    // while it is hidden.
    int inset = 0;
    if (bottomOverlay_ && bottomOverlay_->isVisible() && bottomOverlay_->parentWidget()) {
        const int overlayTop = mapFrom(bottomOverlay_->parentWidget(), bottomOverlay_->geometry().topLeft()).y();
        // With the list 400 high and the overlay's top at 360 the inset is 400 - 360 + 4 = 44. An
        // overlay below the list gives 0, and one reaching far up is held to half the height, so
        // the rows keep at least the other half.
        inset = std::clamp(height() - overlayTop + 4, 0, height() / 2);
    }
    if (inset == bottomInset_)
        return;
    // Stored before the margins change. They resize the viewport, which comes back here through
    // resizeEvent(), and the comparison above must then find nothing new or the calls would
    // repeat.
    bottomInset_ = inset;
    setViewportMargins(0, 0, 0, inset);
    // Below the last row: room for the toolbar, unless the rows already end above it.
    setTrailingSpace(inset > 0 ? 4 : kBottomSpace);
}

void PinnedItemList::scrollContentsBy(int, int)
{
    // Repaints the whole viewport instead of shifting its pixels by the distances, which are
    // therefore unused.
    viewport()->update();
    vm_.setScrolling(ScrollState::scrolling(verticalScrollBar()->value()));
    // Each step restarts the wait, so scrolling counts as ended 150 ms after the last one: steps
    // at 0, 100 and 200 ms give idle at 350 ms.
    if (scrollSettle_)
        vm_.scheduler().cancel(scrollSettle_);
    QPointer<PinnedItemList> self(this);
    scrollSettle_ = vm_.scheduler().schedule(kScrollSettle, [self] {
        if (!self)
            return;
        // The handle is spent once this runs; cleared here, it is not cancelled by the next scroll
        // or the destructor.
        self->scrollSettle_ = 0;
        self->vm_.setScrolling(ScrollState::idle(self->verticalScrollBar()->value()));
        // Rows measured as they came into view.
        const auto [first, last] = self->gridRowsIn(self->viewport()->rect());
        self->measureRows(first, last);
    });
}

bool PinnedItemList::event(QEvent *event)
{
    // The painter keeps the colours it draws in (the group headers take the accent): a new
    // accent or foreground around the list reaches the rows. The selection and the hover
    // read the accent as each paint begins.
    if (event->type() == ViewEnvironment::changeEventType()
        && (ViewEnvironment::accentColor(this) != painter_.style().accent
            || ViewEnvironment::foregroundStyle(this) != painter_.style().foreground))
        refreshStyle();
    return LazyVList::event(event);
}

bool PinnedItemList::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const Tip tip = tipAt(help->pos());
        if (tip.text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip.text, viewport(), tip.area);
        // Handled even when there is no tip, so the item view does not look for one of its own.
        return true;
    }
    return LazyVList::viewportEvent(event);
}

bool PinnedItemList::isDragArea(const QPoint &p) const
{
    const int row = rowAt(p);
    if (row < 0)
        return false;
    const QRect r = rowRect(row);
    if (model_.startsGroup(row) && p.y() < r.top() + painter_.headerHeight())
        return false;
    // QRect::right() is the last pixel inside, hence the + 1. In a row from 0 to 299 a press at
    // 275 may drag and one at 276 may not.
    return p.x() < r.right() + 1 - kUndraggableTrailing;
}

PinnedItemList::Tip PinnedItemList::tipAt(const QPoint &p) const
{
    const int row = rowAt(p);
    if (row < 0)
        return {};
    const QRect r = rowRect(row);
    const bool header = model_.startsGroup(row);
    // The header is tested first and needs no row data, so its tip works before the page is in;
    // the alias tip has to wait for it.
    if (header && p.y() < r.top() + painter_.headerHeight())
        return {Localization::localized(QStringLiteral("pin_contents_appname_tooltip")),
                QRect(r.left(), r.top(), r.width(), painter_.headerHeight())};
    // The alias chip's help is the whole alias.
    if (const PinnedRowData *d = model_.peek(row)) {
        const QRect chip = painter_.aliasRect(r, header, *d);
        if (chip.contains(p))
            return {painter_.aliasToolTip(*d), chip};
    }
    return {};
}

QString PinnedItemList::toolTipAt(const QPoint &p) const
{
    return tipAt(p).text;
}

// --- pointer ---

void PinnedItemList::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        // Not the item view's: no current row, no selection of its own.
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    pressRow_ = rowAt(event->position().toPoint());
    pressMayDrag_ = isDragArea(event->position().toPoint());
    // The item is kept beside the row, because the tap series goes by item: two clicks at one
    // place can meet different items when rows move. Beside the rows it is null.
    pressItem_ = pressRow_ >= 0 ? model_.rows()->idAt(pressRow_) : ObjectId();
    // A quick click on A and then on B must count as two single taps, not as a double click that
    // pastes B.
    if (pressItem_ != lastTapItem_)
        source_.restartSeries();
    source_.press(event->position(), event->modifiers());
}

void PinnedItemList::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click: counted by its release like any other.
    mousePressEvent(event);
}

void PinnedItemList::mouseMoveEvent(QMouseEvent *event)
{
    if ((event->buttons() & Qt::LeftButton) && pressRow_ >= 0) {
        if (pressMayDrag_ && source_.shouldStartDrag(event->position())) {
            const int row = pressRow_;
            // Cleared first, because dragRow() does not return until the drop, and no later move
            // or release may take this press for a second drag or a tap.
            pressRow_ = -1;
            dragRow(row);
        }
        return;
    }
    // A move without a button is the list's hover: LazyItemView follows it.
}

void PinnedItemList::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    const int row = pressRow_;
    pressRow_ = -1;
    // Either the press was beside the rows, or rows went away while the button was down and the
    // remembered one no longer exists.
    if (row < 0 || row >= model_.rowCount()) {
        vm_.backgroundTap();
        return;
    }
    // A click on a group's header narrows the window to that application.
    const QRect r = rowRect(row);
    // Returns before the tap is counted, so a click on the header neither selects nor pastes the
    // row under it.
    if (model_.startsGroup(row) && event->position().y() < r.top() + painter_.headerHeight()) {
        const PinnedRowData *d = model_.peek(row);
        vm_.setFilter(PinnedItemFilter::app(d ? d->application : QString()));
        return;
    }
    // The clock's nanoseconds as seconds: 2500000000 becomes 2.5.
    const DraggingSource::Tap tap = source_.release(double(clock_.nsecsElapsed()) / 1e9);
    lastTapItem_ = pressItem_;
    tapRow(row, tap.count, tap.modifiers);
}

// A double click arrives as two calls. The first, with count 1, has already gone through onTap()
// when the second pastes; a third or later click in the series does nothing.
void PinnedItemList::tapRow(int row, int count, Qt::KeyboardModifiers modifiers)
{
    printTrace(QStringLiteral("onTapGesture ") + QString::number(count));
    const ObjectId id = vm_.displayedId(row);
    if (id.isNull())
        return;
    if (count == 2)
        vm_.paste(id);
    else if (count == 1)
        vm_.onTap(id, row, modifiers);
    else
        return;
    // The list's own tap on the same click skips the clearing.
    vm_.markRowTapHandled();
    // Must follow the mark above; without it this call would clear the selection the tap has just
    // made.
    vm_.backgroundTap();
}

void PinnedItemList::contextMenuEvent(QContextMenuEvent *event)
{
    const int row = rowAt(event->pos());
    if (row < 0)
        return;
    if (std::unique_ptr<QMenu> menu = contextMenuFor(row))
        menu->exec(event->globalPos());
}

// Returns null for a row that shows no item. The hooks carry the item's id instead of the row,
// which may have moved by the time an entry is chosen, and a guarded pointer in case the list is
// gone.
std::unique_ptr<QMenu> PinnedItemList::contextMenuFor(int row)
{
    const ObjectId id = vm_.displayedId(row);
    if (id.isNull())
        return nullptr;
    PinnedContext::RowHooks hooks;
    QPointer<PinnedItemList> self(this);
    hooks.beginAlias = [self, id] {
        if (self)
            self->beginAlias(id);
    };
    hooks.share = [self, id] {
        if (self)
            self->share(id);
    };
    return PinnedContext::makeMenu(vm_, id, hooks);
}

void PinnedItemList::leaveEvent(QEvent *event)
{
    setHovered({});
    LazyVList::leaveEvent(event);
}

void PinnedItemList::hoverMoved(const QModelIndex &, const QModelIndex &current)
{
    // The row left (or none) reports its leaving, which also updates the preview; the
    // row entered starts its own rest.
    longHover_.hoverChanged(false);
    if (current.isValid())
        longHover_.hoverChanged(true);
}

void PinnedItemList::syncSelection()
{
    // The rows are tagged with their store row.
    QVariantList values;
    const QSet<ObjectId> &selection = vm_.selection();
    values.reserve(selection.size());
    for (const ObjectId &id : selection)
        values.append(QVariant::fromValue(id.rowId()));
    // These values have to be of the kind setTagRole() named in the constructor. As they name
    // items and not positions, the selection stays on its items when rows move.
    setSelectedValues(values);
}

void PinnedItemList::longHover(bool on)
{
    longHovered_ = on;
    updateHoverPreview();
}

void PinnedItemList::updateHoverPreview()
{
    const bool hoverPreviews = PinnedSettings::flag(vm_.defaults(), PinnedSettings::kPreviewWhenHover);
    // With the setting off nothing opens by hovering, but a preview opened some other way still
    // follows the pointer.
    if (!hoverPreviews && vm_.previewId().isNull())
        return;
    // While rows move under the pointer or are dragged, the hovered row says nothing about what
    // the user wants to see.
    if (vm_.dragging() || vm_.scrolling().phase() == ScrollState::Phase::scrolling)
        return;
    // Leaving a row never closes its preview.
    const QModelIndex hovered = hoveredIndex();
    if (!hovered.isValid())
        return;
    // Only the first preview needs the long rest. With one open for A, moving to B switches it at
    // once, because the id is no longer null.
    if (!vm_.previewId().isNull() || longHovered_)
        vm_.setPreviewId(vm_.displayedId(hovered.row()));
}

// --- drag ---

std::unique_ptr<QMimeData> PinnedItemList::dragData(int row) const
{
    const ObjectId id = vm_.displayedId(row);
    if (id.isNull())
        return nullptr;
    // targetItems() decides what goes along, so a drag may carry more than the pressed row.
    return PinnedDrag::mimeData(vm_.services().store, vm_.targetItems(id));
}

QPixmap PinnedItemList::dragImage(int row) const
{
    const PinnedRowData *d = model_.peek(row);
    if (!d)
        return {};
    const int width = std::max(120, viewport()->width());
    // Measured and painted without the group header, even for a row that opens a group.
    const int height = painter_.height(d, false, width);
    const qreal dpr = devicePixelRatioF();
    // The pixmap is sized in device pixels: a row of 300 by 40 at a ratio of 2 takes 600 by 80,
    // while the painter goes on drawing in 300 by 40.
    QPixmap image(QSize(width, height) * dpr);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setOpacity(0.85);
    p.fillRect(QRect(0, 0, width, height), palette().color(QPalette::Window));
    PinnedRowState state;
    state.label = PinnedViewModel::rowLabel(row, vm_.firstIndex());
    painter_.paint(p, QRect(0, 0, width, height), d, state);
    return image;
}

void PinnedItemList::dragRow(int row)
{
    std::unique_ptr<QMimeData> data = dragData(row);
    if (!data)
        return;
    AULog::log(__FILE__, "contents", LogLevel::node, "draggin onStart");
    setHovered({});
    vm_.setPreviewId({});
    // Stays on while exec() below blocks. Until it is cleared no row is lit and
    // updateHoverPreview() leaves the preview alone.
    vm_.setDragging(true);
    auto *drag = new QDrag(this);
    // QDrag takes over the mime data, hence the release().
    drag->setMimeData(data.release());
    const QPixmap image = dragImage(row);
    // There is no image when the row's data is not in; the drag goes ahead without one.
    if (!image.isNull()) {
        drag->setPixmap(image);
        drag->setHotSpot(QPoint(20, 10));
    }
    // Other programs get a copy; drops inside the program check the source themselves.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    AULog::log(__FILE__, "contents", LogLevel::node, "draggin onEnd");
    // Runs however the drag ended, since the result of exec() is not looked at.
    vm_.setDragging(false);
}

// --- popovers ---

void PinnedItemList::placeAnchor(QWidget *anchor, const ObjectId &item)
{
    // -1 when the item is not displayed. The rectangle is then empty and the popover points at a
    // strip along the viewport's top instead.
    const int row = vm_.displayedItems()->indexOf(item);
    QRect r = rowRect(row);
    if (!r.isValid())
        r = QRect(0, 0, viewport()->width(), 1);
    anchor->setGeometry(painter_.bodyRect(r, model_.startsGroup(row)));
    // The handlers of isPresentedChanged compare this with the view model's id to tell whether a
    // closing popover is still the current one.
    anchor->setProperty("item", item.toString());
}

void PinnedItemList::showPreview()
{
    const ObjectId id = vm_.previewId();
    if (id.isNull()) {
        previewHolder_->setPresented(false);
        return;
    }
    placeAnchor(previewHolder_, id);
    // An open preview shows the new item at the new row.
    if (Popover *popover = previewHolder_->popover())
        if (auto *pane = qobject_cast<ClipPreview *>(popover->content()))
            pane->setItem(id);
    previewHolder_->setPresented(true);
}

// Builds a new editor for each item, since the editor gets its id when constructed, whereas the
// preview pane is handed a new one.
void PinnedItemList::showEditor()
{
    const ObjectId id = vm_.editingId();
    if (id.isNull()) {
        editorHolder_->setPresented(false);
        return;
    }
    // Closes while the holder's property still names the previous item, so the closing handler
    // leaves the new id alone. placeAnchor() must therefore come after this.
    editorHolder_->setPresented(false);
    if (Popover *popover = editorHolder_->popover())
        popover->clearContent();
    placeAnchor(editorHolder_, id);
    editorHolder_->setPresented(true);
}

void PinnedItemList::beginAlias(const ObjectId &item)
{
    // The old editor goes before aliasItem_ changes, and aliasItem_ is set before presenting,
    // because the holder's factory reads it to build the next one.
    aliasHolder_->setPresented(false);
    if (Popover *popover = aliasHolder_->popover())
        popover->clearContent();
    aliasItem_ = item;
    placeAnchor(aliasHolder_, item);
    aliasHolder_->setPresented(true);
}

void PinnedItemList::share(const ObjectId &item)
{
    placeAnchor(aliasHolder_, item);
    CoreDataManager &store = vm_.services().store;
    // The alias holder serves only as the anchor here. The items are fetched when the picker asks
    // for them, and an item that has gone by then gives an empty list. Assigning the new picker
    // destroys the one before.
    sharing_ = std::make_unique<SharingsPicker>(aliasHolder_, [&store, item]() -> QVariantList {
        ManagedObjectContext *ctx = store.viewContext();
        HistoryItem *i = ctx ? ctx->existing<HistoryItem>(item) : nullptr;
        return i ? shareItems(ItemShareable(*i)) : QVariantList();
    });
    sharing_->setPresented(true);
}

} // namespace qv
