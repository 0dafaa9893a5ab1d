/*
 * Ties a line edit to the view model in both directions, for its text and for its focus, and
 * paints the rounded background behind it. Changes on either side travel to the other, and a
 * comparison with the current state on the way back stops the echo. Showing the row starts a timer
 * on the view model's scheduler that asks for the focus. The view model is held by reference and
 * used in the destructor, so it must outlive the row.
 */
#include "pinned/PinnedSearchRow.h"

#include "foundation/AULog.h"
#include "foundation/NamedColors.h"
#include "pinned/PinnedViewModel.h"
#include "viewkit/SymbolIcons.h"
#include "viewkit/TextStyles.h"
#include "viewkit/ViewEnvironment.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace qv {

PinnedSearchRow::PinnedSearchRow(PinnedViewModel &vm, QWidget *parent)
    : QWidget(parent), vm_(vm), field_(new QLineEdit(this)), glass_(new QLabel(this)), hint_(new QLabel(QStringLiteral("Tab"), this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 6, 2);
    row->addWidget(glass_);
    field_->setFrame(false);
    field_->setFont(TextStyles::body());
    field_->setPlaceholderText(QString());
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    field_->setText(vm_.searchText());
    row->addWidget(field_, 1);
    hint_->setFont(TextStyles::footnote());
    hint_->setContentsMargins(4, 2, 4, 2);
    row->addWidget(hint_);
    applyAccent();

    connect(field_, &QLineEdit::textChanged, &vm_, &PinnedViewModel::setSearchText);
    connect(&vm_, &PinnedViewModel::searchTextChanged, this, [this](const QString &text) {
        // Typed text comes back through this signal; setting it again would throw the cursor to
        // the end in the middle of typing.
        if (field_->text() != text)
            field_->setText(text);
    });
    // The field's focus and the view model's flag follow each other, each way once.
    field_->installEventFilter(this);
    connect(&vm_, &PinnedViewModel::searchFocusedChanged, this, &PinnedSearchRow::applyFocus);
}

PinnedSearchRow::~PinnedSearchRow()
{
    if (focusTimer_)
        vm_.scheduler().cancel(focusTimer_);
}

void PinnedSearchRow::applyFocus(bool focused)
{
    AULog::log(__FILE__, "body(content:)", LogLevel::info, "focuschanged", field_->hasFocus(), focused);
    // When the change began in the field itself, its focus already matches and the round trip ends
    // here.
    if (focused == field_->hasFocus())
        return;
    if (focused) {
        field_->setFocus(Qt::OtherFocusReason);
    } else {
        field_->clearFocus();
        // clearFocus leaves no widget focused, so the focus is handed to the window explicitly.
        if (window())
            window()->setFocus(Qt::OtherFocusReason);
    }
}

bool PinnedSearchRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        const bool focused = event->type() == QEvent::FocusIn;
        AULog::log(__FILE__, "body(content:)", LogLevel::info, "focusfieldchanged", vm_.searchFocused(), focused);
        vm_.setSearchFocused(focused);
    }
    // The events are only observed; they go on to the field, which still handles its own focus.
    return QWidget::eventFilter(watched, event);
}

void PinnedSearchRow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Showing the row again before the delay is over replaces the pending request, so there is at
    // most one.
    if (focusTimer_)
        vm_.scheduler().cancel(focusTimer_);
    QPointer<PinnedSearchRow> self(this);
    focusTimer_ = vm_.scheduler().schedule(kFocusDelay, [self] {
        if (!self)
            return;
        // The handle is spent once the timer fires; zero keeps showEvent and the destructor from
        // cancelling it.
        self->focusTimer_ = 0;
        // A row hidden again within the delay does not take the focus.
        if (self->isVisible())
            self->vm_.setSearchFocused(true);
    });
}

void PinnedSearchRow::applyAccent()
{
    const QColor accent = ViewEnvironment::accentColor(this);
    QColor glassColor = accent;
    glassColor.setAlphaF(0.7f);
    glass_->setPixmap(SymbolIcons::tinted(QStringLiteral("magnifyingglass"), QSize(12, 12), glassColor, devicePixelRatioF()));
    QPalette pal = hint_->palette();
    pal.setColor(QPalette::WindowText, accent);
    hint_->setPalette(pal);
}

bool PinnedSearchRow::event(QEvent *event)
{
    // The accent is baked into the pixmap and the palette, so both have to be made anew.
    if (event->type() == ViewEnvironment::changeEventType())
        applyAccent();
    return QWidget::event(event);
}

void PinnedSearchRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset puts the 1 pixel outline on pixel centres and inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, 6, 6);
    p.fillPath(path, NamedColors::searchBackground(ViewEnvironment::isDark(this)));
    QColor outline = ViewEnvironment::accentColor(this);
    outline.setAlphaF(0.3f);
    p.setPen(QPen(outline, 1));
    p.drawPath(path);
}

} // namespace qv
