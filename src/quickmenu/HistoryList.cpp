/*
 * Paints the visible page of the history as cards and turns pointer input on them into calls on
 * the shared view state. The view state supplies the page's item ids and card data; the model
 * exposes them as rows, and the delegate measures and paints them without a widget per row. A
 * change in the view state takes effect through the list's sync(), which refreshes the model first
 * because the preview loaders, card frames and popovers are all looked up by its rows. Image and
 * file cards also have a loader, kept by item id only while the list is shown, whose result the
 * delegate fetches through a callback as it paints.
 */
#include "quickmenu/HistoryList.h"

#include "foundation/AULog.h"
#include "foundation/Defaults.h"
#include "foundation/Localization.h"
#include "foundation/Trace.h"
#include "foundation/UserDefaults.h"
#include "history/ItemPasteboard.h"
#include "preview/ThumbnailCache.h"
#include "quickmenu/CardTitle.h"
#include "quickmenu/CircularProgressView.h"
#include "quickmenu/HistoryItemContentPreviewObserved.h"
#include "quickmenu/QuickMenuViewState.h"
#include "store/HistoryItemContent.h"
#include "store/CoreDataManager.h"
#include "store/HistoryItem.h"
#include "store/ManagedObjectContext.h"
#include "viewkit/PlainText.h"
#include "viewkit/Popover.h"
#include "viewkit/SelectedEffect.h"
#include "viewkit/ViewEnvironment.h"
#include "viewkit/ViewCompat.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QScrollBar>

namespace qv {

// ---- the model -------------------------------------------------------------------------

HistoryListModel::HistoryListModel(QuickMenuViewState &state, QObject *parent)
    : QAbstractListModel(parent)
    , state_(state)
{
}

// A list has no children, so a valid parent gets 0; views rely on this to tell a flat list from a
// tree.
int HistoryListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

// Only the ids are held here. Card data is asked of the view state on each call, so a repaint
// shows what the state has now. An index past the end yields an empty QVariant, which callers read
// as an invalid card or a null id.
QVariant HistoryListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const ObjectId &id = rows_[index.row()];
    switch (role) {
    case CardRole: return QVariant::fromValue(state_.cardData(id));
    case IdRole: return QVariant::fromValue(id);
    case PositionRole: return index.row();
    case Qt::ToolTipRole: {
        // A file row's tooltip is the file's path, shown literally.
        const HistoryCardData card = state_.cardData(id);
        if (card.kind == HistoryCardData::Kind::file)
            if (const auto named = CardTitle::fileNameAndPath(card.fileText))
                return PlainText::toolTip(named->second);
        return {};
    }
    default: return {};
    }
}

void HistoryListModel::sync()
{
    const QList<ObjectId> rows = state_.visibleSlice();
    // With the same ids in the same order only the contents can differ, so the rows are announced
    // as changed and the view keeps its scroll position. Any insertion, removal or reordering goes
    // through a full reset instead. An empty page that stays empty emits nothing, since index(0)
    // would not be valid.
    if (rows == rows_) {
        if (!rows_.isEmpty())
            emit dataChanged(index(0), index(int(rows_.size()) - 1));
        return;
    }
    beginResetModel();
    rows_ = rows;
    endResetModel();
}

// ---- the delegate ----------------------------------------------------------------------

HistoryCardDelegate::HistoryCardDelegate(QuickMenuViewState &state, UserDefaults &defaults, QObject *parent)
    : QStyledItemDelegate(parent)
    , state_(state)
    , defaults_(defaults)
{
}

// The setting is read on each call, so a change applies at the next layout or paint. Unset gives
// 6, a negative value gives 0, and a fraction is cut off: 7.9 becomes 7.
int HistoryCardDelegate::spacing() const
{
    const QVariant v = defaults_.object(QStringLiteral("quickmenu_spacing"));
    return v.isValid() ? std::max(0, int(v.toDouble())) : 6;
}

// Both sizeHint() and paint() build their options here, so a card is measured with the same font,
// line limit and preview it is drawn with. An option added for one of them alone could make cards
// overflow their rows.
HistoryCardItem::Options HistoryCardDelegate::cardOptions(const QStyleOptionViewItem &option, const QModelIndex &index,
                                                          bool selected) const
{
    HistoryCardItem::Options o;
    const QWidget *w = option.widget;
    o.index = index.data(HistoryListModel::PositionRole).toInt();
    o.search = state_.shownSearch();
    o.showApplicationIcon = Defaults::quickMenuAlwaysShowApplicationIcon.value(defaults_);
    // A stored limit of zero or less still leaves one line, so a card cannot lose its text
    // altogether.
    o.maxLines = int(std::max<qint64>(1, Defaults::quickMenuMaxLines.value(defaults_)));
    if (defaults_.boolValue(QStringLiteral("outputPreview")))
        o.outputFormats = state_.services().enabledFormatters ? state_.services().enabledFormatters() : QStringList{};
    o.selected = selected;
    // Without a widget there is no view environment to ask, so the colours come from the option's
    // palette and the card counts as not dark.
    o.accent = w ? ViewEnvironment::accentColor(w) : option.palette.highlight().color();
    o.chipForeground = w ? ViewEnvironment::foregroundStyle(w) : option.palette.text().color();
    o.foreground = selected ? QColor(Qt::white) : o.chipForeground;
    o.dark = w && ViewEnvironment::isDark(w);
    o.font = option.font;
    if (preview)
        o.preview = preview(index.data(HistoryListModel::IdRole).value<ObjectId>());
    return o;
}

void HistoryCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const ObjectId id = index.data(HistoryListModel::IdRole).value<ObjectId>();
    const HistoryCardData data = index.data(HistoryListModel::CardRole).value<HistoryCardData>();
    if (!data.isValid())
        return; // gone from the store: the reload that follows removes the row
    // The null check matters when nothing is highlighted: a row without an id would otherwise
    // equal the null current item and be painted as selected.
    const bool selected = !id.isNull() && id == state_.currentItem();
    const int pad = spacing();
    const QRect row = option.rect.adjusted(kOuter, 0, -kOuter, 0);
    if (selected)
        SelectedEffect::paintHighlight(*painter, row, option.widget ? ViewEnvironment::accentColor(option.widget)
                                                                    : option.palette.highlight().color(),
                                       pad);
    // These insets must match the width arithmetic in sizeHint(). For a row 340 wide, the outer
    // margins leave 328 and the leading and trailing insets leave 316, the width the card's height
    // was computed for.
    const QRect card = row.adjusted(kLeading, pad, -kTrailing, -pad);
    HistoryCardItem::paint(*painter, data, cardOptions(option, index, selected), card);
}

// The height depends on the width because text wraps, so the width comes from the option's rect,
// or 340 before the view has one. The card gets 340 - 12 - 8 - 4 = 316, and the spacing is added
// above and below it: a card 40 high with spacing 6 makes a row of 52.
QSize HistoryCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const HistoryCardData data = index.data(HistoryListModel::CardRole).value<HistoryCardData>();
    const int width = option.rect.width() > 0 ? option.rect.width() : 340;
    const int cardWidth = width - 2 * kOuter - kLeading - kTrailing;
    // Measured as unselected for highlighted rows too, so moving the highlight does not ask for a
    // new layout.
    const int h = HistoryCardItem::height(data, cardOptions(option, index, false), cardWidth);
    return {width, h + 2 * spacing()};
}

// ---- the list --------------------------------------------------------------------------

HistoryList::HistoryList(QuickMenuViewState &state, UserDefaults &defaults, QWidget *parent)
    : QListView(parent)
    , state_(state)
    , model_(new HistoryListModel(state, this))
    , delegate_(new HistoryCardDelegate(state, defaults, this))
{
    setModel(model_);
    setItemDelegate(delegate_);
    setFrameShape(QFrame::NoFrame);
    ViewCompat::scrollIndicatorsCompat(*this, false);
    // The highlight comes from the view state's current item, which the delegate compares by id.
    // Qt's own selection is off so that there are not two highlights to keep in step.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, move events arrive only while a button is down and hovering would go
    // unnoticed.
    setMouseTracking(true);
    // Cards differ in height, so the view must ask for each row's size instead of reusing the
    // first one's.
    setUniformItemSizes(false);
    setResizeMode(QListView::Adjust);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The rows draw on the popup's own background.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    // The height is fixed to sizeHint(), the sum of the rows, so the surrounding layout does not
    // stretch or squeeze the list.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    delegate_->preview = [this](const ObjectId &item) { return previewOf(item); };
    // A thumbnail finishes loading after the card was painted without it. The signal is not
    // matched to a row here; the whole viewport is repainted and the delegate asks for the
    // previews again.
    connect(&ThumbnailCache::shared(), &ThumbnailCache::thumbnailReady, this, [this] { viewport()->update(); });
}

// Defined here, where the loader and indicator types are complete, because the header only
// declares them and the maps' unique_ptrs need the full types to delete them.
HistoryList::~HistoryList()
{
    progress_.clear();
    previews_.clear();
    if (preview_)
        preview_->deleteLater();
    if (editor_)
        editor_->deleteLater();
}

// The order matters: the later steps look items up in the model's rows, and the frames and popover
// anchors come from the row rectangles. It may run often, so the steps leave alone what already
// matches the state.
void HistoryList::sync()
{
    model_->sync();
    syncPreviews();
    updateGeometry();
    viewport()->update();
    reportFrames();
    updatePreview();
    updateEditors();
}

// Adds up the rows as the delegate measures them at the current width, so the popup can grow to
// fit the page. The reported width stays 340 whatever the current width is; ten rows of 52 give
// 340 by 520.
QSize HistoryList::sizeHint() const
{
    int h = 0;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = QRect(0, 0, width() > 0 ? width() : 340, 0);
    for (int r = 0; r < model_->rowCount(); ++r)
        h += delegate_->sizeHint(option, model_->index(r)).height();
    return {340, h};
}

int HistoryList::rowAt(const QPoint &pos) const
{
    const QModelIndex index = indexAt(pos);
    return index.isValid() ? index.row() : -1;
}

// Row rectangles are in viewport coordinates, so they are mapped to the frame origin, or to the
// window when none is set. mapTo() requires that widget to be an ancestor of the viewport.
void HistoryList::reportFrames()
{
    QWidget *root = root_ ? root_.data() : window();
    for (int r = 0; r < model_->rowCount(); ++r) {
        const QRect rect = visualRect(model_->index(r));
        state_.viewFrames[r] = QRect(viewport()->mapTo(root, rect.topLeft()), rect.size());
    }
}

void HistoryList::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    // A new width can rewrap text and change row heights. Laying out at once makes the rectangles
    // read by reportFrames() the new ones rather than those from before the resize.
    doItemsLayout();
    reportFrames();
}

// Works in two passes: first it drops the loaders of items that left the page, or all of them
// while the list is hidden, then it creates those that are absent. A loader already present is
// kept, so repeated syncs do not restart its load.
void HistoryList::syncPreviews()
{
    const QList<ObjectId> &rows = model_->rows();
    for (auto it = previews_.begin(); it != previews_.end();) {
        if (!isVisible() || !rows.contains(it->first)) {
            progress_.erase(it->first);
            it = previews_.erase(it);
        } else {
            ++it;
        }
    }
    if (!isVisible())
        return;
    ManagedObjectContext *ctx = state_.store().viewContext();
    for (const ObjectId &id : rows) {
        const HistoryCardData card = state_.cardData(id);
        const bool media = card.kind == HistoryCardData::Kind::image || card.kind == HistoryCardData::Kind::file;
        // Text cards need no loader, and neither does a card without a content id. The store
        // context may also be null, in which case nothing can be looked up.
        if (!media || card.contentId.isNull() || previews_.count(id) || !ctx)
            continue;
        HistoryItemContent *content = ctx->existing<HistoryItemContent>(card.contentId);
        if (!content || content->isDeleted())
            continue;
        auto preview = std::make_unique<HistoryItemContentPreviewObserved>(*content);
        connect(preview.get(), &HistoryItemContentPreviewObserved::changed, this, [this, id] {
            syncProgress(id);
            viewport()->update();
        });
        HistoryItemContentPreviewObserved *raw = preview.get();
        // Stored before appear() is called, because a change signalled during that call runs
        // syncProgress(), which finds the loader through this map. The raw pointer is needed since
        // ownership has moved into the map.
        previews_.emplace(id, std::move(preview));
        raw->appear();
        syncProgress(id);
    }
}

// Brings the indicator in line with the loader's download flag and can be called at any time. An
// indicator already running is left alone, because the loader's other changes also arrive here and
// a restart would reset its progress.
void HistoryList::syncProgress(const ObjectId &item)
{
    const auto it = previews_.find(item);
    const bool downloading = it != previews_.end() && it->second->isDownloadingFromCloud();
    if (!downloading) {
        progress_.erase(item);
        return;
    }
    if (progress_.count(item))
        return;
    // A new indicator each time a download starts: it waits its half second again.
    auto progress = std::make_unique<CircularProgressView>(state_.scheduler());
    progress->setFadeIn(animated_);
    connect(progress.get(), &CircularProgressView::changed, viewport(), qOverload<>(&QWidget::update));
    progress->start();
    progress_.emplace(item, std::move(progress));
}

const CircularProgressView *HistoryList::downloadIndicator(const ObjectId &item) const
{
    const auto it = progress_.find(item);
    return it == progress_.end() ? nullptr : it->second.get();
}

// Called by the delegate for measuring and painting. The loader supplies the picture or file
// details, and the progress fields are filled in only while an indicator exists; an item without a
// loader gets an empty preview.
HistoryCardItem::Preview HistoryList::previewOf(const ObjectId &item) const
{
    const auto it = previews_.find(item);
    if (it == previews_.end())
        return {};
    HistoryCardItem::Preview out = it->second->cardPreview(devicePixelRatioF());
    if (const CircularProgressView *progress = downloadIndicator(item)) {
        out.progress = progress->progress();
        out.progressOpacity = progress->opacity();
    }
    return out;
}

void HistoryList::showEvent(QShowEvent *event)
{
    QListView::showEvent(event);
    // A sync made while the list was hidden creates no loaders, so loading starts here.
    syncPreviews();
}

void HistoryList::hideEvent(QHideEvent *event)
{
    QListView::hideEvent(event);
    // Off screen: every card's load stops.
    progress_.clear();
    previews_.clear();
}

// Acts only when the row changes, so small movements within a card do not restart the preview
// timer.
void HistoryList::hoverRow(int row)
{
    if (row == hoveredRow_)
        return;
    hoveredRow_ = row;
    if (row < 0) {
        // Leaving a card keeps its highlight but ends the wait for its preview.
        state_.setHoveredIndex(-1);
        state_.stopHoverPreviewTimer();
        return;
    }
    // While an editor or the format menu is open the highlight must not follow the pointer. The
    // row was already recorded above, so it is not picked up later until the pointer reaches a
    // different one.
    if (!state_.aliasId().isEmpty() || !state_.editingId().isEmpty() || state_.formatMenuShowing())
        return;
    // Positions count from 1 and the tenth is 0: row 0 gives 1, row 8 gives 9 and row 9 gives 0.
    state_.setUserIndex((row + 1) % 10);
    state_.startHoverPreviewTimer(row);
}

void HistoryList::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    hoverRow(rowAt(pos));
    // A drag begins once the horizontal and vertical travel together reach the platform's
    // threshold; with a threshold of 10, moving 6 across and 4 down is enough. The press is
    // cleared before the drag starts, so further moves cannot start a second one and a later
    // release chooses nothing.
    if (pressAt_ && (event->buttons() & Qt::LeftButton)
        && (pos - *pressAt_).manhattanLength() >= QApplication::startDragDistance() && !pressedItem_.isNull()) {
        const ObjectId item = std::exchange(pressedItem_, ObjectId());
        pressAt_.reset();
        startDrag(item);
    }
}

void HistoryList::mousePressEvent(QMouseEvent *event)
{
    const int row = rowAt(event->position().toPoint());
    const ObjectId item = row >= 0 ? model_->rows().value(row) : ObjectId();
    if (event->button() == Qt::RightButton) {
        if (!item.isNull() && onContextMenu)
            onContextMenu(item, event->globalPosition().toPoint());
        return;
    }
    // The press only remembers the card, since it may still become a drag; choosing waits for the
    // release. A press on empty space stores a null id, which neither drags nor chooses.
    if (event->button() == Qt::LeftButton) {
        pressAt_ = event->position().toPoint();
        pressedItem_ = item;
    }
}

void HistoryList::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const ObjectId pressed = std::exchange(pressedItem_, ObjectId());
    pressAt_.reset();
    const int row = rowAt(event->position().toPoint());
    const ObjectId item = row >= 0 ? model_->rows().value(row) : ObjectId();
    // Press and release must be on the same item. Comparing ids rather than rows means that if the
    // page changes in between, the item that slid under the pointer is not chosen by mistake.
    if (item.isNull() || item != pressed)
        return;
    if (event->modifiers().testFlag(Qt::AltModifier)) {
        // Alt-click belongs to the card and chooses nothing.
        printTrace(QStringLiteral("card option-click row=%1").arg(row));
        return;
    }
    state_.chooseItem(item);
}

void HistoryList::leaveEvent(QEvent *event)
{
    QListView::leaveEvent(event);
    // hoverRow() ignores a row equal to the last one, so if that was already -1 the call below
    // would do nothing. The value -2 matches no row and forces the leave to be handled.
    hoveredRow_ = -2; // leaving, then reported as no row
    hoverRow(-1);
}

void HistoryList::startDrag(const ObjectId &id)
{
    ManagedObjectContext *ctx = state_.store().viewContext();
    HistoryItem *item = ctx ? ctx->existing<HistoryItem>(id) : nullptr;
    if (!item)
        return;
    // The history's one drag of items: the types are named now, the bytes read only when
    // the drop asks, from the item as it is then.
    QPointer<ManagedObjectContext> context(ctx);
    auto mime = std::make_unique<ItemDragProvider>(QList<HistoryItem *>{item}, [context](const ObjectId &dragged) -> HistoryItem * {
        return context ? context->existing<HistoryItem>(dragged) : nullptr;
    });
    auto *drag = new QDrag(this);
    drag->setMimeData(mime.release());
    // The popup steps aside for the drop, unless Alt is held.
    if (!QApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier) && state_.close)
        state_.close();
    // Only copying is offered, so a drop target cannot ask for the item to be moved out of the
    // history.
    drag->exec(Qt::CopyAction);
}

// Hiding keeps the popover for reuse but forgets its item, so the next showing builds fresh
// content. When the current item is not on this page, the popover is left as it is.
void HistoryList::updatePreview()
{
    const ObjectId current = state_.currentItem();
    const bool wanted = state_.previewMode() && !current.isNull() && previewFactory;
    if (!wanted) {
        if (preview_)
            preview_->hide();
        previewItem_ = ObjectId();
        return;
    }
    const int row = int(model_->rows().indexOf(current));
    if (row < 0)
        return;
    if (!preview_) {
        // Takes clicks (its paste button) but never the keys or the pointer, which stay
        // with the popup; dragged away by its background it is torn off.
        preview_ = new Popover(Popover::Behavior::panel, this);
        preview_->setBackgroundColor(Qt::transparent);
        preview_->setDetachable(true);
        connect(preview_, &Popover::detachRequested, this,
                [this] { detachPreview(QApplication::queryKeyboardModifiers()); });
    }
    // Building the content again on each sync would discard the pane's state, such as its scroll
    // position, so it is replaced only for another item.
    if (previewItem_ != current) {
        preview_->setContent(previewFactory(current));
        previewItem_ = current;
    }
    // The anchor is the card's row: a child moved over it.
    QWidget *anchor = findChild<QWidget *>(QStringLiteral("qv-card-anchor"), Qt::FindDirectChildrenOnly);
    if (!anchor) {
        anchor = new QWidget(viewport());
        anchor->setObjectName(QStringLiteral("qv-card-anchor"));
        anchor->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    anchor->setGeometry(visualRect(model_->index(row)));
    anchor->show();
    preview_->showRelativeTo(anchor, Edge::trailing);
}

void HistoryList::detachPreview(Qt::KeyboardModifiers held)
{
    if (!preview_ || !preview_->isVisible())
        return;
    // The torn-off preview lives on as a window of its own; the next preview is a new
    // popover.
    Popover *torn = std::exchange(preview_, nullptr);
    disconnect(torn, nullptr, this, nullptr);
    previewItem_ = ObjectId();
    torn->detach(Localization::localized(QStringLiteral("preview")));
    AULOG(error, "onDetached");
    // Preview mode ends with the popover it showed in. With Alt held the popup stays;
    // otherwise it goes, and the torn-off preview remains on screen.
    state_.setPreviewMode(false);
    if (!held.testFlag(Qt::AltModifier) && state_.close)
        state_.close();
    emit previewDetached(torn);
}

void HistoryList::showEditor(QPointer<Popover> &popover, const ObjectId &item, bool alias)
{
    const auto &factory = alias ? aliasFactory : editorFactory;
    if (!factory)
        return;
    const int row = int(model_->rows().indexOf(item));
    if (row < 0)
        return;
    if (popover)
        popover->deleteLater();
    popover = new Popover(Popover::Behavior::transient, this);
    QPointer<HistoryList> self(this);
    QuickMenuViewState *state = &state_;
    // Handed to the editor to call when it is finished. The guard covers a list destroyed in the
    // meantime; the state is a plain pointer, so it must outlive the list.
    auto done = [self, state, alias] {
        if (!self)
            return;
        if (alias)
            state->setAliasId(QString());
        else
            state->setEditingId(QString());
        if (self->editor_)
            self->editor_->close();
    };
    popover->setContent(factory(item, done));
    // This also runs when the popover is dismissed without the editor calling done, so the ids are
    // cleared here too; otherwise the next sync would still see an editor wanted.
    connect(popover, &Popover::closed, this, [self, state, alias] {
        if (!self)
            return;
        // An edit may have changed what the item's preview shows: it is built again.
        self->previewItem_ = ObjectId();
        state->setEditing(false);
        if (alias)
            state->setAliasId(QString());
        else
            state->setEditingId(QString());
    });
    QWidget *anchor = new QWidget(viewport());
    anchor->setAttribute(Qt::WA_TransparentForMouseEvents);
    anchor->setGeometry(visualRect(model_->index(row)));
    anchor->show();
    // The anchor belongs to this one popover and goes with it. It ignores the mouse, so the card
    // beneath still receives the pointer.
    connect(popover, &QObject::destroyed, anchor, &QObject::deleteLater);
    state_.setEditing(true);
    popover->showRelativeTo(anchor, Edge::bottom);
}

// Opens, keeps or closes the single editor popover to match the ids in the view state. If both ids
// are set, the alias editor wins.
void HistoryList::updateEditors()
{
    const QString editing = state_.editingId();
    const QString aliasing = state_.aliasId();
    const QString wanted = !aliasing.isEmpty() ? aliasing : editing;
    const bool alias = !aliasing.isEmpty();
    if (wanted.isEmpty()) {
        if (editor_ && editor_->isVisible())
            editor_->close();
        // Forgetting the item lets a later request for the same one get past the check for an
        // editor already open.
        editorFor_.clear();
        return;
    }
    if (wanted == editorFor_ && alias == editorIsAlias_ && editor_)
        return;
    // The card whose item has that identifier opens its editor.
    for (const ObjectId &id : model_->rows()) {
        if (state_.cardData(id).persistentId == wanted) {
            editorFor_ = wanted;
            editorIsAlias_ = alias;
            showEditor(editor_, id, alias);
            return;
        }
    }
}

} // namespace qv
