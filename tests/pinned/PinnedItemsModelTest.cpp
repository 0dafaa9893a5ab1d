// The pinned window's row model: how a new list of rows replaces the one shown, as the
// views see it (a reset, or rows removed and inserted with the model always agreeing
// with what it announced).
#include "pinned/PinnedItemsModel.h"

#include "pinned/PinnedLoader.h"
#include "store/ManagerFixture.h"

#include <QUuid>

#include <gtest/gtest.h>

using namespace qv;

namespace {

PinnedRows rowList(const QUuid &store, std::vector<qint64> rows)
{
    auto list = std::make_shared<PinnedRowList>();
    list->store = store;
    list->rows = std::move(rows);
    return list;
}

std::vector<qint64> range(qint64 from, qint64 to, qint64 step = 1)
{
    std::vector<qint64> out;
    for (qint64 r = from; r <= to; r += step)
        out.push_back(r);
    return out;
}

} // namespace

TEST(PinnedItemsModelTest, AnUpdateAnnouncesInsertsAndRemovalsOrOneResetWhenTooDifferent)
{
    qvtest::ManagerFixture store;
    PinnedLoader loader(*store.manager);
    PinnedItemsModel model(loader);
    const QUuid id = QUuid::createUuid();

    struct Case {
        const char *what;
        std::vector<qint64> before, after;
        bool reset;
        int inserts, removals;
    };
    const Case cases[] = {
        {"a new copy at the top", {2, 3, 4}, {1, 2, 3, 4}, false, 1, 0},
        {"a row gone", {1, 2, 3}, {1, 3}, false, 0, 1},
        {"a row copied again moves up", {1, 2, 3}, {3, 1, 2}, false, 1, 1},
        {"a whole answer around the rows found first", {2, 4}, {1, 2, 3, 4, 5}, false, 3, 0},
        {"the same rows", {1, 2, 3}, {1, 2, 3}, false, 0, 0},
        {"other rows altogether", {1, 2}, {7, 8, 9}, true, 0, 0},
        {"more runs than are worth announcing", range(1, 65, 2), range(0, 66), true, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        model.resetRows(rowList(id, c.before));
        int resets = 0, inserts = 0, removals = 0;
        // What a view knows, built from the announcements alone: after each one it agrees
        // with the rows the model holds.
        std::vector<qint64> seen = c.before;
        QObject watching;
        QObject::connect(&model, &QAbstractItemModel::modelReset, &watching, [&] {
            ++resets;
            seen = model.rows()->rows;
        });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &watching, [&](const QModelIndex &, int first, int last) {
            ++inserts;
            const std::vector<qint64> &now = model.rows()->rows;
            seen.insert(seen.begin() + first, now.begin() + first, now.begin() + last + 1);
            EXPECT_EQ(seen, now);
        });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &watching, [&](const QModelIndex &, int first, int last) {
            ++removals;
            seen.erase(seen.begin() + first, seen.begin() + last + 1);
            EXPECT_EQ(seen, model.rows()->rows);
        });
        model.updateRows(rowList(id, c.after));
        EXPECT_EQ(model.rows()->rows, c.after);
        EXPECT_EQ(seen, c.after);
        EXPECT_EQ(model.rowCount(), int(c.after.size()));
        EXPECT_EQ(resets, c.reset ? 1 : 0);
        if (!c.reset) {
            EXPECT_EQ(inserts, c.inserts);
            EXPECT_EQ(removals, c.removals);
        }
    }
}
