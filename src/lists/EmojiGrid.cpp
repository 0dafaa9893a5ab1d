/*
 * Lays out, paints and hit-tests a scrolling grid of emoji without a widget for each cell.
 * relayout() turns the sections into one Geometry each, in content coordinates counted from the
 * top of the scrolled content; painting and hit-testing work from that list and apply the scroll
 * offset themselves. geometry_ must therefore keep the length and order of sections_, which is why
 * the setters and resizeEvent end in relayout(). A left press stores its cell in pressed_, and a
 * release over the same cell emits cellClicked.
 */
#include "lists/EmojiGrid.h"

#include "viewkit/TextStyles.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace qv {

EmojiGrid::EmojiGrid(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
}

void EmojiGrid::setSections(QList<Section> sections)
{
    sections_ = std::move(sections);
    // A remembered press is a section and index pair, which could name a different cell once the
    // lists change.
    pressed_.reset();
    relayout();
}

void EmojiGrid::setCells(int section, QStringList cells)
{
    // An unknown section is ignored, so setSections has to come before the first setCells.
    if (section < 0 || section >= sections_.size())
        return;
    sections_[section].cells = std::move(cells);
    pressed_.reset();
    relayout();
}

int EmojiGrid::titleHeight() const { return QFontMetrics(TextStyles::body()).height(); }

double EmojiGrid::columnWidth() const
{
    // In a viewport 400 wide a column is (400 - 32) / 10 = 36.8. The floor of 10 keeps the width
    // positive in a very narrow viewport, since cellAt divides by it.
    return std::max(10.0, double(viewport()->width() - 2 * horizontalPadding) / columns);
}

void EmojiGrid::relayout()
{
    geometry_.clear();
    int y = 0;
    const int th = titleHeight();
    for (qsizetype s = 0; s < sections_.size(); ++s) {
        const Section &sec = sections_[s];
        Geometry g;
        if (s > 0)
            y += stackSpacing;
        y += sec.topPadding;
        g.titleTop = y;
        g.titleHeight = th;
        y += th + stackSpacing;
        g.gridTop = y;
        // Rounds up to whole rows: 12 cells give (12 + 9) / 10 = 2. These take 2 * 34 - 4 = 64 in
        // height, as no gap follows the last row; a section without cells takes none.
        g.rows = int((sec.cells.size() + columns - 1) / columns);
        y += g.rows > 0 ? g.rows * (cellSize + rowSpacing) - rowSpacing : 0;
        y += sec.bottomPadding;
        geometry_ << g;
    }
    contentHeight_ = y;
    // The range is how far the content overhangs the viewport, 0 when all of it fits. setRange
    // also pulls the scroll value back inside when the content has shrunk.
    verticalScrollBar()->setRange(0, std::max(0, contentHeight_ - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(cellSize + rowSpacing);
    viewport()->update();
}

int EmojiGrid::contentHeight() const { return contentHeight_; }

// Expects a valid section and index; cellRect checks them for outside callers, and the other
// callers take them from loops or test them first.
QRect EmojiGrid::contentCellRect(int section, int index) const
{
    const Geometry &g = geometry_[section];
    const int row = index / columns;
    const int col = index % columns;
    const double cw = columnWidth();
    // Centres the cell in its column: column 3 at a width of 36.8 starts at 16 + round(110.4 +
    // 3.4) = 130.
    const int x = horizontalPadding + int(std::lround(col * cw + (cw - cellSize) / 2.0));
    return QRect(x, g.gridTop + row * (cellSize + rowSpacing), cellSize, cellSize);
}

QRect EmojiGrid::cellRect(int section, int index) const
{
    if (section < 0 || section >= sections_.size() || index < 0 || index >= sections_[section].cells.size())
        return {};
    return contentCellRect(section, index).translated(0, -verticalScrollBar()->value());
}

std::optional<std::pair<int, int>> EmojiGrid::cellAt(const QPoint &viewportPoint) const
{
    const QPoint p = viewportPoint + QPoint(0, verticalScrollBar()->value());
    for (qsizetype s = 0; s < sections_.size(); ++s) {
        const Geometry &g = geometry_[s];
        // The tested height includes the gap under the last row. Gaps fall through to the
        // rectangle test below, which rejects them: 32 below gridTop is still row 0, but outside
        // its 30 high cell.
        if (g.rows == 0 || p.y() < g.gridTop || p.y() >= g.gridTop + g.rows * (cellSize + rowSpacing))
            continue;
        const int row = (p.y() - g.gridTop) / (cellSize + rowSpacing);
        const int col = int((p.x() - horizontalPadding) / columnWidth());
        if (col < 0 || col >= columns)
            return std::nullopt;
        const int index = row * columns + col;
        // The last row may be partly filled, so a column inside the grid can still have no cell.
        if (index < sections_[s].cells.size() && contentCellRect(int(s), index).contains(p))
            return std::make_pair(int(s), index);
        return std::nullopt;
    }
    return std::nullopt;
}

void EmojiGrid::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const int offset = verticalScrollBar()->value();
    const QRect visible = event->rect().translated(0, offset);
    QFont titleFont = TextStyles::body();
    QFont emojiFont = font();
    emojiFont.setPixelSize(emojiPixelSize);
    const QColor text = palette().color(QPalette::WindowText);
    QColor faded = text;
    faded.setAlphaF(0.5);
    for (qsizetype s = 0; s < sections_.size(); ++s) {
        const Geometry &g = geometry_[s];
        const QRect titleRect(horizontalPadding, g.titleTop - offset, viewport()->width() - 2 * horizontalPadding, g.titleHeight);
        if (titleRect.intersects(event->rect())) {
            p.setFont(titleFont);
            p.setPen(faded);
            p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, sections_[s].title);
        }
        if (g.rows == 0)
            continue;
        const int pitch = cellSize + rowSpacing;
        // With the visible top 100 below gridTop painting starts at row 100 / 34 = 2. For a
        // section wholly above the view firstRow ends up past lastRow, and nothing is painted.
        const int firstRow = std::max(0, (visible.top() - g.gridTop) / pitch);
        const int lastRow = std::min(g.rows - 1, (visible.bottom() - g.gridTop) / pitch);
        p.setFont(emojiFont);
        p.setPen(text);
        for (int row = firstRow; row <= lastRow; ++row) {
            for (int col = 0; col < columns; ++col) {
                const int index = row * columns + col;
                if (index >= sections_[s].cells.size())
                    break;
                QRect r = contentCellRect(int(s), index).translated(0, -offset);
                const bool pressed = pressed_ && pressed_->first == s && pressed_->second == index;
                const QString &cell = sections_[s].cells[index];
                const qreal fit = cellTextScale(emojiFont, cell);
                if (pressed) {
                    // Pressed: a gray rounded square, the emoji shrunk to 90 % about the centre.
                    QColor gray(Qt::gray);
                    gray.setAlphaF(0.3);
                    p.setPen(Qt::NoPen);
                    p.setBrush(gray);
                    p.drawRoundedRect(r, 6, 6);
                    // Text is drawn with the pen, so NoPen from the square must not stay set.
                    p.setPen(text);
                }
                const qreal scale = fit * (pressed ? 0.9 : 1.0);
                p.save();
                // Moving the origin to the cell's centre and back makes the scaling shrink the
                // text towards that centre, not towards the viewport's corner.
                p.translate(QRectF(r).center());
                p.scale(scale, scale);
                p.translate(-QRectF(r).center());
                // Wide enough for the whole text, so that it is scaled, not cut.
                const qreal half = std::max<qreal>(r.width() + 8, QFontMetricsF(emojiFont).horizontalAdvance(cell) + 2) / 2.0;
                p.drawText(QRectF(QRectF(r).center().x() - half, r.top() - 4, 2 * half, r.height() + 8), Qt::AlignCenter, cell);
                p.restore();
            }
        }
    }
}

qreal EmojiGrid::cellTextScale(const QFont &emojiFont, const QString &text)
{
    const qreal width = QFontMetricsF(emojiFont).horizontalAdvance(text);
    // A text 60 wide is drawn at 30 / 60 = 0.5; one that fits is never enlarged.
    return width > cellSize ? cellSize / width : 1.0;
}

void EmojiGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

// The offset is applied when painting, so a scroll needs only a repaint and the distances are not
// used.
void EmojiGrid::scrollContentsBy(int, int) { viewport()->update(); }

void EmojiGrid::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    pressed_ = cellAt(event->position().toPoint());
    viewport()->update();
}

void EmojiGrid::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mouseReleaseEvent(event);
    // The press is cleared before the signal and the indices come from a local copy, so a handler
    // may call setCells or setSections. A press that hit no cell leaves nothing to compare and
    // reports no click.
    const auto was = std::exchange(pressed_, std::nullopt);
    viewport()->update();
    if (was && cellAt(event->position().toPoint()) == was)
        emit cellClicked(was->first, was->second);
}

} // namespace qv
