#pragma once

#include "preview/WrappedRows.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QTextLayout>

#include <atomic>
#include <functional>
#include <memory>

namespace qv {

// The whole of a long text as highlighted rows, for any length: the rows are indexed on
// a worker (WrappedRows) and only the rows in view are highlighted, each by itself, and
// painted; nothing is kept per row but its start. Fixed-pitch text wrapped to the view's
// width. A click selects a row, a drag or Shift+click a range of rows; Ctrl+C copies
// them and Ctrl+A selects every row.
//
//   auto *view = new CodeLinesView(parent);
//   view->setText(wholeText, LanguageGuess::languageFile(wholeText));
//   connect(view, &CodeLinesView::rowsReady, ...);   // rowCount() and contentHeight() known
class CodeLinesView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kMargin = 4;
    // The fixed-pitch font code is shown in, at the body text's size.
    static QFont codeFont();

    explicit CodeLinesView(QWidget *parent = nullptr);
    ~CodeLinesView() override;

    void setText(const QString &text, const QString &languageFile);
    // Shows nothing and stops any indexing under way.
    void clear();
    QString text() const { return text_; }
    QString languageFile() const { return language_; }
    // Applied to each row's text before it is highlighted and shown (the output formats);
    // copying takes the stored text.
    void setRowTransform(std::function<QString(const QString &)> transform);

    bool isReady() const { return ready_; }
    qsizetype rowCount() const { return ready_ ? rows_.count() : 0; }
    int columns() const;
    int rowHeight() const;
    // The height that shows every row (unbounded).
    qint64 contentHeight() const;
    QString rowText(qsizetype row) const;
    qsizetype firstVisibleRow() const;
    void scrollToRow(qsizetype row);

    void selectAll();
    QString selectedText() const;
    // Rows highlighted and kept for painting (bounded).
    int cachedRowCount() const { return int(highlighted_.size()); }

signals:
    void rowsReady();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void rebuildRows();
    void updateScrollBar();
    qsizetype rowAtY(int y) const;
    const QList<QTextLayout::FormatRange> &formatsFor(qsizetype row, const QString &shown);

    QString text_;
    QString language_;
    std::function<QString(const QString &)> transform_;
    WrappedRows rows_;
    bool ready_ = false;
    qsizetype keepPosition_ = 0; // text position to keep in view across a re-wrap
    quint64 generation_ = 0;
    std::shared_ptr<std::atomic<bool>> cancel_;
    QHash<qsizetype, QList<QTextLayout::FormatRange>> highlighted_;
    qsizetype anchor_ = -1;
    qsizetype cursor_ = -1;
};

} // namespace qv
