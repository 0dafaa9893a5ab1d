/*
 * Paints a text as rows whose positions come from an index built on a worker, with the vertical
 * scroll bar counting rows rather than pixels. A new text or a changed column count goes through
 * rebuildRows(), and until its result lands the view is not ready: it paints nothing, reports no
 * rows and ignores selection. Painting, hit testing and scrolling all work from the scroll bar's
 * value; the selection is a pair of row numbers, anchor and cursor, in either order.
 */
#include "preview/CodeLinesView.h"

#include "foundation/WhenFinished.h"
#include "preview/PreviewWorkers.h"
#include "preview/SourceHighlight.h"
#include "viewkit/TextStyles.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace qv {

namespace {

constexpr int kHighlightCacheLimit = 512;

} // namespace

QFont CodeLinesView::codeFont()
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(TextStyles::body().pointSizeF());
    return f;
}

CodeLinesView::CodeLinesView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFont(codeFont());
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
}

CodeLinesView::~CodeLinesView()
{
    // The worker holds its own share of the flag and the text, so it can be told to stop without
    // being waited for.
    if (cancel_)
        cancel_->store(true);
}

void CodeLinesView::setText(const QString &text, const QString &languageFile)
{
    text_ = text;
    language_ = languageFile;
    keepPosition_ = 0;
    anchor_ = cursor_ = -1;
    verticalScrollBar()->setValue(0);
    rebuildRows();
}

void CodeLinesView::clear()
{
    if (cancel_)
        cancel_->store(true);
    // A build that finishes despite the cancel flag now carries an old generation and is dropped.
    ++generation_;
    // Leaves the string null, which resizeEvent() takes as nothing to wrap.
    text_.clear();
    language_.clear();
    rows_ = WrappedRows();
    ready_ = false;
    highlighted_.clear();
    anchor_ = cursor_ = -1;
    viewport()->update();
}

void CodeLinesView::setRowTransform(std::function<QString(const QString &)> transform)
{
    transform_ = std::move(transform);
    // Rows index the stored text, so wrapping stays valid; only the cached formats, computed from
    // the transformed text, are stale.
    highlighted_.clear();
    viewport()->update();
}

int CodeLinesView::columns() const
{
    const QFontMetricsF fm(font());
    const qreal advance = std::max<qreal>(fm.horizontalAdvance(QLatin1Char('M')), 1);
    // Room for the scroll bar is kept whether it shows or not, so that its coming and
    // going never changes the wrapping.
    const int scrollBar = verticalScrollBar()->sizeHint().width();
    // With a 400 px width, no frame, a 16 px bar and 8 px characters: (400 - 16 - 8) / 8 = 47
    // columns.
    return std::max(8, int((width() - 2 * frameWidth() - scrollBar - 2 * kMargin) / advance));
}

int CodeLinesView::rowHeight() const
{
    return std::max(1, QFontMetrics(font()).lineSpacing());
}

qint64 CodeLinesView::contentHeight() const
{
    return qint64(rowCount()) * rowHeight() + 2 * kMargin;
}

void CodeLinesView::rebuildRows()
{
    // Stops the build under way, then gives the next one a fresh flag, since the old one stays set
    // for the old worker.
    if (cancel_)
        cancel_->store(true);
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    ready_ = false;
    highlighted_.clear();
    const quint64 generation = ++generation_;
    const int cols = columns();
    whenFinished(QtConcurrent::run(&PreviewWorkers::pool(),
                      [text = text_, cols, cancel = cancel_] { return WrappedRows::build(text, cols, cancel.get()); }),
        this, [this, generation](WrappedRows rows) {
            if (generation != generation_)
                return; // a newer text or width asked since
            rows_ = std::move(rows);
            ready_ = true;
            updateScrollBar();
            // Must follow updateScrollBar(), because scrollToRow() clamps to the bar's maximum.
            scrollToRow(rows_.rowAt(keepPosition_));
            viewport()->update();
            emit rowsReady();
        });
    viewport()->update();
}

void CodeLinesView::updateScrollBar()
{
    // The maximum is the first row of the last full page: 208 px of viewport and 16 px rows show
    // 200 / 16 = 12 rows, so 100 rows scroll to 88.
    const int visible = std::max(1, (viewport()->height() - 2 * kMargin) / rowHeight());
    const qsizetype maximum = std::max<qsizetype>(rowCount() - visible, 0);
    verticalScrollBar()->setRange(0, int(std::min<qsizetype>(maximum, std::numeric_limits<int>::max())));
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setSingleStep(1);
}

QString CodeLinesView::rowText(qsizetype row) const
{
    // While a build is pending, rows_ may still describe the previous text or width and must not
    // be used to slice text_.
    if (!ready_ || row < 0 || row >= rows_.count())
        return {};
    const QString stored = text_.mid(rows_.start(row), rows_.length(row));
    return transform_ ? transform_(stored) : stored;
}

qsizetype CodeLinesView::firstVisibleRow() const
{
    return verticalScrollBar()->value();
}

void CodeLinesView::scrollToRow(qsizetype row)
{
    verticalScrollBar()->setValue(int(std::clamp<qsizetype>(row, 0, verticalScrollBar()->maximum())));
}

// The cache is keyed by row number alone, so whatever changes a row's text, wrapping or language
// has to clear it. The reference is good only until the next call, which may insert or clear.
const QList<QTextLayout::FormatRange> &CodeLinesView::formatsFor(qsizetype row, const QString &shown)
{
    auto it = highlighted_.find(row);
    if (it == highlighted_.end()) {
        if (highlighted_.size() >= kHighlightCacheLimit)
            highlighted_.clear();
        it = highlighted_.insert(row, SourceHighlight::shared().highlightLine(language_, shown));
    }
    return *it;
}

void CodeLinesView::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    if (!ready_)
        return;
    const int h = rowHeight();
    const qsizetype first = firstVisibleRow();
    // The extra rows cover one cut off at the bottom: at 110 px and 16 px rows the division gives
    // 6, yet a seventh row starts at y = 100.
    const qsizetype last = std::min(rows_.count(), first + viewport()->height() / h + 2);
    const qsizetype selFrom = std::min(anchor_, cursor_);
    const qsizetype selTo = std::max(anchor_, cursor_);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    // Tabs must be drawn as wide as WrappedRows counts them, or rows would not fit the columns
    // they were wrapped to.
    option.setTabStopDistance(QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' ')) * WrappedRows::kTabColumns);
    QColor selection = palette().color(QPalette::Highlight);
    selection.setAlphaF(0.3f);
    for (qsizetype row = first; row < last; ++row) {
        const int y = kMargin + int(row - first) * h;
        // Filled before the empty-row check, so blank rows inside a selection are marked too.
        if (anchor_ >= 0 && row >= selFrom && row <= selTo)
            p.fillRect(QRect(0, y, viewport()->width(), h), selection);
        const QString shown = rowText(row);
        if (shown.isEmpty())
            continue;
        QTextLayout layout(shown, font());
        layout.setTextOption(option);
        layout.setFormats(formatsFor(row, shown));
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(std::numeric_limits<int>::max() / 4);
        line.setPosition(QPointF(0, 0));
        layout.endLayout();
        layout.draw(&p, QPointF(kMargin, y));
    }
}

void CodeLinesView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (!text_.isNull() && rows_.columns() != columns()) {
        // Row numbers change with the width, so the place is kept as a text offset. While a build
        // is pending the earlier offset stands, as rows_ cannot be trusted.
        if (ready_)
            keepPosition_ = rows_.start(firstVisibleRow());
        rebuildRows();
        return;
    }
    updateScrollBar();
}

qsizetype CodeLinesView::rowAtY(int y) const
{
    // With row 5 on top and 16 px rows, y = 40 gives 5 + 36 / 16 = 7. Clicks below the last row
    // select the last one.
    const qsizetype row = firstVisibleRow() + std::max(0, y - kMargin) / rowHeight();
    return std::clamp<qsizetype>(row, 0, std::max<qsizetype>(rowCount() - 1, 0));
}

void CodeLinesView::mousePressEvent(QMouseEvent *event)
{
    if (!ready_ || event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    const qsizetype row = rowAtY(int(event->position().y()));
    // Shift keeps the existing anchor and moves only the cursor end; without an anchor it starts a
    // new selection.
    if (!(event->modifiers() & Qt::ShiftModifier) || anchor_ < 0)
        anchor_ = row;
    cursor_ = row;
    viewport()->update();
}

void CodeLinesView::mouseMoveEvent(QMouseEvent *event)
{
    if (!ready_ || !(event->buttons() & Qt::LeftButton) || anchor_ < 0)
        return QAbstractScrollArea::mouseMoveEvent(event);
    const int y = int(event->position().y());
    // Dragging outside the viewport scrolls one row per move event; holding the mouse still does
    // not scroll.
    if (y < 0)
        scrollToRow(firstVisibleRow() - 1);
    else if (y > viewport()->height())
        scrollToRow(firstVisibleRow() + 1);
    cursor_ = rowAtY(std::clamp(y, 0, viewport()->height()));
    viewport()->update();
}

void CodeLinesView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        // With nothing selected the key is still consumed, but the clipboard keeps its content.
        if (anchor_ >= 0)
            QApplication::clipboard()->setText(selectedText());
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void CodeLinesView::scrollContentsBy(int, int)
{
    // Replaces the base class's handling of a scroll: paintEvent() reads the bar's value, so a
    // repaint is enough.
    viewport()->update();
}

void CodeLinesView::selectAll()
{
    if (!ready_)
        return;
    anchor_ = 0;
    cursor_ = rows_.count() - 1;
    viewport()->update();
}

QString CodeLinesView::selectedText() const
{
    if (!ready_ || anchor_ < 0)
        return {};
    const qsizetype from = std::min(anchor_, cursor_);
    const qsizetype to = std::max(anchor_, cursor_);
    const qsizetype start = rows_.start(from);
    // One slice of the stored text, so line breaks between the rows are kept and wrapping adds
    // none. Rows starting at 0 and 10, the second 5 long, give mid(0, 15).
    return text_.mid(start, rows_.start(to) + rows_.length(to) - start);
}

} // namespace qv
