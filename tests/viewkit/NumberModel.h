#pragma once

#include <QAbstractListModel>
#include <QSet>

namespace qvtest {

// Rows made from their number when asked, so the model holds nothing per row; it
// counts which rows a view asked for. The tag of a row (UserRole) is its number.
class NumberModel : public QAbstractListModel {
public:
    explicit NumberModel(int rows) : rows_(rows) {}
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : rows_; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::DisplayRole) {
            if (countAsked)
                asked.insert(index.row());
            return QStringLiteral("Row %1").arg(index.row());
        }
        if (role == Qt::UserRole)
            return index.row();
        return {};
    }

    bool countAsked = true;
    mutable QSet<int> asked;

private:
    int rows_;
};

} // namespace qvtest
