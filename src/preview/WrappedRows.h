#pragma once

#include <QStringView>

#include <atomic>
#include <vector>

namespace qv {

// The rows of a long text in a fixed-pitch view: the text breaks at every character of
// the newline set (TextFacts::isRowBreak) and each line wraps after `columns` columns
// (a tab reaches the next multiple of kTabColumns, wide East Asian characters and
// emoji take two, combining marks none; a surrogate pair is never split). Four bytes a
// row: a text of any length is indexed once, on a worker, and a view then reaches any
// row by its number without holding a widget or a string per row.
class WrappedRows {
public:
    static constexpr int kTabColumns = 4;
    // Positions are kept in 31 bits; a longer text is indexed up to here.
    static constexpr qsizetype kMaxTextLength = 0x7FFFFFFF;

    WrappedRows() = default;

    // Stops early (and gives what it has) once *cancelled turns true.
    static WrappedRows build(QStringView text, int columns, const std::atomic<bool> *cancelled = nullptr);

    qsizetype count() const { return qsizetype(starts_.size()); }
    int columns() const { return columns_; }
    qsizetype textLength() const { return textLength_; }
    qsizetype start(qsizetype row) const { return qsizetype(starts_[size_t(row)] & kPositionMask); }
    // Without the break character that ends the row, if any.
    qsizetype length(qsizetype row) const;
    // The row that shows the character at a position (the last row for the end).
    qsizetype rowAt(qsizetype position) const;

private:
    static constexpr quint32 kPositionMask = 0x7FFFFFFF;
    static constexpr quint32 kEndsAtBreak = 0x80000000;

    std::vector<quint32> starts_;
    qsizetype textLength_ = 0;
    int columns_ = 0;
};

} // namespace qv
