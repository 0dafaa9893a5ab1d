/*
 * Builds the fixed-size copy stack panel, with a title bar, a list area that swaps between the
 * rows and an "empty" label, and a toolbar. Clicks go straight to the CopyStack, and the panel
 * redraws from the stack's signals rather than from the click handlers, so changes made elsewhere
 * show up the same way. Drops on the title bar or the list area are passed to the list view with
 * the start or end as destination. The help hints share one flag and are laid out in a queued
 * pass, which showing them or moving, resizing or reopening the window requests.
 */
#include "copystack/CopyStackView.h"

#include "copystack/CopyStack.h"
#include "copystack/CopyStackListModel.h"
#include "copystack/CopyStackListView.h"
#include "foundation/Localization.h"
#include "foundation/NamedColors.h"
#include "foundation/Trace.h"
#include "foundation/UserDefaults.h"
#include "quickmenu/OutputFormatPreference.h"
#include "viewkit/Popover.h"
#include "viewkit/SymbolIcons.h"
#include "viewkit/TextStyles.h"
#include "viewkit/Tip.h"
#include "viewkit/UnPresentTip.h"
#include "viewkit/ViewEnvironment.h"
#include "viewkit/VisualEffectView.h"

#include <QPointer>
#include <QDragEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <utility>

namespace qv {

namespace {

// The colour of a button's symbol, read when it is drawn: the scheme of the moment.
std::function<QColor()> windowText(QWidget *button)
{
    // The icon keeps this function and may call it after the button is gone; the QPointer then
    // yields an invalid colour instead of a dangling access.
    return [w = QPointer<QWidget>(button)] { return w ? w->palette().color(QPalette::WindowText) : QColor(); };
}

constexpr char kPlainModeKey[] = "plainMode";

// A part of the panel that takes the copy stack's drags (the title bar: the start of the
// list; the list area: its end) and moves the panel when its own background is dragged.
class DropArea : public QWidget {
public:
    // Called with true when a fitting drag enters, and with false when it leaves or is dropped.
    // Both callbacks may be left empty.
    std::function<void(bool)> onHover;
    std::function<void(const QMimeData *)> onDrop;
    bool movesWindow = false;

    explicit DropArea(QWidget *parent = nullptr) : QWidget(parent) { setAcceptDrops(true); }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        // Only the payload's format is checked here; whether its row still exists is found out at
        // the drop.
        if (!event->mimeData()->hasFormat(CopyStackListModel::payloadMimeType())) {
            event->ignore();
            return;
        }
        event->acceptProposedAction();
        if (onHover)
            onHover(true);
    }
    void dragLeaveEvent(QDragLeaveEvent *) override
    {
        if (onHover)
            onHover(false);
    }
    void dropEvent(QDropEvent *event) override
    {
        // Qt sends no leave event after a drop, so the hover state has to be ended here as well.
        if (onHover)
            onHover(false);
        if (!event->mimeData()->hasFormat(CopyStackListModel::payloadMimeType())) {
            event->ignore();
            return;
        }
        if (onDrop)
            onDrop(event->mimeData());
        // The drop is reported as a copy because onDrop has already dealt with the payload. Item
        // views in Qt delete the dragged rows themselves when a drag ends as a move.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (!movesWindow || event->button() != Qt::LeftButton)
            return QWidget::mousePressEvent(event);
        // Remembers where in the window it was grabbed. With the window at (100, 100) and a press
        // at (130, 110) the offset is (30, 10), so a pointer at (150, 115) puts the window at
        // (120, 105).
        grabOffset_ = event->globalPosition().toPoint() - window()->pos();
        moving_ = true;
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        // moving_ is set only by a left press on this widget, so a move event without one leaves
        // the window where it is.
        if (moving_)
            window()->move(event->globalPosition().toPoint() - grabOffset_);
    }
    void mouseReleaseEvent(QMouseEvent *) override { moving_ = false; }

private:
    QPoint grabOffset_;
    bool moving_ = false;
};

// The panel's background: the "Background" colour at 0.7 over the popover material.
class Tint : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The scheme is read at each paint, so a switch between light and dark needs a repaint and
        // no stored colour to update.
        QColor c = NamedColors::background(ViewEnvironment::isDark(this));
        c.setAlphaF(0.7);
        p.fillRect(rect(), c);
    }
};

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFixedHeight(12);
    return line;
}

} // namespace

CopyStackView::CopyStackView(CopyStack &stack, Scheduler &scheduler, QWidget *parent)
    : QWidget(parent), stack_(stack), scheduler_(scheduler)
{
    setFixedSize(kWidth, kHeight);
    // The background and the tint stay out of the layout, because they lie under all of the
    // content; resizeEvent sizes and stacks them.
    background_ = new VisualEffectView(VisualEffectView::Material::Popover, VisualEffectView::BlendingMode::BehindWindow, this);
    tint_ = new Tint(this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(4);
    // list_ does not exist yet at this point. The title bar's drag handlers reach it through this,
    // and they run only once events arrive, after the constructor has set it.
    column->addWidget(makeTitleBar());

    auto *listArea = new DropArea(this);
    listStack_ = new QStackedLayout(listArea);
    // The model comes before the list view, which is given a reference to it.
    model_ = new CopyStackListModel(stack_, this);
    list_ = new CopyStackListView(stack_, *model_, UserDefaults::standard(), scheduler_, listArea);
    empty_ = new QLabel(Localization::localized(QStringLiteral("stack_empty")), listArea);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setTextFormat(Qt::PlainText);
    listStack_->addWidget(list_);
    listStack_->addWidget(empty_);
    // A drag coming down from the title bar may have left the start marker on; entering the list
    // area takes it off. With no rows there is nothing to update.
    listArea->onHover = [this](bool on) {
        if (on && model_->rowCount() > 0)
            list_->setStartMarker(false);
    };
    // A drop that reaches the area itself, and not one of its children, goes to the end of the
    // list.
    listArea->onDrop = [this](const QMimeData *mime) { list_->dropMime(mime, DropDestination::end()); };
    column->addWidget(listArea, 1);
    column->addWidget(makeToolbar());

    // The rows in these signals are display rows, counted through the used copies first, which is
    // what setCurrent, removeItem and displayId expect.
    connect(list_, &CopyStackListView::numberClicked, this, [this](int row) { stack_.setCurrent(row); });
    connect(list_, &CopyStackListView::removeClicked, this, [this](int row) { stack_.removeItem(row); });
    connect(list_, &CopyStackListView::cardClicked, this,
            [this](int row) { stack_.pasteOptionsForDrop(stack_.displayId(row)); });
    connect(&stack_, &CopyStack::listsChanged, this, &CopyStackView::updateList);
    connect(&stack_, &CopyStack::stateChanged, this, &CopyStackView::updateRecordButton);
    connect(&stack_, &CopyStack::usedChanged, this, [this](int used) {
        printTrace(QStringLiteral("newInsertedIndex usedscrollTo %1").arg(used));
        scrollToRow(used);
    });
    connect(&stack_, &CopyStack::insertActionChanged, this, [this](const CopyStack::InsertAction &action) {
        printTrace(QStringLiteral("newInsertedIndex: %1").arg(action.insertTo ? QString::number(*action.insertTo) : QStringLiteral("none")));
        // Without an insertion index the list keeps its scroll position.
        if (!action.insertTo)
            return;
        printTrace(QStringLiteral("newInsertedIndex scrollTo %1").arg(*action.insertTo));
        scrollToRow(int(*action.insertTo));
    });
    // The button follows the stored setting, so it stays right when the setting is changed from
    // somewhere other than this panel.
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString &name) {
        if (name == QLatin1String(kPlainModeKey))
            updatePlainModeButton();
    });
    // The signals report only later changes, so the present state is read once here. All the
    // widgets these calls touch must exist by now.
    updateList();
    updateRecordButton();
    updatePlainModeButton();
}

CopyStackView::~CopyStackView() = default;

void CopyStackView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    background_->setGeometry(rect());
    tint_->setGeometry(rect());
    // The material at the bottom, the tint over it, the content above both.
    tint_->lower();
    background_->lower();
}

// Dragging the bar's own background moves the window, while a copy dropped on it goes to the start
// of the list. The start marker is shown for as long as such a drag hovers here.
QWidget *CopyStackView::makeTitleBar()
{
    auto *bar = new DropArea(this);
    bar->movesWindow = true;
    bar->onHover = [this](bool on) { list_->setStartMarker(on); };
    bar->onDrop = [this](const QMimeData *mime) { list_->dropMime(mime, DropDestination::start()); };
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 8, 0);
    row->setSpacing(6);
    auto *icon = new QLabel(bar);
    SymbolIcons::setTintedPixmap(icon, QStringLiteral("square.3.stack.3d.top.filled"), QSize(16, 16),
                                 [icon] { return icon->palette().color(QPalette::WindowText); });
    auto *title = new QLabel(Localization::localized(QStringLiteral("copystack")), bar);
    title->setFont(TextStyles::headline());
    title->setTextFormat(Qt::PlainText);
    row->addWidget(icon);
    row->addWidget(title);
    row->addStretch(1);
    auto *help = addButton(bar, QStringLiteral("questionmark.circle"), {}, 0, {});
    connect(help, &QToolButton::clicked, this, [this] { setHelpShown(!showHelp_); });
    row->addWidget(help);
    auto *close = addButton(bar, QStringLiteral("xmark.circle.fill"), {}, 0, {});
    // addButton got no text key for this button, so its accessible name is set by hand from the
    // tooltip.
    close->setToolTip(Localization::localized(QStringLiteral("close")));
    close->setAccessibleName(close->toolTip());
    connect(close, &QToolButton::clicked, this, [this] { stack_.close(); });
    row->addWidget(close);
    return bar;
}

// An empty helpKey gives a button without a help hint, and helpEdge is then unused; an empty
// hoverKey leaves out the hover hint. Help hints are also collected in helpTips_, so that
// setHelpShown can switch them together.
QToolButton *CopyStackView::addButton(QWidget *bar, const QString &symbol, const QString &helpKey, int helpEdge,
                                      const QString &hoverKey)
{
    auto *b = new QToolButton(bar);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setIconSize(QSize(16, 16));
    b->setIcon(SymbolIcons::tintedIcon(symbol, windowText(b)));
    if (!helpKey.isEmpty())
        helpTips_ << new Tip(b, helpKey, Edge(helpEdge), true, scheduler_);
    if (!hoverKey.isEmpty())
        new UnPresentTip(b, hoverKey, Edge::top, scheduler_);
    // A screen reader says what the icon shows on hover.
    if (const QString name = hoverKey.isEmpty() ? helpKey : hoverKey; !name.isEmpty())
        b->setAccessibleName(Localization::localized(name));
    // The key is the symbol given at creation. The record button is therefore still found under
    // "pause.circle" while it shows "play.circle".
    buttons_.insert(symbol, b);
    return b;
}

QWidget *CopyStackView::makeToolbar()
{
    auto *bar = new DropArea(this);
    // DropArea accepts drops by default; the toolbar uses it only for moving the window and has no
    // drop handlers.
    bar->setAcceptDrops(false);
    bar->movesWindow = true;
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(2);

    record_ = addButton(bar, QStringLiteral("pause.circle"), QStringLiteral("toggle_recording"), int(Edge::leading),
                        QStringLiteral("stop_recording"));
    // The handler changes only the stack's state; the icon and hint follow through stateChanged
    // and updateRecordButton.
    connect(record_, &QToolButton::clicked, this, [this] { stack_.togglePause(); });
    row->addWidget(record_);
    row->addWidget(divider(bar));
    auto *reverse = addButton(bar, QStringLiteral("arrow.up.arrow.down"), QStringLiteral("reverse_order_desc"), int(Edge::top),
                              QStringLiteral("reverse_order"));
    connect(reverse, &QToolButton::clicked, this, [this] { stack_.setStackOrder(!stack_.stackOrder()); });
    row->addWidget(reverse);
    auto *clear = addButton(bar, QStringLiteral("trash"), QStringLiteral("clear_stack"), int(Edge::trailing),
                            QStringLiteral("clear_stack"));
    connect(clear, &QToolButton::clicked, this, [this] { stack_.clear(); });
    row->addWidget(clear);
    row->addWidget(divider(bar));
    auto *pasteAll = addButton(bar, QStringLiteral("arrowtriangle.right"), QStringLiteral("paste_queue_paste_all"),
                               int(Edge::bottom), QStringLiteral("paste_queue_paste_all"));
    connect(pasteAll, &QToolButton::clicked, this, [this] {
        // Pasting everything is skipped once the stack is closed.
        if (stack_.state() != CopyStack::State::closed)
            stack_.pasteAllJoined();
    });
    row->addWidget(pasteAll);
    row->addStretch(1);
    plainMode_ = addButton(bar, QStringLiteral("t.square"), QStringLiteral("plain_mode"), int(Edge::top),
                           QStringLiteral("paste_as_plain"));
    // Only the setting is flipped here; the highlight follows when UserDefaults reports the
    // change.
    connect(plainMode_, &QToolButton::clicked, this, [] {
        UserDefaults &d = UserDefaults::standard();
        d.set(QLatin1String(kPlainModeKey), !d.boolValue(QLatin1String(kPlainModeKey)));
    });
    row->addWidget(plainMode_);
    // This button brings its own help hint and does not go through addButton, so both have to be
    // registered by hand. Without that, button() would not find it and the help switch would pass
    // over its hint.
    brush_ = new FormatBrushButton(bar);
    buttons_.insert(QStringLiteral("paintbrush"), brush_);
    helpTips_ << brush_->helpTip();
    row->addWidget(brush_);
    row->addWidget(divider(bar));
    auto *settings = addButton(bar, QStringLiteral("switch.2"), {}, 0, {});
    settings->setAccessibleName(Localization::localized(QStringLiteral("Settings")));
    connect(settings, &QToolButton::clicked, this, [this] { stack_.openSettings(QStringLiteral("pasteStack")); });
    row->addWidget(settings);
    return bar;
}

QToolButton *CopyStackView::button(const QString &symbol) const
{
    // An unknown symbol gives a null pointer.
    return buttons_.value(symbol);
}

bool CopyStackView::isShowingList() const
{
    return listStack_->currentWidget() == list_;
}

// Shows or hides all the help hints together. A hint whose control is hidden stays off even when
// help is switched on, as it would have nothing to point at.
void CopyStackView::setHelpShown(bool shown)
{
    showHelp_ = shown;
    for (Tip *t : std::as_const(helpTips_))
        t->setPresent(shown && t->parent() && static_cast<QWidget *>(t->parent())->isVisible());
    // The panel moves with the hints shown (dragged, or following the screen), or opens
    // again: they are placed again where it is.
    if (shown && window() != watchedWindow_) {
        // The filter sits on the top-level window, which changes if the view is put into another
        // one. The old window is released first, so that its moves no longer trigger a layout
        // here.
        if (watchedWindow_)
            watchedWindow_->removeEventFilter(this);
        watchedWindow_ = window();
        watchedWindow_->installEventFilter(this);
    }
    scheduleArrange();
}

bool CopyStackView::eventFilter(QObject *watched, QEvent *event)
{
    // Shown again (help stays on while the panel is closed), each hint comes back at its
    // own side of its control: they are placed again, apart.
    if (watched == watchedWindow_
        && (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show))
        scheduleArrange();
    return QWidget::eventFilter(watched, event);
}

// Merges a burst of requests into one pass: while the window is dragged, many move events may
// arrive before the queued call runs, and the later ones return at the flag. Queueing also lets
// the current event finish before positions are read.
void CopyStackView::scheduleArrange()
{
    if (!showHelp_ || arrangePending_)
        return;
    arrangePending_ = true;
    QPointer<CopyStackView> self(this);
    QMetaObject::invokeMethod(
        this, [self] {
            // The flag is cleared before arranging, so a request made during the pass queues a new
            // one instead of being swallowed.
            if (self && std::exchange(self->arrangePending_, false))
                self->arrangeHelp();
        },
        Qt::QueuedConnection);
}

void CopyStackView::arrangeHelp()
{
    // Help may have been switched off, or the panel hidden, between the request and this queued
    // call.
    if (!showHelp_ || !isVisible())
        return;
    // Left to right along the toolbar, each on its own side where it fits.
    QList<Tip *> shown;
    // Hints without a popover, or whose control is hidden, take no part in the layout.
    for (Tip *t : std::as_const(helpTips_))
        if (t->popover() && t->target() && t->target()->isVisible())
            shown << t;
    // Sorted by the control's left edge on screen, because helpTips_ is in order of creation:
    // controls at x 40, 12 and 90 are handled as 12, 40, 90. Equal positions keep their creation
    // order.
    std::stable_sort(shown.begin(), shown.end(), [](const Tip *a, const Tip *b) {
        return a->target()->mapToGlobal(QPoint(0, 0)).x() < b->target()->mapToGlobal(QPoint(0, 0)).x();
    });
    Tip::arrange(shown, {});
    // Sent only after a pass that really placed the hints; one that returned early stays silent.
    emit helpArranged();
}

void CopyStackView::updateRecordButton()
{
    // Any state other than paused, closed included, shows the pause symbol and the
    // "stop_recording" hint.
    const bool paused = stack_.state() == CopyStack::State::paused;
    record_->setIcon(SymbolIcons::tintedIcon(paused ? QStringLiteral("play.circle") : QStringLiteral("pause.circle"),
                                             windowText(record_)));
    record_->setProperty("symbol", paused ? QStringLiteral("play.circle") : QStringLiteral("pause.circle"));
    // The hover hint says what a click does now.
    // A copy of the list: deleting a tip takes it out of the button's children.
    const QList<UnPresentTip *> tips = record_->findChildren<UnPresentTip *>(Qt::FindDirectChildrenOnly);
    // The old hint has to go before the new one is made, otherwise the button would carry both,
    // with opposite texts.
    qDeleteAll(tips);
    const QString hover = paused ? QStringLiteral("start_to_record") : QStringLiteral("stop_recording");
    new UnPresentTip(record_, hover, Edge::top, scheduler_);
    record_->setAccessibleName(Localization::localized(hover));
}

void CopyStackView::updatePlainModeButton()
{
    const bool on = UserDefaults::standard().boolValue(QLatin1String(kPlainModeKey));
    // The on state is captured by value, so the icon must be built anew whenever the setting
    // changes. The colour itself is looked up when the icon is drawn and so follows the scheme and
    // accent of the moment.
    plainMode_->setIcon(SymbolIcons::tintedIcon(QStringLiteral("t.square"), [w = QPointer<QWidget>(plainMode_), on] {
        return on ? ViewEnvironment::accentColor(w) : w ? w->palette().color(QPalette::WindowText) : QColor();
    }));
    plainMode_->setProperty("highlighted", on);
}

void CopyStackView::updateList()
{
    // The count covers used copies as well as waiting ones, so the list stays visible after the
    // last copy is pasted and its rows can still be returned to the stack.
    const bool empty = stack_.displayCount() == 0;
    listStack_->setCurrentWidget(empty ? static_cast<QWidget *>(empty_) : list_);
}

void CopyStackView::scrollToRow(int row)
{
    // The row comes from a signal and may lie outside the model: with 3 rows, row 3 is past the
    // end and the list does not scroll.
    if (row >= 0 && row < model_->rowCount())
        list_->scrollTo(model_->index(row, 0));
}

} // namespace qv
