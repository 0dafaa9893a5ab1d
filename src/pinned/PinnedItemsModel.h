#pragma once

#include "pinned/PinnedRowData.h"

#include <QAbstractListModel>
#include <QCache>
#include <QHash>
#include <QSet>

#include <functional>

namespace qv {

class PinnedLoader;

// The rows the pinned window shows: one row per item identifier of a fetched list, and
// the display data of the rows near the view, read a page at a time on a worker when a
// row is first asked for and kept for the last kCacheRows rows. A row whose data has not
// arrived yet has none (the view draws a placeholder); the page's arrival announces
// dataChanged for its rows.
//
// A new list replaces the old one in three ways: reset (another filter or search),
// append (the next chunk of the same fetch), or update: the new list is compared with the
// old one and the difference is announced as rows removed and rows inserted at the top,
// or, when the new list holds every old row in its order, as a few runs of rows inserted
// where they belong (a search's whole answer filling in around the rows it found first),
// so that views keep their scroll position and selection (a reload after a new copy
// inserts exactly one row at the top). GUI thread.
class PinnedItemsModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kPageSize = 64;
    static constexpr int kCacheRows = 400;
    enum Role { RowIdRole = Qt::UserRole + 1, LoadedRole };

    explicit PinnedItemsModel(PinnedLoader &loader, QObject *parent = nullptr);
    ~PinnedItemsModel() override;

    PinnedRows rows() const { return rows_; }
    void resetRows(PinnedRows rows);
    // `rows` starts with the current rows.
    void appendRows(PinnedRows rows);
    void updateRows(PinnedRows rows);

    int rowCount(const QModelIndex &parent = {}) const override;
    // DisplayRole: the row's title (or its text summary) once loaded; RowIdRole: the
    // store row; LoadedRole: whether its data is in.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The row's data; none yet starts reading its page.
    const PinnedRowData *rowData(int index) const;
    // The row's data when it is in, without asking for it.
    const PinnedRowData *peek(int index) const;
    // Whether the row opens a group of its application (only while headers are shown):
    // the first row, or one whose application differs from the row before. Unknown
    // (false) until both rows' data is in.
    bool startsGroup(int index) const;
    void setShowsHeaders(bool shows);
    bool showsHeaders() const { return showsHeaders_; }

    // The data read so far goes stale: rows keep showing it and read it again. A page read
    // that was under way when its row changed counts as stale as well: asked for again, the
    // page is read again rather than waited for.
    void invalidate();
    void invalidateRow(qint64 row);
    // Pages asked for and not yet arrived.
    int pendingPages() const { return int(inFlight_.size()); }

    // Fills a row's plug-in title and detail (or clears mayHavePluginData) when its page
    // arrives; GUI thread.
    void setPluginResolver(std::function<void(PinnedRowData &)> resolver) { resolvePlugin_ = std::move(resolver); }

signals:
    // A page of row data arrived (rows first..last of the current list).
    void pageArrived(int first, int last);

private:
    struct Entry {
        PinnedRowData data;
        quint64 epoch = 0;
    };
    // A page read under way: its rows, and those of them changed since it began.
    struct Flight {
        quint64 ticket = 0;
        std::vector<qint64> rows;
        QSet<qint64> changed;
    };
    static constexpr size_t kMaxInsertRuns = 32;
    // The new list is the current one with runs of rows inserted among them, at most
    // kMaxInsertRuns: announced run by run. False (nothing done) otherwise.
    bool insertAround(const PinnedRows &next);
    void requestPage(int index) const;
    // Rows in `stale` are kept as shown but read again when next asked for.
    void pageDone(quint64 epoch, std::vector<PinnedRowData> rows, const QSet<qint64> &stale);
    int indexOfRow(qint64 row) const;

    PinnedLoader &loader_;
    PinnedRows rows_;
    mutable QCache<qint64, Entry> cache_;
    mutable QHash<QPair<qint64, quint64>, Flight> inFlight_; // by first row of a page, epoch
    mutable quint64 nextTicket_ = 1;
    quint64 epoch_ = 1;
    bool showsHeaders_ = false;
    std::function<void(PinnedRowData &)> resolvePlugin_;
    mutable std::unordered_map<qint64, int> indexByRow_;
    mutable bool indexDirty_ = true;
};

} // namespace qv
