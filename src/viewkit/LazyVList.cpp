/*
 * Holds the selection, alignment and hover state that a list's rows are painted from, and repaints
 * the viewport when one of them is set. A change of the hovered index reaches hoverMoved, which
 * turns one row's fade off and the other's on, and a fade's callback repaints just its own row.
 * During a paint the colours sit in paintColors_, where rowColors finds them when the delegate
 * asks for each row.
 */
#include "viewkit/LazyVList.h"

#include "viewkit/Fade.h"
#include "viewkit/LazyVListDelegate.h"
#include "viewkit/ViewEnvironment.h"

#include <algorithm>

namespace qv {

LazyVList::LazyVList(Scheduler &scheduler, QWidget *parent) : LazyItemView(parent), scheduler_(scheduler)
{
    setSelectionMode(NoSelection);
    setItemDelegate(new LazyVListDelegate(this));
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(this, &LazyItemView::hoveredIndexChanged, this, &LazyVList::hoverMoved);
}

LazyVList::~LazyVList() = default;

void LazyVList::setSelectedValues(const QVariantList &values)
{
    if (values == selected_)
        return;
    selected_ = values;
    viewport()->update();
}

void LazyVList::setSelectedValue(const QVariant &value)
{
    // An invalid value matches no row, because isTagSelected turns away rows without a valid tag.
    setSelectedValues(QVariantList{value});
}

void LazyVList::setTagRole(int role)
{
    tagRole_ = role;
    viewport()->update();
}

// An int tag of 3 is not matched by a selected qlonglong 3, although QVariant's own comparison
// would call the two equal.
bool LazyVList::isTagSelected(const QModelIndex &index) const
{
    if (selected_.isEmpty() || !index.isValid())
        return false;
    const QVariant tag = index.data(tagRole_);
    if (!tag.isValid())
        return false;
    // Only values of the tag's own type can match.
    return std::any_of(selected_.begin(), selected_.end(),
                       [&](const QVariant &v) { return v.metaType() == tag.metaType() && v == tag; });
}

void LazyVList::setRowAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    viewport()->update();
}

void LazyVList::setHoveredStyle(std::optional<HoveredStyle> style, bool animate)
{
    hoveredStyle_ = style;
    animateHover_ = animate;
    fades_.clear();
    viewport()->update();
}

double LazyVList::hoverHighlight(const QModelIndex &index) const
{
    for (const RowFade &f : fades_)
        if (QModelIndex(f.index) == index)
            return f.fade->value();
    return 0.0;
}

LazyVList::RowColors LazyVList::rowColors() const
{
    if (paintColors_)
        return *paintColors_;
    return {ViewEnvironment::foregroundStyle(this), ViewEnvironment::accentColor(this),
            hoveredStyle_ ? hoveredStyle_->fill(this) : QColor()};
}

void LazyVList::paintEvent(QPaintEvent *event)
{
    // rowColors returns paintColors_ whenever it is set, so it must be empty before the fresh
    // read. It is emptied again after the paint, so that later callers see the current
    // environment.
    paintColors_.reset();
    paintColors_ = rowColors();
    LazyItemView::paintEvent(event);
    paintColors_.reset();
}

void LazyVList::initCellOption(QStyleOptionViewItem &option, const QModelIndex &) const
{
    option.displayAlignment = (alignment_ & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
}

Fade &LazyVList::fadeFor(const QModelIndex &index)
{
    for (RowFade &f : fades_)
        if (QModelIndex(f.index) == index)
            return *f.fade;
    // The fade can outlast changes to the model: a persistent index follows its row when others
    // are inserted or removed, and turns invalid when the row goes.
    const QPersistentModelIndex persistent(index);
    auto fade = std::make_unique<Fade>(scheduler_, HoveredEffect::fadeDuration, [this, persistent] {
        if (persistent.isValid())
            viewport()->update(visualRect(persistent));
    });
    // The Fade lives on the heap, so references to it survive the vector's growth.
    fades_.push_back({persistent, std::move(fade)});
    return *fades_.back().fade;
}

void LazyVList::hoverMoved(const QModelIndex &previous, const QModelIndex &current)
{
    if (!hoveredStyle_)
        return;
    // Rows that have faded out completely (or are gone) need nothing any more.
    fades_.erase(std::remove_if(fades_.begin(), fades_.end(),
                                [&](const RowFade &f) {
                                    return !f.index.isValid() ||
                                           (!f.fade->target() && !f.fade->isRunning() && f.index != previous &&
                                            f.index != current);
                                }),
                 fades_.end());
    if (previous.isValid())
        fadeFor(previous).setTarget(false, animateHover_);
    if (current.isValid())
        fadeFor(current).setTarget(true, animateHover_);
}

} // namespace qv
