/*
 * Shows the lists as a column of rows or as wrapping chips, and lets the mouse or the keyboard
 * pick one. reload() reads the store into scopes_, and rebuild() then recreates the widgets from
 * it. Both share one numbering: rowWidgets_[i] shows scopes_[i], and the column has one more row
 * at the end for a new list; keyboardIndex_ counts the same way, with -1 for no highlight. Choices
 * leave through the callbacks, while the current tab comes in from ScopeState. The key monitor is
 * installed when the view is shown with monitoring enabled, and removed when it is hidden.
 */
#include "pinned/ScopeView.h"

#include "pinned/KeyMonitor.h"

#include "foundation/AULog.h"
#include "foundation/Localization.h"
#include "foundation/NamedColors.h"
#include "history/Lists.h"
#include "history/ListsColors.h"
#include "store/CoreDataManager.h"
#include "store/GroupItem.h"
#include "viewkit/HoveredEffect.h"
#include "viewkit/SelectedEffect.h"
#include "viewkit/SymbolIcons.h"
#include "viewkit/TextStyles.h"
#include "viewkit/ViewEnvironment.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qv {

namespace {

// The two presets get a translated title, so their stored name is not shown; other lists show the
// name as stored.
QString displayTitle(const PinnedListInfo &l)
{
    if (l.presetId == QLatin1String(Lists::kPresetAll))
        return Localization::localized(QStringLiteral("pin_title_scope_all"));
    if (l.presetId == QLatin1String(Lists::kPresetFavorite))
        return Localization::localized(QStringLiteral("pin_title_lists_favorite"));
    return l.name;
}

bool isPreset(const PinnedListInfo &l)
{
    return l.presetId == QLatin1String(Lists::kPresetAll) || l.presetId == QLatin1String(Lists::kPresetFavorite);
}

// A stored colour that matches no known value falls back to blue. The alpha lets the background
// show through the swatch.
QColor swatchColor(const PinnedListInfo &l)
{
    const ListsColors c = fromRawValue<ListsColors>(l.iconBgColor).value_or(ListsColors::blue);
    QColor color = listsColor(c);
    color.setAlphaF(0.3f);
    return color;
}

// Chips placed left to right, wrapping at the width, 4 points apart.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget *parent) : QLayout(parent) { setContentsMargins(4, 4, 4, 4); }
    ~FlowLayout() override
    {
        // takeAt() hands each item over to the caller, so the loop must delete it. It ends when
        // the empty list yields null.
        while (QLayoutItem *i = takeAt(0))
            delete i;
    }
    void addItem(QLayoutItem *item) override { items_.append(item); }
    int count() const override { return int(items_.size()); }
    // value() gives null past the end, which is how Qt's walk over a layout's items knows to stop.
    QLayoutItem *itemAt(int i) const override { return items_.value(i); }
    QLayoutItem *takeAt(int i) override { return i >= 0 && i < items_.size() ? items_.takeAt(i) : nullptr; }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // A dry run of the same placement that setGeometry() applies, so the height promised and the
    // height used agree for a given width.
    int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect &rect) override
    {
        QLayout::setGeometry(rect);
        place(rect, true);
    }
    QSize sizeHint() const override { return minimumSize(); }
    // Wide enough for the widest single item, not for a whole line: the flow may shrink until it
    // has one chip per line.
    QSize minimumSize() const override
    {
        QSize s;
        for (QLayoutItem *i : items_)
            s = s.expandedTo(i->minimumSize());
        const QMargins m = contentsMargins();
        return s + QSize(m.left() + m.right(), m.top() + m.bottom());
    }

private:
    // Returns the height used, both margins included. With margins of 4, a width of 200 and two
    // chips of 100 x 20, the first sits at (4, 4). The second would end at 108 + 100 = 208, past
    // 196, so it goes to (4, 28), and the result is 28 + 20 + 4 = 52.
    int place(const QRect &rect, bool apply) const
    {
        const QMargins m = contentsMargins();
        const QRect area = rect.marginsRemoved(m);
        int x = area.x();
        int y = area.y();
        int lineHeight = 0;
        for (QLayoutItem *i : items_) {
            const QSize s = i->sizeHint();
            // QRect::right() is the last pixel inside, hence the + 1. The lineHeight test keeps a
            // chip wider than the area on its line when it is the first there, instead of leaving
            // an empty line above it.
            if (x + s.width() > area.right() + 1 && lineHeight > 0) {
                x = area.x();
                y += lineHeight + 4;
                lineHeight = 0;
            }
            if (apply)
                i->setGeometry(QRect(QPoint(x, y), s));
            x += s.width() + 4;
            lineHeight = std::max(lineHeight, s.height());
        }
        return y + lineHeight - rect.y() + m.bottom();
    }
    QList<QLayoutItem *> items_;
};

// One row (list layout) or chip (flow layout): swatch, title and, in a row, the
// checkmark of the current list.
class ScopeRow : public QWidget {
public:
    ScopeRow(ScopeView &view, std::optional<PinnedListInfo> list, bool chip, bool small, QColor accent)
        : QWidget(&view), view_(view), list_(std::move(list)), chip_(chip), small_(small), accent_(std::move(accent))
    {
        font_ = small_ || chip_ ? TextStyles::body() : TextStyles::title3();
        // No list means the row that adds a new one.
        text_ = list_ ? displayTitle(*list_) : Localization::localized(QStringLiteral("pin_context_add_new_lists"));
    }
    void setCurrent(bool on) { current_ = on, update(); }
    // Marks the row for its selection effect (set by the view once the row is decorated).
    void setHighlighted(bool on)
    {
        // The cast yields null until the row sits inside its effect, and the call then does
        // nothing.
        if (auto *selected = qobject_cast<SelectedEffect *>(parentWidget()))
            ViewEnvironment::setButtonStateFlag(selected, on);
    }
    const std::optional<PinnedListInfo> &list() const { return list_; }
    QSize sizeHint() const override
    {
        // Left margin, swatch, gap, text, then the right margin; a row adds 16 for the checkmark.
        // A text 50 wide makes a chip of 84, and a row of 100 that is raised to 120. paintEvent()
        // uses the same numbers, so change both together.
        const QFontMetrics fm(font_);
        const int w = 8 + 12 + 6 + fm.horizontalAdvance(text_) + (chip_ ? 8 : 8 + 16);
        return {chip_ ? w : std::max(w, 120), std::max(fm.height(), 12) + (chip_ ? 8 : 4)};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The effects around the row paint its highlight and set its foreground; the
        // checkmark keeps the accent colour but on a highlight, where it turns white.
        const QColor fg = ViewEnvironment::foregroundStyle(this);
        const auto *selected = qobject_cast<const SelectedEffect *>(parentWidget());
        // Relies on the nesting made in rebuild(): the row inside a SelectedEffect inside a
        // HoveredEffect. Without the outer one the checkmark is blended as if not hovered.
        const auto *hovered = selected ? qobject_cast<const HoveredEffect *>(selected->parentWidget()) : nullptr;
        const QColor check = selected && selected->isHighlighted()
                                 ? QColor(Qt::white)
                                 : HoveredEffect::blend(accent_, hovered ? hovered->highlight() : 0.0);
        int x = 8;
        const QRect swatch(x, (height() - 12) / 2, 12, 12);
        if (list_) {
            QPainterPath s;
            // On a swatch of 12, a radius of 6 makes a circle and 4 a rounded square, which tells
            // smart lists from the others.
            const qreal r = list_->isSmartList ? 4 : 6;
            s.addRoundedRect(QRectF(swatch), r, r);
            p.fillPath(s, swatchColor(*list_));
        } else {
            p.drawPixmap(swatch, SymbolIcons::tinted(QStringLiteral("plus"), QSize(12, 12), fg, devicePixelRatioF()));
        }
        x = swatch.right() + 1 + 6;
        p.setFont(font_);
        p.setPen(fg);
        // The same right margin as in sizeHint(): at the hinted width the text fits, and in a
        // narrower row it is elided before it reaches the checkmark.
        const int right = width() - (chip_ ? 8 : 8 + 16);
        p.drawText(QRect(x, 0, right - x, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetrics(font_).elidedText(text_, Qt::ElideRight, right - x));
        if (!chip_ && current_)
            p.drawPixmap(QRect(width() - 8 - 14, (height() - 14) / 2, 14, 14),
                         SymbolIcons::tinted(QStringLiteral("checkmark"), QSize(14, 14), check, devicePixelRatioF()));
    }
    // The press is the row's: passed on, it would start moving the window under it.
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            event->accept();
        else
            QWidget::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Letting go outside the row cancels the click. The new-list row has no list to select;
        // the view's event filter handles its release.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && list_)
            view_.select(*list_);
        QWidget::mouseReleaseEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        if (!list_)
            return;
        QMenu menu(this);
        QAction *manage = menu.addAction(Localization::localized(QStringLiteral("pin_context_manage_lists")));
        menu.addSeparator();
        QAction *remove = menu.addAction(Localization::localized(QStringLiteral("pin_context_delete_lists")));
        // Presets still show both entries, but disabled.
        manage->setEnabled(!isPreset(*list_));
        remove->setEnabled(!isPreset(*list_));
        // These numbers are what the emitChoice handler in rebuild() tells apart; keep the two in
        // step.
        manage->setData(1);
        remove->setData(2);
        // exec() blocks until the menu closes and returns null when nothing was chosen.
        if (QAction *chosen = menu.exec(event->globalPos()))
            emitChoice(chosen->data().toInt());
    }

public:
    // Called without a test for empty, so it has to be set before the row can get a context menu;
    // rebuild() does so right after creating the row.
    std::function<void(int)> emitChoice;

private:
    ScopeView &view_;
    std::optional<PinnedListInfo> list_;
    bool chip_;
    bool small_;
    QColor accent_;
    QFont font_;
    QString text_;
    bool current_ = false;
};

} // namespace

ScopeView::ScopeView(CoreDataManager &store, ScopeState &state, GroupStyle style, Callbacks callbacks, QWidget *parent)
    : QWidget(parent), store_(store), state_(&state), style_(style), callbacks_(std::move(callbacks)),
      monitor_(new KeyMonitor([this](const QKeyEvent &e) { return handleKeyEvent(e); }, this))
{
    // Read before the reload() below, which builds rows that each take a copy of the accent.
    accent_ = ViewEnvironment::accentColor(this);
    connect(&state, &ScopeState::currentTabChanged, this, [this] {
        // With chips the highlight itself follows the current tab. The column leaves its highlight
        // alone and only moves the checkmark.
        if (style_ == GroupStyle::flow && state_)
            setKeyboardIndex(positionOf(state_->currentTab().id));
        // rebuild() puts nothing but ScopeRow objects in here, which the static casts in this
        // class depend on. The new-list row has no list and is skipped.
        for (QWidget *w : rowWidgets_)
            if (auto *row = static_cast<ScopeRow *>(w); row->list() && state_)
                row->setCurrent(isCurrent(*row->list()));
    });
    connect(&store_, &CoreDataManager::groupItemDidChange, this, &ScopeView::reload);
    reload();
}

ScopeView::~ScopeView()
{
    cancelObserver();
}

// Fonts, margins and widths are fixed as the rows are built, so a change needs a rebuild; the
// lists already read are kept.
void ScopeView::setSmall(bool small)
{
    small_ = small;
    rebuild();
}

void ScopeView::setFlowFrame(const QSize &size)
{
    flowFrame_ = size;
    rebuild();
}

void ScopeView::setAccentColor(const QColor &color)
{
    accent_ = color;
    // The rows' effects read the accent from the environment.
    ViewEnvironment::setAccentColor(this, color);
    rebuild();
}

// Turned on while hidden, it is only remembered, and showEvent() installs the monitor later.
void ScopeView::setKeyboardMonitorEnabled(bool on)
{
    monitorEnabled_ = on;
    if (!on)
        cancelObserver();
    else if (isVisible())
        registerMonitor();
}

// Orders the lists as all, favorite, the user's, then smart ones, whatever order the store gives;
// within the last two groups the store's order stays. Of several lists with the same preset id the
// first wins. rebuild() needs the smart lists last, as it draws its divider at the first of them.
void ScopeView::reload()
{
    scopes_.clear();
    QList<PinnedListInfo> user;
    QList<PinnedListInfo> smart;
    std::optional<PinnedListInfo> all;
    std::optional<PinnedListInfo> favorite;
    for (GroupItem *g : Lists(store_).fetchVisibleLists()) {
        const PinnedListInfo info = PinnedListInfo::of(*g);
        if (info.presetId == QLatin1String(Lists::kPresetAll)) {
            if (!all)
                all = info;
        } else if (info.presetId == QLatin1String(Lists::kPresetFavorite)) {
            if (!favorite)
                favorite = info;
        } else if (info.isSmartList) {
            smart << info;
        } else {
            user << info;
        }
    }
    if (all)
        scopes_ << *all;
    if (favorite)
        scopes_ << *favorite;
    scopes_ << user << smart;
    rebuild();
}

void ScopeView::rebuild()
{
    // Takes the rows and their effects with it, as they are its descendants, so rowWidgets_ must
    // be emptied before anyone reads it again.
    delete content_;
    content_ = nullptr;
    rowWidgets_.clear();
    // A widget accepts only one layout: with the old one still set, the new one would be refused.
    delete layout();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = scroll;
    outer->addWidget(scroll);
    auto *inner = new QWidget(scroll);
    // Gives back the outermost effect, which is what goes into the layout, while rowWidgets_ keeps
    // the bare row inside it.
    const auto makeRow = [&](const std::optional<PinnedListInfo> &list) {
        auto *row = new ScopeRow(*this, list, style_ == GroupStyle::flow, small_, accent_);
        row->setParent(inner);
        if (list && state_)
            row->setCurrent(isCurrent(*list));
        // A copy, since the handler lives as long as the row and the referenced list may be a
        // temporary.
        const std::optional<PinnedListInfo> l = list;
        row->emitChoice = [this, l](int which) {
            if (!l)
                return;
            if (which == 1 && callbacks_.onManage)
                callbacks_.onManage(l);
            if (which == 2 && callbacks_.onDelete)
                callbacks_.onDelete(*l);
        };
        rowWidgets_ << row;
        // Hover in the accent style over the keyboard's selection, both rounded by 6.
        auto *selected = new SelectedEffect(row, 6);
        // This order of wrapping matters: the row looks for the selection effect as its parent and
        // for the hover effect one level above.
        return new HoveredEffect(selected, HoveredStyle::accent(), 6, true, Scheduler::main(), inner);
    };
    if (style_ == GroupStyle::flow) {
        auto *flow = new FlowLayout(inner);
        for (const PinnedListInfo &l : scopes_)
            flow->addWidget(makeRow(l));
        // A host may leave the width to its layout (a one-line row, without scroll bars).
        scroll->setVerticalScrollBarPolicy(flowFrame_.width() > 0 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        // With no width given only the height is fixed, and the surrounding layout decides the
        // rest.
        if (flowFrame_.width() > 0)
            setFixedSize(flowFrame_);
        else
            setFixedHeight(flowFrame_.height());
    } else {
        auto *column = new QVBoxLayout(inner);
        column->setSpacing(2);
        column->setContentsMargins(8, small_ ? 8 : 16, 8, 8);
        const auto divider = [&] {
            auto *line = new QFrame(inner);
            line->setFrameShape(QFrame::HLine);
            column->addWidget(line);
        };
        // One index runs through both loops, so the widgets follow the order of scopes_. With
        // three ordinary and two smart lists, rows 0 to 2 come first, 3 and 4 follow the divider,
        // and the new-list row is 5.
        int i = 0;
        for (; i < scopes_.size() && !scopes_[i].isSmartList; ++i)
            column->addWidget(makeRow(scopes_[i]));
        divider();
        for (; i < scopes_.size(); ++i)
            column->addWidget(makeRow(scopes_[i]));
        divider();
        column->addWidget(makeRow(std::nullopt));
        // Takes up spare height, so that the rows stay together at the top.
        column->addStretch();
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFixedWidth(small_ ? 160 : 200);
        setMaximumHeight(small_ ? 300 : 500);
    }
    // The scroll area takes ownership of the widget, whose layout has to be set before this call.
    scroll->setWidget(inner);
    // The new-list row acts on a click like the others.
    if (style_ == GroupStyle::list && !rowWidgets_.isEmpty())
        rowWidgets_.last()->installEventFilter(this);
    // The new rows start without a highlight. It is restored by position, not by list, and
    // keyboardIndexChanged goes out even if the number is the same.
    setKeyboardIndex(keyboardIndex_);
}

// The column counts its new-list row too, so index scopes_.size() is valid there and means that
// row.
int ScopeView::keyboardRows() const
{
    return int(scopes_.size()) + (style_ == GroupStyle::list ? 1 : 0);
}

// An index that matches no row, such as -1, clears the highlight everywhere. The signal is sent on
// every call, changed or not.
void ScopeView::setKeyboardIndex(int index)
{
    keyboardIndex_ = index;
    for (int i = 0; i < rowWidgets_.size(); ++i)
        static_cast<ScopeRow *>(rowWidgets_[i])->setHighlighted(i == index);
    emit keyboardIndexChanged(index);
}

// Empty both for no highlight and for the new-list row; a caller that must tell them apart checks
// keyboardIndex_ for -1.
std::optional<PinnedListInfo> ScopeView::highlightedList() const
{
    if (keyboardIndex_ >= 0 && keyboardIndex_ < scopes_.size())
        return scopes_[keyboardIndex_];
    return std::nullopt;
}

int ScopeView::positionOf(const ObjectId &list) const
{
    for (int i = 0; i < scopes_.size(); ++i)
        if (scopes_[i].id == list)
            return i;
    return -1;
}

// Uses state_ unchecked, so callers test it first. A null id in the tab counts as no id and
// matches a list that has none.
bool ScopeView::isCurrent(const PinnedListInfo &list) const
{
    const QString &current = state_->currentTab().persistentId;
    return list.persistentId == (current.isNull() ? std::nullopt : std::optional<QString>(current));
}

void ScopeView::select(const PinnedListInfo &list)
{
    if (callbacks_.onSelected)
        callbacks_.onSelected(PinnedScope::lists(list.visible()));
    setKeyboardIndex(positionOf(list));
}

// The point is in this view's coordinates. Mapping each row up through its effects and the scroll
// area takes the scroll position into account. Empty means no row there, or the new-list row.
std::optional<PinnedListInfo> ScopeView::listAt(const QPoint &point) const
{
    for (QWidget *w : rowWidgets_) {
        const QRect r(w->mapTo(this, QPoint(0, 0)), w->size());
        if (r.contains(point))
            return static_cast<ScopeRow *>(w)->list();
    }
    return std::nullopt;
}

// Returns true for every key, also those it has no use for.
bool ScopeView::handleKeyEvent(const QKeyEvent &event)
{
    AULog::log(__FILE__, "body", LogLevel::error, "scopeview called");
    const int rows = keyboardRows();
    const auto dismiss = [this] {
        if (callbacks_.dismiss)
            callbacks_.dismiss();
    };
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter picks the highlighted list; on the new-list row it asks to manage with no list
        // given; with no highlight it just dismisses.
        if (const std::optional<PinnedListInfo> l = highlightedList()) {
            if (callbacks_.onSelected)
                callbacks_.onSelected(PinnedScope::lists(l->visible()));
            setKeyboardIndex(positionOf(*l));
        } else if (keyboardIndex_ != -1 && callbacks_.onManage) {
            callbacks_.onManage(std::nullopt);
        }
        dismiss();
        return true;
    case Qt::Key_Escape:
        dismiss();
        return true;
    case Qt::Key_Down:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Left: {
        // Avoids a remainder by zero. Only the chips can have no rows, since the column has at
        // least the new-list row.
        if (rows == 0)
            return true;
        int index = keyboardIndex_;
        // Without a highlight the arrows start from the current tab: if that is row 2, the first
        // Down goes to row 3.
        if (index == -1)
            index = state_ ? positionOf(state_->currentTab().id) : -1;
        // With five rows, Down from 4 gives 5 % 5 = 0 and Up from 0 gives 4 % 5 = 4; adding the
        // row count keeps that last step from going negative.
        const bool forward = event.key() == Qt::Key_Down || event.key() == Qt::Key_Right;
        // A remainder truncated toward zero, as the arrows wrap around.
        index = forward ? (index + 1) % rows : (index - 1 + rows) % rows;
        setKeyboardIndex(index);
        // Moving onto the new-list row selects nothing here, as it has no list.
        if (selectImmediately_)
            if (const std::optional<PinnedListInfo> l = highlightedList(); l && callbacks_.onSelected)
                callbacks_.onSelected(PinnedScope::lists(l->visible()));
        return true;
    }
    default:
        return true;
    }
}

void ScopeView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each time the chips appear the highlight starts on the current tab; the column keeps the
    // position it had.
    if (style_ == GroupStyle::flow && state_)
        setKeyboardIndex(positionOf(state_->currentTab().id));
    AULog::log(__FILE__, "body", LogLevel::error, "scopeview onAppear");
    if (monitorEnabled_)
        registerMonitor();
}

void ScopeView::hideEvent(QHideEvent *event)
{
    cancelObserver();
    AULog::log(__FILE__, "body", LogLevel::error, "scopeview onDisappear");
    QWidget::hideEvent(event);
}

void ScopeView::registerMonitor()
{
    // Both showEvent() and setKeyboardMonitorEnabled() lead here, so a monitor already installed
    // must be left as it is.
    if (monitor_->isInstalled())
        return;
    AULog::log(__FILE__, "body", LogLevel::error, "scopeview registered");
    monitor_->install();
}

void ScopeView::cancelObserver()
{
    // May be called repeatedly: disabling, hiding and destroying the view each come here, and only
    // the first call has something to remove.
    if (!monitor_ || !monitor_->isInstalled())
        return;
    monitor_->remove();
    AULog::log(__FILE__, "cancelObserver()", LogLevel::error, "scopeview removed");
}

bool ScopeView::eventFilter(QObject *watched, QEvent *event)
{
    // Only the column ends in a new-list row; the last chip is an ordinary list and must handle
    // its own release. Returning true keeps the event from the row, which would do nothing with
    // it.
    if (style_ == GroupStyle::list && !rowWidgets_.isEmpty() && watched == rowWidgets_.last() &&
        event->type() == QEvent::MouseButtonRelease) {
        if (callbacks_.onManage)
            callbacks_.onManage(std::nullopt);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace qv
