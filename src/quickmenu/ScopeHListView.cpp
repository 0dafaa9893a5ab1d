/*
 * Draws a horizontally scrolling row of list chips ending in a plus button, and reports clicks
 * through a Binding of callbacks. The binding supplies the lists and the current tab; build()
 * turns them into chips, and highlight() marks the one whose id is current. Two update paths keep
 * the row right: syncCurrentTab() reacts to a change of tab, followLists() to a change of the
 * lists themselves. Entries of chips_ and tabs_ pair up by index, so both are replaced together.
 * An overlay child of the scroll area paints the edge fades and must be moved along with the
 * viewport.
 */
#include "quickmenu/ScopeHListView.h"

#include "quickmenu/Clickable.h"

#include "foundation/Localization.h"
#include "history/Lists.h"
#include "history/ListsColors.h"
#include "store/CoreDataManager.h"
#include "viewkit/HoveredEffect.h"
#include "viewkit/PlainText.h"
#include "viewkit/SelectedEffect.h"
#include "viewkit/SymbolIcons.h"
#include "viewkit/TextStyles.h"
#include "viewkit/ViewEnvironment.h"
#include "viewkit/ViewCompat.h"

#include <QPointer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <cstdlib>

#include <algorithm>

namespace qv {

namespace {

// The colour swatch of a list: rounded 4 for a smart list, a circle for any other.
class Swatch : public QWidget {
public:
    Swatch(const QColor &color, bool smart, QWidget *parent)
        : QWidget(parent)
        , color_(color)
        , smart_(smart)
    {
        setFixedSize(ScopeHListView::kSwatchSide, ScopeHListView::kSwatchSide);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const qreal r = smart_ ? 4 : 6;
        path.addRoundedRect(QRectF(rect()), r, r);
        QColor c = color_;
        c.setAlphaF(0.3);
        p.fillPath(path, c);
    }

private:
    QColor color_;
    bool smart_;
};

// Fades the chips out at an edge of the row where more of them lie beyond it, so a chip
// cut by the edge reads as "more this way" rather than as cut off.
class EdgeFade : public QWidget {
public:
    explicit EdgeFade(QScrollArea *row)
        : QWidget(row)
        , row_(row)
    {
        // The overlay covers the whole viewport, so without this it would swallow the clicks and
        // hover meant for the chips beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    // Must run after each scroll, range change or resize: the fades depend on all three. Raising
    // keeps the overlay above the viewport, its sibling.
    void follow()
    {
        setGeometry(row_->viewport()->geometry());
        raise();
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QScrollBar *bar = row_->horizontalScrollBar();
        if (bar->maximum() <= bar->minimum())
            return;
        QPainter p(this);
        // The row itself is transparent: the fade takes the colour of what it lies on.
        const QWidget *under = row_->parentWidget() ? row_->parentWidget() : row_;
        QColor solid = under->palette().color(QPalette::Window);
        solid.setAlpha(255);
        // Both gradient ends share one colour and differ only in alpha, so the fade changes
        // opacity and not hue.
        QColor clear = solid;
        clear.setAlpha(0);
        // Capped at a quarter of the width, so two fades together cover at most half of a narrow
        // row: at width 100 each is at most 25.
        const int w = std::min(ScopeHListView::kEdgeFade, width() / 4);
        if (bar->value() > bar->minimum()) {
            QLinearGradient g(0, 0, w, 0);
            g.setColorAt(0, solid);
            g.setColorAt(1, clear);
            p.fillRect(QRect(0, 0, w, height()), g);
        }
        // Tested apart from the left edge: a row scrolled to its middle shows both fades.
        if (bar->value() < bar->maximum()) {
            QLinearGradient g(width() - w, 0, width(), 0);
            g.setColorAt(0, clear);
            g.setColorAt(1, solid);
            p.fillRect(QRect(width() - w, 0, w, height()), g);
        }
    }

private:
    QScrollArea *row_;
};

// The two preset lists get a localized title whatever name they carry; any other list shows its
// own name.
QString tabTitle(const QuickMenuTab &tab)
{
    if (tab.presetId == QLatin1String(Lists::kPresetAll))
        return Localization::localized(QStringLiteral("pin_title_scope_all"));
    if (tab.presetId == QLatin1String(Lists::kPresetFavorite))
        return Localization::localized(QStringLiteral("pin_title_lists_favorite"));
    return tab.name;
}

} // namespace

// Adapts the view state to a Binding. The lambdas hold the state by reference, so it must outlive
// this view.
ScopeHListView::ScopeHListView(QuickMenuViewState &state, QWidget *parent)
    : ScopeHListView(
          Binding{[&state] { return state.tabs(); }, [&state] { return state.currentTab().id; },
                  [&state](const QuickMenuTab &tab) {
                      state.setCurrentTab(tab);
                      state.syncScopeTab();
                  },
                  [&state] {
                      // The callback is copied and posted, so the settings window opens on a later
                      // turn, after the click has been handled.
                      if (const auto &open = state.services().openSettings)
                          state.scheduler().post([open] { open(QStringLiteral("lists?action=add")); });
                  },
                  &state.scheduler()},
          parent)
{
    // This signal fires for any published value; syncCurrentTab() returns early unless the tab
    // differs from shownTab_.
    connect(&state, &QuickMenuViewState::changed, this, &ScopeHListView::syncCurrentTab);
    // Lists made, renamed, recoloured or deleted anywhere (the settings window, another
    // computer) reach the row when the store announces them, shown or not.
    connect(&state.store(), &CoreDataManager::groupItemDidChange, this, &ScopeHListView::followLists);
}

// The lists and currentTab callbacks are called unchecked and must be set; setCurrentTab and
// addList may be empty, which makes the clicks do nothing.
ScopeHListView::ScopeHListView(Binding binding, QWidget *parent)
    : QScrollArea(parent)
    , binding_(std::move(binding))
{
    setFrameShape(QFrame::NoFrame);
    ViewCompat::scrollIndicatorsCompat(*this, false);
    // The strip keeps its own size instead of being squeezed into the viewport; its extra width is
    // what gives the bar a range to scroll.
    setWidgetResizable(false);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    strip_ = new QWidget;
    strip_->setAutoFillBackground(false);
    row_ = new QHBoxLayout(strip_);
    row_->setContentsMargins(8, 2, 8, 2);
    row_->setSpacing(6);
    setWidget(strip_);
    strip_->setAutoFillBackground(false); // the scroll area switched it on
    // The chips lie on the popup's own background: nothing here fills one. (A style sheet
    // would also fix the chips' colours at the scheme they were made in.)
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    shownTab_ = binding_.currentTab();
    auto *fade = new EdgeFade(this);
    fade_ = fade;
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, fade, &EdgeFade::follow);
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, fade, &EdgeFade::follow);
    rebuild();
}

void ScopeHListView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    static_cast<EdgeFade *>(fade_)->follow();
}

// Mirrors the conditions EdgeFade::paintEvent draws by, so the two must change together. Edges
// other than left and right are never faded.
bool ScopeHListView::isFadedAt(Qt::Edge edge) const
{
    const QScrollBar *bar = horizontalScrollBar();
    if (bar->maximum() <= bar->minimum())
        return false;
    return edge == Qt::LeftEdge ? bar->value() > bar->minimum() : edge == Qt::RightEdge && bar->value() < bar->maximum();
}

QSize ScopeHListView::sizeHint() const
{
    const QMargins m = contentsMargins();
    return {340, strip_->sizeHint().height() + m.top() + m.bottom()};
}

void ScopeHListView::followLists()
{
    const QList<QuickMenuTab> lists = binding_.lists();
    // Compares the fields a chip is built from, plus the id. A new field that affects a chip's
    // look must be added here, or its changes won't reach the row.
    const auto same = [](const QuickMenuTab &a, const QuickMenuTab &b) {
        return a.id == b.id && a.name == b.name && a.iconBgColor == b.iconBgColor && a.isSmartList == b.isSmartList
            && a.presetId == b.presetId;
    };
    if (std::equal(lists.begin(), lists.end(), tabs_.begin(), tabs_.end(), same))
        return;
    // Read before build(), which resizes the strip and may move the bar. If the new row is
    // shorter, setValue() clamps the old position to its range.
    const int scrolled = horizontalScrollBar()->value();
    build(lists);
    horizontalScrollBar()->setValue(scrolled);
}

void ScopeHListView::rebuild()
{
    build(binding_.lists());
}

// Replaces all chips and the plus button. setAnimated() passes tabs_ itself, so the argument must
// stay untouched until it has been assigned.
void ScopeHListView::build(const QList<QuickMenuTab> &lists)
{
    // takeAt() only detaches the layout item; the widget still belongs to the strip and has to be
    // deleted separately.
    while (QLayoutItem *item = row_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    chips_.clear();
    tabs_ = lists;
    for (const QuickMenuTab &tab : tabs_) {
        auto *content = new QWidget;
        auto *h = new QHBoxLayout(content);
        h->setContentsMargins(4, 2, 4, 2);
        h->setSpacing(2);
        // A stored colour value that matches no known list colour falls back to blue.
        const auto color = fromRawValue<ListsColors>(tab.iconBgColor);
        h->addWidget(new Swatch(listsColor(color.value_or(ListsColors::blue)), tab.isSmartList, content));
        auto *title = new QLabel(content);
        // List names are user text: markup in one is shown literally rather than rendered.
        title->setTextFormat(Qt::PlainText);
        title->setText(tabTitle(tab));
        title->setFont(TextStyles::footnote());
        h->addWidget(title);
        // The content sits in a SelectedEffect, itself inside a HoveredEffect. Only the outermost
        // goes into chips_, and highlight() relies on that type when it casts.
        auto *selected = new SelectedEffect(content, 6);
        auto *hovered = new HoveredEffect(selected, HoveredStyle::normal(), 6, animated_, fadeClock(), strip_);
        QColor hover(Qt::gray);
        hover.setAlphaF(0.1);
        ViewEnvironment::setHoveredColor(hovered, hover);
        const QuickMenuTab chosen = tab;
        new Clickable(hovered, [set = binding_.setCurrentTab, chosen] {
            if (set)
                set(chosen);
        });
        row_->addWidget(hovered);
        hovered->show(); // also when the row is on screen already
        chips_ << hovered;
    }
    auto *plusIcon = new QLabel;
    SymbolIcons::setTintedPixmap(plusIcon, QStringLiteral("plus"), {12, 12},
                                 [w = QPointer<QWidget>(plusIcon)] { return ViewEnvironment::foregroundStyle(w); });
    plusIcon->setContentsMargins(4, 2, 4, 2);
    // The plus button stays out of chips_, so chip indexes keep matching tabs_ and it can't be
    // highlighted or returned by tabAt().
    plus_ = new HoveredEffect(plusIcon, HoveredStyle::normal(), 6, animated_, fadeClock(), strip_);
    plus_->setToolTip(PlainText::toolTip(Localization::localized(QStringLiteral("pin_context_add_new_lists"))));
    new Clickable(plus_, [add = binding_.addList] {
        if (add)
            add();
    });
    row_->addWidget(plus_);
    plus_->show();
    // With widgetResizable off nothing else fits the strip to its new chips, so this call sets the
    // scrollable width.
    strip_->adjustSize();
    // Fresh chips have not been marked yet, so the current one has to be flagged after every
    // build.
    highlight();
}

// The effects receive the flag when constructed, so a change means building the chips anew, from
// the lists already held.
void ScopeHListView::setAnimated(bool on)
{
    if (animated_ == on)
        return;
    animated_ = on;
    build(tabs_);
}

void ScopeHListView::wheelEvent(QWheelEvent *event)
{
    // Chips past the edge are reached with the wheel a mouse has (turned up or down) as
    // well as with a sideways swipe; a row that fits passes the wheel on to its window.
    QScrollBar *bar = horizontalScrollBar();
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    const auto along = [](const QPoint &d) { return std::abs(d.x()) > std::abs(d.y()) ? d.x() : d.y(); };
    // Pixel deltas are used as they are when present. Otherwise a standard notch of 120 moves the
    // row by one kWheelStep; multiplying before dividing keeps smaller turns, so 60 gives half a
    // step.
    const int delta = !pixels.isNull() ? along(pixels) : along(angle) * kWheelStep / 120;
    if (bar->maximum() <= bar->minimum() || delta == 0) {
        event->ignore();
        return;
    }
    // A positive delta, the wheel turned up, moves towards the first chip. The bar clamps at its
    // ends, and the event is accepted there too.
    bar->setValue(bar->value() - delta);
    event->accept();
}

// Returns -1 when the current tab isn't among the chips, which syncCurrentTab() takes as a sign
// that the row is out of date.
int ScopeHListView::highlightedIndex() const
{
    const ObjectId current = binding_.currentTab();
    for (int i = 0; i < tabs_.size(); ++i)
        if (tabs_[i].id == current)
            return i;
    return -1;
}

// The point is in this view's coordinates; mapping it into each chip accounts for scrolling. Gaps
// between chips and the plus button give no tab.
std::optional<QuickMenuTab> ScopeHListView::tabAt(const QPoint &point) const
{
    for (int i = 0; i < chips_.size() && i < tabs_.size(); ++i)
        if (chips_[i]->rect().contains(chips_[i]->mapFrom(this, point)))
            return tabs_[i];
    return std::nullopt;
}

QWidget *ScopeHListView::chipAt(int index) const
{
    return index >= 0 && index < chips_.size() ? chips_[index] : nullptr;
}

// Writes the flag on every chip, not just the current one, so the previous highlight is cleared.
void ScopeHListView::highlight()
{
    const int current = highlightedIndex();
    for (int i = 0; i < chips_.size(); ++i) {
        auto *hovered = static_cast<HoveredEffect *>(chips_[i]);
        ViewEnvironment::setButtonStateFlag(hovered->content(), i == current);
    }
}

void ScopeHListView::syncCurrentTab()
{
    const ObjectId current = binding_.currentTab();
    if (current == shownTab_)
        return;
    shownTab_ = current;
    if (highlightedIndex() < 0)
        rebuild();
    else
        highlight();
    // The new tab's chip comes into view at the row's trailing edge.
    if (QWidget *chip = chipAt(highlightedIndex())) {
        // Chip geometry is in strip coordinates. With a viewport 340 wide, a chip ending at 400
        // gives 400 - 340 + 8 = 68, while one ending at 200 gives a negative target and scrolls to
        // 0. The 8 matches the strip's right margin.
        const int target = chip->geometry().right() - viewport()->width() + 8;
        horizontalScrollBar()->setValue(std::max(0, target));
    }
}

} // namespace qv
