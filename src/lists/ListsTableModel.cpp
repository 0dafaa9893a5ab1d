/*
 * Presents the lists as a two-level tree: the presets at the top, followed by two section titles
 * whose children are the collection lists and the smart lists. An index carries its place in its
 * internal id, 0 for the top level and otherwise the number of the section it belongs to, so
 * parents and rows are found without node objects. setLists() copies what is shown out of the
 * GroupItems and resets the model; setCounts() later fills in counts cell by cell. Switching a
 * list to smart is passed on as a signal and not applied here.
 */
#include "lists/ListsTableModel.h"

#include "foundation/Localization.h"
#include "history/Lists.h"
#include "history/ListsColors.h"
#include "lists/ListActions.h"
#include "store/GroupItem.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

namespace qv {

namespace {

constexpr quintptr kTopLevel = 0;

bool isPreset(const QString &presetId)
{
    return presetId == QLatin1String(Lists::kPresetAll) || presetId == QLatin1String(Lists::kPresetFavorite);
}

} // namespace

ListsTableModel::ListsTableModel(QObject *parent) : QAbstractItemModel(parent) {}

void ListsTableModel::setLists(const QList<GroupItem *> &lists)
{
    beginResetModel();
    for (auto &r : rows_)
        r.clear();
    for (GroupItem *g : lists) {
        Row row;
        row.id = g->objectId();
        row.name = g->name();
        row.persistentId = g->persistentId();
        row.presetId = g->presetId();
        // A stored colour value that matches no known colour is shown as blue.
        row.color = fromRawValue<ListsColors>(g->iconBgColor()).value_or(ListsColors::blue);
        row.smart = g->isSmartList();
        row.rules = ListActions::ruleSummary(*g);
        // The preset test comes first, so a preset stays at the top level even if its smart flag
        // is set.
        const Section s = isPreset(row.presetId) ? Presets : (row.smart ? Smart : Collection);
        rows_[s] << std::move(row);
    }
    endResetModel();
}

void ListsTableModel::setCounts(const QHash<ObjectId, qint64> &counts)
{
    for (int s = 0; s < 3; ++s)
        for (int i = 0; i < rows_[s].size(); ++i) {
            const auto it = counts.constFind(rows_[s][i].id);
            // Counts arrive in several batches, so a row missing from this one keeps what it has.
            if (it == counts.constEnd())
                continue;
            rows_[s][i].count = *it;
            const QModelIndex cell = indexOf(rows_[s][i].id, CountColumn);
            emit dataChanged(cell, cell, {Qt::DisplayRole});
        }
}

// The pointer leads into rows_ and holds until the next setLists(). Section titles and invalid
// indexes give null.
const ListsTableModel::Row *ListsTableModel::row(const QModelIndex &index) const
{
    if (!index.isValid() || isSectionHeader(index))
        return nullptr;
    const auto section = index.internalId() == kTopLevel ? Presets : Section(index.internalId());
    const QList<Row> &rows = rows_[section];
    return index.row() < rows.size() ? &rows[index.row()] : nullptr;
}

QModelIndex ListsTableModel::sectionIndex(Section section) const
{
    if (section == Presets)
        return {};
    // The titles follow the presets directly: with 2 presets, section 1 is at row 2 and section 2
    // at row 3. The presets have no title, so their parent is the invalid root index.
    return createIndex(int(rows_[Presets].size()) + section - 1, 0, kTopLevel);
}

QModelIndex ListsTableModel::indexOf(const ObjectId &id, int column) const
{
    for (int s = 0; s < 3; ++s)
        for (int i = 0; i < rows_[s].size(); ++i)
            if (rows_[s][i].id == id)
                return createIndex(i, column, s == Presets ? kTopLevel : quintptr(s));
    return {};
}

bool ListsTableModel::isSectionHeader(const QModelIndex &index) const
{
    // The internal id has to be tested as well, since a child row may have the same row number as
    // a title.
    return index.internalId() == kTopLevel && index.row() >= rows_[Presets].size();
}

QPixmap ListsTableModel::swatch(ListsColors color, bool smart, qreal devicePixelRatio)
{
    // The size is 12 logical pixels, so a ratio of 2 allocates 24 by 24 while the drawing below
    // keeps its coordinates.
    QPixmap pm(QSize(12, 12) * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = listsColor(color);
    fill.setAlphaF(0.3);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // A radius of 6 is half the side and gives a circle for ordinary lists; 4 gives a rounded
    // square for smart ones.
    const qreal radius = smart ? 4 : 6;
    p.drawRoundedRect(QRectF(0, 0, 12, 12), radius, radius);
    return pm;
}

QModelIndex ListsTableModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= ColumnCount)
        return {};
    // The 2 stands for the section titles; rowCount() adds the same number and the two must agree.
    if (!parent.isValid())
        return row < rows_[Presets].size() + 2 ? createIndex(row, column, kTopLevel) : QModelIndex();
    if (!isSectionHeader(parent) || parent.column() != 0)
        return {};
    // Reverses sectionIndex(): with 2 presets, a parent at row 3 gives 3 - 2 + 1 = section 2.
    const auto section = quintptr(parent.row() - rows_[Presets].size() + 1);
    return row < rows_[section].size() ? createIndex(row, column, section) : QModelIndex();
}

QModelIndex ListsTableModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == kTopLevel)
        return {};
    return sectionIndex(Section(child.internalId()));
}

int ListsTableModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(rows_[Presets].size()) + 2;
    // By Qt's convention children hang from column 0, so the other cells of a title report none.
    if (parent.column() != 0 || !isSectionHeader(parent))
        return 0;
    return int(rows_[parent.row() - rows_[Presets].size() + 1].size());
}

int ListsTableModel::columnCount(const QModelIndex &) const { return ColumnCount; }

QVariant ListsTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (isSectionHeader(index)) {
        if (role == Qt::FontRole) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        if (role == Qt::DisplayRole && index.column() == NameColumn)
            return Localization::localized(index.row() == rows_[Presets].size() ? QStringLiteral("lists_section_collection")
                                                                                 : QStringLiteral("lists_section_smart"));
        return {};
    }
    const Row *r = row(index);
    if (!r)
        return {};
    const bool preset = isPreset(r->presetId);
    switch (index.column()) {
    case NameColumn:
        if (role == Qt::DisplayRole)
            return r->name;
        if (role == Qt::DecorationRole)
            return swatch(r->color, r->smart);
        break;
    case SmartColumn:
        // Presets and lists without an identifier get no check box; setData() and flags() apply
        // the same condition.
        if (role == Qt::CheckStateRole && !preset && !r->persistentId.isEmpty())
            return r->smart ? Qt::Checked : Qt::Unchecked;
        break;
    case CountColumn:
        if (role == Qt::DisplayRole)
            return r->count ? QString::number(*r->count) : QStringLiteral("…");
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        break;
    case RulesColumn:
        if (role == Qt::DisplayRole)
            return r->rules;
        break;
    default:
        break;
    }
    return {};
}

bool ListsTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const Row *r = row(index);
    if (!r || index.column() != SmartColumn || role != Qt::CheckStateRole || isPreset(r->presetId) || r->persistentId.isEmpty())
        return false;
    // The row is left as it is: the receiver stores the change and refills the model. The signal
    // carries a reference into the row, so a receiver that refills must do so after this call has
    // returned.
    emit smartListToggled(r->id, value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags ListsTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || isSectionHeader(index))
        return Qt::ItemIsEnabled;
    const Row *r = row(index);
    if (!r)
        return Qt::NoItemFlags;
    // The presets are shown, never chosen: they cannot be deleted or switched.
    if (isPreset(r->presetId))
        return Qt::ItemIsEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == SmartColumn && !r->persistentId.isEmpty())
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant ListsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // The section number indexes this array directly, so the keys must stay in the order of the
    // column constants.
    static const char *keys[ColumnCount] = {"lists_name", "is_smartlist", "count", "desc"};
    return Localization::localized(QString::fromLatin1(keys[section]));
}

} // namespace qv
