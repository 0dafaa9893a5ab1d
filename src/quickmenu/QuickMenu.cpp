#include "quickmenu/QuickMenu.h"

#include "foundation/Defaults.h"
#include "foundation/Localization.h"
#include "foundation/NamedColors.h"
#include "foundation/UserDefaults.h"
#include "quickmenu/Clickable.h"
#include "quickmenu/HistoryList.h"
#include "quickmenu/QuickMenuSearchTextField.h"
#include "quickmenu/QuickMenuViewState.h"
#include "quickmenu/ScopeHListView.h"
#include "viewkit/ActionLabel.h"
#include "viewkit/Popover.h"
#include "viewkit/SymbolIcons.h"
#include "viewkit/TextStyles.h"
#include "viewkit/Tip.h"
#include "viewkit/UnPresentTip.h"
#include "viewkit/ViewEnvironment.h"
#include "viewkit/ViewCompat.h"

#include <QPointer>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {

constexpr int kFooterHeight = 30;
constexpr int kEmptyHeight = 120;
// Below the cards, and below the search pill, which stands under them.
constexpr int kListBottom = 4;
constexpr int kPillBottom = 2;

QColor alpha(QColor c, qreal a)
{
    c.setAlphaF(a);
    return c;
}

// Keeps a widget's place while hiding its drawing.
void setOpacity(QWidget *w, qreal opacity)
{
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(w->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(w);
        w->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

// The search pill's rounded fill and accent outline.
class Pill : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p.fillPath(path, NamedColors::searchBackground(ViewEnvironment::isDark(this)));
        const QColor accent = ViewEnvironment::accentColor(this);
        p.setPen(QPen(alpha(accent, ViewEnvironment::isDark(this) ? 1.0 : 0.8), 1));
        p.drawPath(path);
    }
};

// The search pill's key hint: the key's name on a faint accent chip.
class KeyHint : public QLabel {
public:
    explicit KeyHint(QWidget *parent) : QLabel(parent) { setContentsMargins(4, 0, 4, 0); }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 4, 4);
        p.fillPath(path, alpha(ViewEnvironment::accentColor(this), 0.1));
        p.end();
        QLabel::paintEvent(event);
    }
};

// The footer bar's faint tint.
class FooterBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), alpha(NamedColors::onSurfaceBackground(ViewEnvironment::isDark(this)), 0.1));
    }
};

QToolButton *footerButton(const QString &symbol, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setIconSize({14, 14});
    b->setIcon(SymbolIcons::tintedIcon(symbol, [w = QPointer<QWidget>(parent)] { return ViewEnvironment::foregroundStyle(w); }));
    return b;
}

} // namespace

QuickMenu::QuickMenu(QuickMenuViewState &state, UserDefaults &defaults, Scheduler &scheduler, QWidget *parent)
    : QWidget(parent)
    , state_(state)
    , defaults_(defaults)
    , scheduler_(scheduler)
{
    setObjectName(QStringLiteral("QuickMenu"));
    setFixedWidth(kWidth + 1);
    setAttribute(Qt::WA_Hover);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(1, 0, 0, 0);
    column_->setSpacing(0);
    column_->setSizeConstraint(QLayout::SetMinimumSize);

    // The list area: the cards (or the empty notice) with the search pill below them.
    listArea_ = new QWidget(this);
    listColumn_ = new QVBoxLayout(listArea_);
    listColumn_->setContentsMargins(0, 8, 0, kListBottom);
    listColumn_->setSpacing(0);
    list_ = new HistoryList(state_, defaults_, listArea_);
    list_->setFrameOrigin(this);
    listColumn_->addWidget(list_);
    empty_ = new QLabel(Localization::localized(QStringLiteral("no_records_found")), listArea_);
    empty_->setTextFormat(Qt::PlainText);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setFixedHeight(kEmptyHeight);
    QFont callout = TextStyles::body();
    callout.setPointSizeF(callout.pointSizeF() * 12.0 / 13.0);
    empty_->setFont(callout);
    setOpacity(empty_, 0.3);
    listColumn_->addWidget(empty_);
    column_->addWidget(listArea_);

    pill_ = new Pill(listArea_);
    auto *pillRow = new QHBoxLayout(pill_);
    pillRow->setContentsMargins(6, 4, 6, 4);
    pillRow->setSpacing(2);
    pillIcon_ = new QLabel(pill_);
    pillIcon_->setFixedSize(14, 14);
    pillRow->addWidget(pillIcon_);
    pillHint_ = new KeyHint(pill_);
    pillHint_->setTextFormat(Qt::PlainText);
    pillHint_->setFont(TextStyles::footnote());
    pillRow->addWidget(pillHint_);
    pillText_ = new QLabel(pill_);
    pillText_->setTextFormat(Qt::PlainText);
    pillText_->setFont(TextStyles::body());
    ViewCompat::boldCompat(*pillText_);
    pillText_->setFixedWidth(QuickMenuSearchTextField::kMaxWidth);
    pillRow->addWidget(pillText_);
    pill_->hide();

    // The row of lists with the 8 points below it. The padding is the box's: the row's
    // own margins would be reset by its style sheet when it is first shown, and the panel
    // would change size again just after it appeared.
    scopeBox_ = new QWidget(this);
    auto *scopePadding = new QVBoxLayout(scopeBox_);
    scopePadding->setContentsMargins(0, 0, 0, 8);
    scopePadding->setSpacing(0);
    scope_ = new ScopeHListView(state_, scopeBox_);
    scopePadding->addWidget(scope_);

    // The footer: the page hints on the left, the controls on the right.
    footer_ = new QWidget(this);
    footerColumn_ = new QVBoxLayout(footer_);
    footerColumn_->setContentsMargins(0, 0, 0, 0);
    footerColumn_->setSpacing(0);
    auto *divider = new QFrame(footer_);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    footerDivider_ = divider;
    footerColumn_->addWidget(divider);
    auto *bar = new FooterBar(footer_);
    bar->setFixedHeight(kFooterHeight);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 0, 8, 0);
    barRow->setSpacing(4);
    next_ = new ActionLabel(QStringLiteral("⇥"), QStringLiteral("chevron.down"), bar);
    previous_ = new ActionLabel(QStringLiteral("⇧⇥"), QStringLiteral("chevron.up"), bar);
    barRow->addWidget(next_);
    barRow->addWidget(previous_);
    barRow->addStretch(1);
    rightRow_ = new QHBoxLayout;
    rightRow_->setSpacing(2);
    searchButton_ = footerButton(QStringLiteral("magnifyingglass"), bar);
    plainButton_ = footerButton(QStringLiteral("t.square"), bar);
    rightRow_->addWidget(searchButton_);
    rightRow_->addWidget(plainButton_);
    barRow->addLayout(rightRow_);
    footerColumn_->addWidget(bar);
    column_->addWidget(scopeBox_);
    column_->addWidget(footer_);
    // The parts keep their heights at the top while the panel is taller than they are
    // (a shrink waiting), so that the shrink only takes off empty background.
    column_->addStretch(1);

    new Clickable(next_, [this] { state_.advance(); });
    new Clickable(previous_, [this] {
        if (!state_.hovered())
            state_.setUserIndex(1);
        state_.goToPreviousPage();
    });
    connect(searchButton_, &QToolButton::clicked, this, [this] {
        if (state_.showSearch())
            state_.setShowSearch(false);
        else
            state_.openSearch(true);
    });
    connect(plainButton_, &QToolButton::clicked, this, [this] {
        defaults_.set(QStringLiteral("plainMode"), !defaults_.boolValue(QStringLiteral("plainMode")));
        scheduleRender();
    });

    // Each footer control: a tip while the help is on, and one after resting on it.
    struct TipSpec {
        QWidget *target;
        const char *helpKey;
        Edge helpEdge;
        const char *hoverKey;
        Edge hoverEdge;
    };
    for (const TipSpec &t : {TipSpec{next_, "tip_tab_to_next", Edge::bottom, "tip_tab_to_next", Edge::bottom},
                             TipSpec{previous_, "tip_tab_to_prev", Edge::top, "tip_tab_to_prev", Edge::bottom},
                             TipSpec{searchButton_, "tip_search", Edge::top, "tip_search", Edge::bottom},
                             TipSpec{plainButton_, "plain_mode", Edge::bottom, "paste_as_plain", Edge::top}}) {
        helpTips_ << new Tip(t.target, QString::fromLatin1(t.helpKey), t.helpEdge, true, scheduler_);
        new UnPresentTip(t.target, QString::fromLatin1(t.hoverKey), t.hoverEdge, scheduler_);
    }

    connect(&state_, &QuickMenuViewState::changed, this, &QuickMenu::scheduleRender);
    // New items are shown at once: a paint in between would draw the old cards over the
    // new state (no card highlighted).
    connect(&state_, &QuickMenuViewState::itemsChanged, this, &QuickMenu::render);
    connect(&state_, &QuickMenuViewState::searchFocusRequested, this, &QuickMenu::scheduleRender);
    connect(&defaults_, &UserDefaults::changed, this, [this](const QString &key) {
        if (key.startsWith(QLatin1String("quickMenu")) || key == QLatin1String("plainMode")
            || key == QLatin1String("quickmenu_spacing") || key == QLatin1String("outputPreview"))
            scheduleRender();
    });
    render();
}

QuickMenu::~QuickMenu()
{
    if (shrink_)
        scheduler_.cancel(*shrink_);
}

void QuickMenu::addFooterControl(QWidget *control, std::function<bool()> holdsFooter)
{
    control->setParent(searchButton_->parentWidget());
    control->setFocusPolicy(Qt::NoFocus);
    rightRow_->addWidget(control);
    if (holdsFooter)
        footerHolds_ << std::move(holdsFooter);
}

bool QuickMenu::footerShown() const
{
    return footer_->isVisibleTo(this);
}

void QuickMenu::scheduleRender()
{
    if (renderPending_)
        return;
    renderPending_ = true;
    QPointer<QuickMenu> self(this);
    QMetaObject::invokeMethod(this, [self] {
        if (self && std::exchange(self->renderPending_, false))
            self->render();
    }, Qt::QueuedConnection);
}

void QuickMenu::render()
{
    renderPending_ = false;
    const QuickMenuViewState &s = state_;
    // The list or the empty notice.
    list_->sync();
    const bool empty = s.visibleSlice().isEmpty();
    list_->setVisible(!empty);
    empty_->setVisible(empty);

    // The search pill.
    const bool pill = s.showSearch() || !s.searchFieldText().isEmpty();
    const QColor accent = ViewEnvironment::accentColor(this);
    pillIcon_->setPixmap(SymbolIcons::tinted(QStringLiteral("magnifyingglass"), {14, 14},
                                             alpha(accent, ViewEnvironment::isDark(this) ? 1.0 : 0.8), devicePixelRatioF()));
    pillHint_->setText(Localization::localized(s.showSearch() ? QStringLiteral("Tab") : QStringLiteral("⌘F")));
    setOpacity(pillHint_, s.searchFieldText().isEmpty() ? 0.0 : 1.0);
    if (s.showSearch()) {
        if (!field_) {
            field_ = new QuickMenuSearchTextField(pill_);
            static_cast<QHBoxLayout *>(pill_->layout())->insertWidget(2, field_);
            QuickMenuViewState *state = &state_;
            field_->onTextChanged = [state](const QString &t) { state->setSearchFieldText(t); };
            field_->onEmptyBackspace = [state] {
                if (state->showSearch())
                    state->setShowSearch(false);
            };
        }
        field_->syncText(s.searchFieldText());
        // The hint stands beside the query only while the whole query shows: a longer one
        // scrolls in the field, its start hidden as if under the hint. The hint's room then
        // goes to the field, so that the pill keeps its width while the user types.
        const int hintRoom = pillHint_->sizeHint().width() + pill_->layout()->spacing();
        const bool hintFits = field_->showsWholeText(QuickMenuSearchTextField::kMaxWidth);
        pillHint_->setVisible(hintFits);
        field_->setFixedWidth(QuickMenuSearchTextField::kMaxWidth + (hintFits ? 0 : hintRoom));
        field_->show();
        field_->requestFocus(s.searchFocusRequest());
        pillText_->hide();
    } else {
        pillHint_->show();
        if (field_) {
            // A field shown again is a new one, which takes the focus as it appears.
            field_->dismantle();
            field_->hide();
            field_->deleteLater();
            field_ = nullptr;
        }
        pillText_->setVisible(!s.searchFieldText().isEmpty());
        QPalette p = pillText_->palette();
        p.setColor(QPalette::WindowText, accent);
        pillText_->setPalette(p);
        pillText_->setText(QFontMetrics(pillText_->font()).elidedText(s.searchFieldText(), Qt::ElideRight, pillText_->width()));
    }
    pill_->setVisible(pill);
    // The pill stands below the cards, in room kept for it, never over a card's text.
    int listBottom = kListBottom;
    if (pill) {
        pill_->adjustSize();
        listBottom = std::max(listBottom, pill_->sizeHint().height() + kPillBottom);
    }
    listColumn_->setContentsMargins(0, 8, 0, listBottom);

    // What would move: the chips' hover fades and the download indicators' fade-in.
    const bool animated = !Defaults::quickMenuDisableAllAnimations.value(defaults_);
    scope_->setAnimated(animated);
    list_->setAnimated(animated);

    // The row of lists: below the cards, or inside the footer.
    const bool listsBelow = Defaults::quickMenuAlwaysShowLists.value(defaults_);
    if (listsBelow && footerColumn_->indexOf(scopeBox_) >= 0) {
        footerColumn_->removeWidget(scopeBox_);
        column_->insertWidget(1, scopeBox_);
    } else if (!listsBelow && column_->indexOf(scopeBox_) >= 0) {
        column_->removeWidget(scopeBox_);
        footerColumn_->insertWidget(0, scopeBox_);
    }
    scopeBox_->show();

    // The footer.
    const bool footer = Defaults::quickMenuAlwaysShowFooter.value(defaults_) || s.hovered() || s.showHelpSheet()
        || s.isOptionsPresent() || std::any_of(footerHolds_.begin(), footerHolds_.end(), [](const auto &held) { return held(); });
    footer_->setVisible(footer);
    setOpacity(next_, s.pageEnd() < s.totalCount() - 1 ? 1.0 : 0.0);
    previous_->setVisible(s.page() > 0 || s.showHelpSheet());
    const bool plain = defaults_.boolValue(QStringLiteral("plainMode"));
    plainButton_->setIcon(SymbolIcons::tintedIcon(QStringLiteral("t.square"), [w = QPointer<QWidget>(this), plain] {
        return plain ? ViewEnvironment::accentColor(w) : ViewEnvironment::foregroundStyle(w);
    }));
    for (Tip *tip : helpTips_)
        tip->setPresent(s.showHelpSheet());
    updateHelp();
    if (pill)
        pill_->raise();
    measure();
    scheduleArrange();
}

void QuickMenu::placePill()
{
    const QSize size = pill_->sizeHint();
    const QRect area = listArea_->rect();
    pill_->setGeometry(area.right() + 1 - size.width() - 4 - 8, area.bottom() + 1 - size.height() - kPillBottom, size.width(),
                       size.height());
}

void QuickMenu::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (pill_->isVisible())
        placePill();
    scheduleArrange();
}

void QuickMenu::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The legend and the tips follow the panel when it moves.
    if (window() != this && window() != watchedWindow_) {
        if (watchedWindow_)
            watchedWindow_->removeEventFilter(this);
        watchedWindow_ = window();
        watchedWindow_->installEventFilter(this);
    }
}

bool QuickMenu::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == watchedWindow_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        scheduleArrange();
    return QWidget::eventFilter(watched, event);
}

QList<Tip *> QuickMenu::shownHelpTips() const
{
    QList<Tip *> tips;
    for (Tip *tip : footer_->findChildren<Tip *>())
        if (tip->popover() && tip->target() && tip->target()->isVisible())
            tips << tip;
    std::stable_sort(tips.begin(), tips.end(), [](const Tip *a, const Tip *b) {
        return a->target()->mapToGlobal(QPoint(0, 0)).x() < b->target()->mapToGlobal(QPoint(0, 0)).x();
    });
    return tips;
}

void QuickMenu::scheduleArrange()
{
    if (!state_.showHelpSheet() || arrangePending_)
        return;
    arrangePending_ = true;
    // After this turn of the loop: the panel has taken its new size and place by then,
    // and every footer control has shown its tip.
    QPointer<QuickMenu> self(this);
    QMetaObject::invokeMethod(this, [self] {
        if (self && std::exchange(self->arrangePending_, false))
            self->arrangeHelp();
    }, Qt::QueuedConnection);
}

void QuickMenu::arrangeHelp()
{
    if (!state_.showHelpSheet() || !isVisible())
        return;
    // The legend first, beside the panel; the tips around the footer, none over the
    // legend or over another tip, so that every one reads whole.
    QList<QRect> taken;
    if (help_ && help_->isVisible()) {
        help_->showRelativeTo(this, Edge::trailing);
        taken << help_->geometry();
    }
    Tip::arrange(shownHelpTips(), taken);
    emit helpArranged();
}

void QuickMenu::updateHelp()
{
    if (!state_.showHelpSheet() || !helpFactory) {
        if (help_)
            help_->hide();
        return;
    }
    if (!help_) {
        help_ = new Popover(Popover::Behavior::hint, this);
        help_->setContent(helpFactory({QStringLiteral("tip_right_click"), QStringLiteral("Space"), QStringLiteral("↑↓")},
                                      {QStringLiteral("tip_context_menu"), QStringLiteral("preview"), QStringLiteral("switch_item")}));
    }
    help_->showRelativeTo(this, Edge::trailing);
}

int QuickMenu::contentHeight() const
{
    return layout()->sizeHint().height();
}

void QuickMenu::measure()
{
    // The parts' new sizes count now, not at the next layout pass.
    for (QWidget *part : {static_cast<QWidget *>(list_), listArea_, static_cast<QWidget *>(scope_), scopeBox_, footer_})
        part->updateGeometry();
    layout()->activate();
    if (pill_->isVisibleTo(this))
        placePill();
    const int h = std::max(1, contentHeight());
    // A search's answer takes its height at once: its cards and the panel's new size
    // show together.
    const bool answer = std::exchange(answersLaidOut_, state_.searchAnswers()) != state_.searchAnswers();
    // Only a new height decides again: a render that leaves it as it was does not put
    // off a shrink that waits.
    if (h == measuredHeight_ && !(answer && shrink_))
        return;
    measuredHeight_ = h;
    if (shrink_) {
        scheduler_.cancel(*shrink_);
        shrink_.reset();
    }
    if (reportedHeight_ > h && !answer) {
        // A shrink waits: the next report within 0.3 s replaces it.
        QPointer<QuickMenu> self(this);
        shrink_ = scheduler_.schedule(kShrinkDelay, [self, h] {
            if (!self)
                return;
            self->shrink_.reset();
            self->reportedHeight_ = h;
            self->state_.setZStackHeight(h);
            emit self->heightChanged(h);
        });
        return;
    }
    if (reportedHeight_ > h) {
        // The new parts are painted at the top of the panel before it shrinks to them, so
        // that no moment shows the old parts cut off at the new size.
        repaint();
    }
    if (h != reportedHeight_) {
        reportedHeight_ = h;
        state_.setZStackHeight(h);
        emit heightChanged(h);
    }
}

void QuickMenu::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    state_.setHovered(true);
}

void QuickMenu::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    state_.setHovered(false);
    state_.setHoveredIndex(-1);
    state_.stopHoverPreviewTimer();
}

void QuickMenu::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(1, 0, 0, 0), kCornerRadius, kCornerRadius);
    p.fillPath(path, NamedColors::background(ViewEnvironment::isDark(this)));
}

} // namespace qv
