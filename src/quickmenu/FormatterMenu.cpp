/*
 * Holds the format menu's state and draws its panel and rows. State flows down: a setter emits
 * changed(), refresh() hands title, preview flag and highlight to the rows, and a row repaints
 * only when one of them differs. Pointer input flows up: a row's entered and clicked signals
 * become setHighlightIndex() and select() on the state, and select() calls onItemSelected. The
 * menu keeps a reference to its state, so the state must outlive it.
 */
#include "quickmenu/FormatterMenu.h"

#include "capture/OutputFormatterUtils.h"
#include "viewkit/HexColor.h"
#include "viewkit/TextStyles.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace qv {

// --- view state ---

FormatterMenuViewState &FormatterMenuViewState::shared()
{
    static FormatterMenuViewState state;
    return state;
}

FormatterMenuViewState::FormatterMenuViewState(QObject *parent)
    : QObject(parent)
    , formatList_(Formatters::allCases.begin(), Formatters::allCases.end())
{
}

void FormatterMenuViewState::setHighlightIndex(int index)
{
    // Stops changed() when nothing moves, as when Down is pressed on the last row. The index is
    // not range-checked here: moveDown() and moveUp() clamp it themselves, and an index outside
    // the rows highlights none.
    if (highlightIndex_ == index)
        return;
    highlightIndex_ = index;
    emit changed();
}

void FormatterMenuViewState::setPreviewMode(bool on)
{
    if (previewMode_ == on)
        return;
    previewMode_ = on;
    emit changed();
}

void FormatterMenuViewState::setHistoryItem(std::optional<ObjectId> item, const QString &title)
{
    historyItem_ = std::move(item);
    // Tests the member, since the parameter has just been moved from. Without an item the title is
    // dropped, so previews cannot show text left from an earlier item.
    title_ = historyItem_ ? title : QString();
    emit changed();
}

void FormatterMenuViewState::moveDown()
{
    // With nine formats the last index is 8: from 8 this computes min(9, 8) = 8, and the setter
    // returns without a signal.
    setHighlightIndex(std::min(highlightIndex_ + 1, int(formatList_.size()) - 1));
}

void FormatterMenuViewState::moveUp()
{
    setHighlightIndex(std::max(0, highlightIndex_ - 1));
}

void FormatterMenuViewState::select(int number)
{
    // Rows are numbered from 1, so 1 reads at(0) and 9 reads at(8). The range test must come
    // before at(), which requires a valid index.
    if (number > formatList_.size() || number < 1 || !onItemSelected)
        return;
    // Copied first: the callback closes the menu, which may replace it.
    const auto callback = onItemSelected;
    callback(formatList_.at(number - 1));
}

// --- the menu ---

FormatterMenu::FormatterMenu(ViewState &state, QWidget *parent)
    : VisualEffectView(Material::Popover, BlendingMode::BehindWindow, parent)
    , state_(state)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(0);
    for (int i = 0; i < state_.formatList().size(); ++i) {
        auto *row = new FormatterMenuItem(state_.formatList().at(i), i, this);
        row->setFixedWidth(kWidth);
        layout->addWidget(row);
        rows_ << row;
        connect(row, &FormatterMenuItem::entered, this, [this](int index) { state_.setHighlightIndex(index); });
        // The row reports its 0-based index while select() takes the 1-based number shown on it,
        // hence the + 1.
        connect(row, &FormatterMenuItem::clicked, this, [this](int index) { state_.select(index + 1); });
    }
    // Taken after the loop because the layout's hint has to count the rows: 200 for the rows plus
    // 8 on each side makes 216 wide.
    setFixedSize(sizeHint());
    connect(&state_, &FormatterMenuViewState::changed, this, &FormatterMenu::refresh);
    // The connection reports only later changes, and a shared state may already hold a title and a
    // highlight when the menu is built.
    refresh();
}

void FormatterMenu::refresh()
{
    for (int i = 0; i < rows_.size(); ++i)
        rows_[i]->setState(state_.title(), state_.previewMode(), i == state_.highlightIndex());
}

void FormatterMenu::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(path, fillColor());
}

// --- one row ---

FormatterMenuItem::FormatterMenuItem(Formatter formatter, int index, QWidget *parent)
    : QWidget(parent)
    , formatter_(formatter)
    , index_(index)
{
    setFont(TextStyles::body());
    setAttribute(Qt::WA_Hover);
}

void FormatterMenuItem::setState(const QString &title, bool preview, bool highlight)
{
    // refresh() calls this for each row on any change, so moving the highlight from one row to the
    // next repaints just those two.
    if (title_ == title && preview_ == preview && highlight_ == highlight)
        return;
    title_ = title;
    preview_ = preview;
    highlight_ = highlight;
    update();
}

QString FormatterMenuItem::label() const
{
    // Hovering previews this row alone, independent of the preview flag that covers the whole
    // menu.
    if (preview_ || hovered_)
        return OutputFormatterUtils::apply(Formatters::rawValue(formatter_), title_);
    return Formatters::title(formatter_);
}

QSize FormatterMenuItem::sizeHint() const
{
    return {FormatterMenu::kWidth, fontMetrics().height() + 2 * kVerticalPadding};
}

void FormatterMenuItem::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor labelColor = palette().color(QPalette::Text);
    QColor numberColor = palette().color(QPalette::PlaceholderText);
    if (highlight_) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
        painter.fillPath(path, HexColor::color(QStringLiteral("#6F83FF")));
        labelColor = Qt::white;
        numberColor = Qt::white;
    }
    const QRect inner = rect().adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding, -kVerticalPadding);
    const QString number = QString::number(index_ + 1);
    const int numberWidth = fontMetrics().horizontalAdvance(number);
    painter.setPen(numberColor);
    painter.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, number);
    // The preview is copied text: drawn as plain characters on one line, never as markup.
    QString text = label();
    text.replace(QLatin1Char('\n'), QChar(0x23CE));
    // The number is measured first and the label gets what is left. In a 200-wide row the inner
    // width is 184; a 7-wide number leaves 184 - 7 - 8 = 169 before the label is elided.
    const int room = std::max(0, inner.width() - numberWidth - kHorizontalPadding);
    painter.setPen(labelColor);
    painter.drawText(QRect(inner.left(), inner.top(), room, inner.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text, Qt::ElideRight, room));
}

void FormatterMenuItem::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    hovered_ = true;
    update();
    emit entered(index_);
}

void FormatterMenuItem::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // Only the hover preview ends here. The highlight stays on the last row entered, so the
    // keyboard continues from there.
    hovered_ = false;
    update();
}

void FormatterMenuItem::mouseReleaseEvent(QMouseEvent *event)
{
    // Qt sends the release to the widget that took the press, even when the pointer has left it.
    // The position test lets the user cancel by dragging off the row.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked(index_);
}

} // namespace qv
