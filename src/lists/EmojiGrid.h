#pragma once

#include <QAbstractScrollArea>
#include <QList>
#include <QStringList>

#include <optional>
#include <utility>

namespace qv {

// The scrolling body of the emoji picker: titled sections, each a grid of ten flexible
// columns of 30 x 30 emoji cells, 4 points between rows. Cell places are arithmetic on
// their index, and only the rows in view are painted, so a catalogue of thousands opens
// at once. A pressed cell is drawn on a gray rounded square at 90 % size; releasing
// over the same cell reports a click. A text wider than its cell is drawn smaller.
class EmojiGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int columns = 10;
    static constexpr int cellSize = 30;
    static constexpr int rowSpacing = 4;
    static constexpr int stackSpacing = 4;
    static constexpr int horizontalPadding = 16;
    static constexpr int emojiPixelSize = 24;

    struct Section {
        QString title;
        QStringList cells;
        int topPadding = 0;
        int bottomPadding = 0;
    };

    explicit EmojiGrid(QWidget *parent = nullptr);

    void setSections(QList<Section> sections);
    const QList<Section> &sections() const { return sections_; }
    void setCells(int section, QStringList cells);

    // In viewport coordinates at the current scroll position.
    QRect cellRect(int section, int index) const;
    std::optional<std::pair<int, int>> cellAt(const QPoint &viewportPoint) const;
    int contentHeight() const;
    // The scale a cell's text is drawn at: 1, or less for a text wider than its cell (a
    // joined sequence this font cannot show as one picture shows its parts side by
    // side), so that nothing is drawn over a neighbour.
    static qreal cellTextScale(const QFont &emojiFont, const QString &text);

signals:
    void cellClicked(int section, int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Geometry {
        int titleTop = 0;
        int titleHeight = 0;
        int gridTop = 0;
        int rows = 0;
    };
    void relayout();
    int titleHeight() const;
    double columnWidth() const;
    QRect contentCellRect(int section, int index) const;

    QList<Section> sections_;
    QList<Geometry> geometry_;
    int contentHeight_ = 0;
    std::optional<std::pair<int, int>> pressed_;
};

} // namespace qv
