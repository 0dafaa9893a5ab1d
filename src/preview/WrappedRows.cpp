/*
 * Splits a text into display rows in one pass and answers lookups from the stored row starts. Each
 * entry holds a start position in its low 31 bits and, in the top bit, whether a break character
 * ends the row. length() needs that bit to leave the break out, and rowAt() masks it off to
 * search.
 */
#include "preview/WrappedRows.h"

#include "preview/TextFacts.h"

#include <algorithm>

namespace qv {

namespace {

bool isWide(char32_t cp)
{
    return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF && cp != 0x303F) ||
           (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
           (cp >= 0xFF00 && cp <= 0xFF60) || (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1FAFF) ||
           (cp >= 0x20000 && cp <= 0x3FFFD);
}

int columnsOf(char32_t cp)
{
    const auto category = QChar::category(cp);
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing || cp == 0x200D)
        return 0;
    return isWide(cp) ? 2 : 1;
}

} // namespace

WrappedRows WrappedRows::build(QStringView text, int columns, const std::atomic<bool> *cancelled)
{
    WrappedRows rows;
    rows.columns_ = std::max(columns, 1);
    const QStringView t = text.left(kMaxTextLength);
    rows.textLength_ = t.size();
    rows.starts_.reserve(size_t(std::min<qsizetype>(t.size() / 32 + 1, 1 << 20)));
    qsizetype start = 0;
    int column = 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        // The flag is read about once per 65,536 code units, to keep the loop cheap.
        if ((i & 0xFFFF) == 0 && cancelled && cancelled->load(std::memory_order_relaxed))
            break;
        const QChar c = t[i];
        if (TextFacts::isRowBreak(c)) {
            rows.starts_.push_back(quint32(start) | kEndsAtBreak);
            start = i + 1;
            column = 0;
            continue;
        }
        const bool pair = c.isHighSurrogate() && i + 1 < t.size() && t[i + 1].isLowSurrogate();
        const char32_t cp = pair ? QChar::surrogateToUcs4(c, t[i + 1]) : c.unicode();
        // A tab at column 5 takes 4 - 1 = 3 columns and ends at 8.
        const int width = c == QLatin1Char('\t') ? kTabColumns - column % kTabColumns : columnsOf(cp);
        // A row takes at least one character even if that is too wide: with one column, a wide
        // character gets its own row instead of leaving an empty one before it.
        if (column + width > rows.columns_ && i > start) {
            rows.starts_.push_back(quint32(start));
            start = i;
            column = c == QLatin1Char('\t') ? kTabColumns : width;
        } else {
            column += width;
        }
        if (pair)
            ++i;
    }
    // The last row is added even when empty, so an empty text has one row and "a\n" has two.
    rows.starts_.push_back(quint32(start));
    return rows;
}

qsizetype WrappedRows::length(qsizetype row) const
{
    const qsizetype from = start(row);
    if (row + 1 >= count())
        return std::max<qsizetype>(textLength_ - from, 0);
    const bool breaks = starts_[size_t(row)] & kEndsAtBreak;
    // For "ab\ncd" the starts are 0 and 3, so row 0 has 3 - 0 - 1 = 2 characters.
    return start(row + 1) - from - (breaks ? 1 : 0);
}

qsizetype WrappedRows::rowAt(qsizetype position) const
{
    if (starts_.empty())
        return 0;
    // The last row whose start is at or before the position.
    auto it = std::upper_bound(starts_.begin(), starts_.end(), quint32(std::max<qsizetype>(position, 0)),
                               [](quint32 pos, quint32 entry) { return pos < (entry & kPositionMask); });
    // With starts 0 and 3, position 2 finds row 0 and position 3 row 1; a negative position counts
    // as 0.
    return std::max<qsizetype>(qsizetype(it - starts_.begin()) - 1, 0);
}

} // namespace qv
