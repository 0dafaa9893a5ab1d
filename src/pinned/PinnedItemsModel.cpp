#include "pinned/PinnedItemsModel.h"

#include "pinned/PinnedLoader.h"

#include <QPointer>

#include <algorithm>

namespace qv {

PinnedItemsModel::PinnedItemsModel(PinnedLoader &loader, QObject *parent)
    : QAbstractListModel(parent), loader_(loader), rows_(std::make_shared<PinnedRowList>()), cache_(kCacheRows)
{
}

PinnedItemsModel::~PinnedItemsModel() = default;

void PinnedItemsModel::resetRows(PinnedRows rows)
{
    beginResetModel();
    rows_ = rows ? std::move(rows) : std::make_shared<PinnedRowList>();
    indexDirty_ = true;
    endResetModel();
}

void PinnedItemsModel::appendRows(PinnedRows rows)
{
    if (!rows)
        return;
    const int before = rows_->size();
    if (rows->size() <= before) {
        resetRows(std::move(rows));
        return;
    }
    beginInsertRows({}, before, rows->size() - 1);
    rows_ = std::move(rows);
    indexDirty_ = true;
    endInsertRows();
}

bool PinnedItemsModel::insertAround(const PinnedRows &next)
{
    const std::vector<qint64> &o = rows_->rows;
    const std::vector<qint64> &n = next->rows;
    if (rows_->store != next->store || n.size() <= o.size())
        return false;
    // The runs of new rows, [first, end) in the new list, top down.
    std::vector<std::pair<size_t, size_t>> runs;
    size_t j = 0;
    for (qint64 row : o) {
        const size_t from = j;
        while (j < n.size() && n[j] != row)
            ++j;
        if (j == n.size())
            return false; // a row gone or moved: not of this kind
        if (j > from && runs.size() == kMaxInsertRuns)
            return false;
        if (j > from)
            runs.emplace_back(from, j);
        ++j;
    }
    if (j < n.size()) {
        if (runs.size() == kMaxInsertRuns)
            return false;
        runs.emplace_back(j, n.size());
    }
    // Each run goes in at its place; the rows above it are already those of the new list.
    auto work = std::make_shared<PinnedRowList>(*rows_);
    work->store = next->store;
    for (const auto &[first, end] : runs) {
        beginInsertRows({}, int(first), int(end) - 1);
        work->rows.insert(work->rows.begin() + qsizetype(first), n.begin() + qsizetype(first), n.begin() + qsizetype(end));
        rows_ = work;
        indexDirty_ = true;
        endInsertRows();
    }
    rows_ = next;
    indexDirty_ = true;
    return true;
}

void PinnedItemsModel::updateRows(PinnedRows next)
{
    if (!next)
        next = std::make_shared<PinnedRowList>();
    if (insertAround(next))
        return;
    const std::vector<qint64> &o = rows_->rows;
    const std::vector<qint64> &n = next->rows;
    // The new list is read as rows removed from the old one plus rows placed at the top
    // (new copies, and items copied again, which move up): matched from the end.
    std::vector<bool> kept(o.size(), false);
    qsizetype i = qsizetype(o.size()) - 1;
    qsizetype j = qsizetype(n.size()) - 1;
    size_t keptCount = 0;
    while (i >= 0 && j >= 0) {
        if (o[size_t(i)] == n[size_t(j)]) {
            kept[size_t(i)] = true;
            ++keptCount;
            --j;
        }
        --i;
    }
    const int inserted = int(j + 1);
    // Too different to be worth announcing piece by piece.
    if (rows_->store != next->store || (keptCount * 2 < n.size() && !o.empty())) {
        resetRows(std::move(next));
        return;
    }
    std::vector<qint64> work = o;
    auto current = std::make_shared<PinnedRowList>();
    current->store = next->store;
    // Removed runs, from the bottom up, so earlier indexes stay valid.
    qsizetype end = qsizetype(o.size()) - 1;
    while (end >= 0) {
        if (kept[size_t(end)]) {
            --end;
            continue;
        }
        qsizetype start = end;
        while (start > 0 && !kept[size_t(start - 1)])
            --start;
        beginRemoveRows({}, int(start), int(end));
        work.erase(work.begin() + start, work.begin() + end + 1);
        current->rows = work;
        rows_ = current;
        current = std::make_shared<PinnedRowList>(*current);
        indexDirty_ = true;
        endRemoveRows();
        end = start - 1;
    }
    if (inserted > 0) {
        beginInsertRows({}, 0, inserted - 1);
        rows_ = std::move(next);
        indexDirty_ = true;
        endInsertRows();
    } else {
        rows_ = std::move(next);
        indexDirty_ = true;
    }
}

int PinnedItemsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows_->size();
}

QVariant PinnedItemsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows_->size())
        return {};
    const qint64 row = rows_->rows[size_t(index.row())];
    switch (role) {
    case RowIdRole:
        return row;
    case LoadedRole:
        return cache_.contains(row);
    case Qt::DisplayRole:
        if (const PinnedRowData *d = rowData(index.row()))
            return !d->title.isEmpty() ? d->title : d->textMetadata;
        return {};
    default:
        return {};
    }
}

const PinnedRowData *PinnedItemsModel::rowData(int index) const
{
    if (index < 0 || index >= rows_->size())
        return nullptr;
    Entry *e = cache_.object(rows_->rows[size_t(index)]);
    if (!e || e->epoch != epoch_)
        requestPage(index);
    return e ? &e->data : nullptr;
}

const PinnedRowData *PinnedItemsModel::peek(int index) const
{
    if (index < 0 || index >= rows_->size())
        return nullptr;
    Entry *e = cache_.object(rows_->rows[size_t(index)]);
    return e ? &e->data : nullptr;
}

bool PinnedItemsModel::startsGroup(int index) const
{
    if (!showsHeaders_ || index < 0 || index >= rows_->size())
        return false;
    if (index == 0)
        return true;
    const PinnedRowData *d = peek(index);
    const PinnedRowData *before = peek(index - 1);
    if (!d || !before)
        return false;
    return d->application != before->application;
}

void PinnedItemsModel::setShowsHeaders(bool shows)
{
    if (showsHeaders_ == shows)
        return;
    showsHeaders_ = shows;
    if (!rows_->isEmpty())
        emit dataChanged(index(0), index(rows_->size() - 1));
}

void PinnedItemsModel::invalidate()
{
    ++epoch_;
    inFlight_.clear();
}

void PinnedItemsModel::invalidateRow(qint64 row)
{
    if (Entry *e = cache_.object(row))
        e->epoch = 0;
    // A read under way may have read the row before the change: what it brings is stale.
    for (Flight &f : inFlight_)
        if (std::find(f.rows.begin(), f.rows.end(), row) != f.rows.end())
            f.changed.insert(row);
    const int i = indexOfRow(row);
    if (i >= 0)
        emit dataChanged(index(i), index(i));
}

int PinnedItemsModel::indexOfRow(qint64 row) const
{
    if (indexDirty_) {
        indexByRow_.clear();
        indexByRow_.reserve(rows_->rows.size());
        for (size_t i = 0; i < rows_->rows.size(); ++i)
            indexByRow_.emplace(rows_->rows[i], int(i));
        indexDirty_ = false;
    }
    const auto it = indexByRow_.find(row);
    return it == indexByRow_.end() ? -1 : it->second;
}

void PinnedItemsModel::requestPage(int index) const
{
    const int first = std::max(0, (index / kPageSize) * kPageSize - 1); // the row before, for its group
    const int last = std::min(rows_->size(), (index / kPageSize + 1) * kPageSize);
    const QPair<qint64, quint64> key(rows_->rows[size_t(first)], epoch_);
    // The read under way brings the page as it is now unless one of its rows changed after
    // it began: then this one replaces it (and what the older one brings counts as stale).
    if (const auto it = inFlight_.constFind(key); it != inFlight_.cend() && it->changed.isEmpty())
        return;
    std::vector<qint64> rows(rows_->rows.begin() + first, rows_->rows.begin() + last);
    const quint64 ticket = nextTicket_++;
    inFlight_.insert(key, Flight{ticket, rows, {}});
    QPointer<const PinnedItemsModel> self(this);
    const quint64 epoch = epoch_;
    loader_.readPage(std::move(rows), [self, epoch, key, ticket](std::vector<PinnedRowData> data) {
        if (!self)
            return;
        auto *model = const_cast<PinnedItemsModel *>(self.data());
        const auto it = model->inFlight_.find(key);
        if (it == model->inFlight_.end() || it->ticket != ticket) {
            // Replaced by a newer read (or by invalidate()): shown until that one comes.
            QSet<qint64> all;
            for (const PinnedRowData &d : data)
                all.insert(d.row);
            model->pageDone(epoch, std::move(data), all);
            return;
        }
        const QSet<qint64> changed = std::move(it->changed);
        model->inFlight_.erase(it);
        model->pageDone(epoch, std::move(data), changed);
    });
}

void PinnedItemsModel::pageDone(quint64 epoch, std::vector<PinnedRowData> data, const QSet<qint64> &stale)
{
    int lo = rows_->size();
    int hi = -1;
    for (PinnedRowData &d : data) {
        if (d.mayHavePluginData && resolvePlugin_)
            resolvePlugin_(d);
        const qint64 row = d.row;
        cache_.insert(row, new Entry{std::move(d), stale.contains(row) ? 0 : epoch});
        const int i = indexOfRow(row);
        if (i >= 0) {
            lo = std::min(lo, i);
            hi = std::max(hi, i);
        }
    }
    if (hi < 0)
        return;
    // The row after the page may now open or close a group.
    hi = std::min(rows_->size() - 1, hi + 1);
    emit dataChanged(index(lo), index(hi));
    emit pageArrived(lo, hi);
}

} // namespace qv
