#pragma once

#include "foundation/SettingsEnums.h"
#include "store/ObjectId.h"

#include <QAbstractItemModel>
#include <QHash>

#include <optional>

namespace qv {

class GroupItem;

// The lists page's table: the preset lists "all" and "favorite" first, then a section
// "Collection List" and a section "Smart List" with the user's lists, in fetch order.
// Columns: name (with the colour swatch), the smart-list switch, the count and the rule
// summary. Rows hold values and object identifiers only, never stored objects.
class ListsTableModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { NameColumn, SmartColumn, CountColumn, RulesColumn, ColumnCount };
    enum Section { Presets = 0, Collection = 1, Smart = 2 };

    struct Row {
        ObjectId id;
        QString name;
        QString persistentId;
        QString presetId;
        ListsColors color = ListsColors::blue;
        bool smart = false;
        QString rules;
        std::optional<qint64> count;
    };

    explicit ListsTableModel(QObject *parent = nullptr);

    // Splits the visible lists, kept in their order: presets, collection lists, smart lists.
    void setLists(const QList<GroupItem *> &lists);
    // Counts by list; lists not named keep theirs.
    void setCounts(const QHash<ObjectId, qint64> &counts);

    const QList<Row> &rows(Section section) const { return rows_[section]; }
    const Row *row(const QModelIndex &index) const;
    QModelIndex indexOf(const ObjectId &id, int column = NameColumn) const;
    QModelIndex sectionIndex(Section section) const;

    // A swatch 12 x 12: corner radius 4 for a smart list, 6 (a circle) otherwise, the
    // list's colour at 30 %.
    static QPixmap swatch(ListsColors color, bool smart, qreal devicePixelRatio = 1.0);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    // The switch of a user list was flipped.
    void smartListToggled(const qv::ObjectId &list, bool on);

private:
    bool isSectionHeader(const QModelIndex &index) const;

    QList<Row> rows_[3];
};

} // namespace qv
