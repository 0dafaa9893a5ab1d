// The pinned window's row model: how a new list of rows replaces the one shown, as the
// views see it (a reset, or rows removed and inserted with the model always agreeing
// with what it announced), and the rows' data read again after a change.
#include "pinned/PinnedItemsModel.h"

#include "history/HistoryItems.h"
#include "pinned/PinnedLoader.h"
#include "store/HistoryItem.h"
#include "store/ManagedObjectContext.h"
#include "store/ManagerFixture.h"
#include "store/ObjectRef.h"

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

// An alias saved while the row's page is being read (the read began before the save, its
// answer not yet in): the row ends up showing the saved alias, not what that read found.
TEST(PinnedItemsModelTest, ARowChangedWhileItsPageIsReadShowsTheChange)
{
    qvtest::ManagerFixture store;
    qv::ManagedObjectContext &ctx = *store.view();
    std::vector<qint64> rows;
    std::vector<qv::ObjectRef<qv::HistoryItem>> items;
    for (const char *text : {"alpha", "beta", "gamma"}) {
        items.emplace_back(qv::HistoryItems::insertNew(ctx, {{QStringLiteral("public.utf8-plain-text"), QByteArray(text)}}, QString()));
        rows.push_back(items.back()->objectId().rowId());
    }
    ASSERT_TRUE(store.manager->saveViewContext(QStringLiteral("test")));
    PinnedLoader loader(*store.manager);
    PinnedItemsModel model(loader);
    model.resetRows(rowList(loader.storeId(), rows));
    // A view: it asks for the data of every row it repaints.
    QObject view;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, &view, [&](const QModelIndex &from, const QModelIndex &to) {
        for (int i = from.row(); i <= to.row(); ++i)
            model.rowData(i);
    });
    const auto settle = [&] {
        return qvtest::waitUntil([&] {
            loader.waitForIdle();
            QCoreApplication::processEvents();
            return model.pendingPages() == 0;
        });
    };

    for (const char *alias : {"g", "greet"}) {
        SCOPED_TRACE(alias);
        const qv::PinnedRowData *before = model.peek(1);
        if (before)
            model.invalidateRow(rows[1]); // its data is stale for a reason of its own: read again
        else
            model.rowData(1);
        // The read has run on its worker; its answer waits in the event queue.
        loader.waitForIdle();
        ASSERT_EQ(model.pendingPages(), 1);
        items[1]->setAlias(QString::fromLatin1(alias));
        ASSERT_TRUE(store.manager->saveViewContext(QStringLiteral("test")));
        model.invalidateRow(rows[1]);
        ASSERT_TRUE(settle());
        // Asked again once everything has come in (a later repaint): it has what was saved.
        model.rowData(1);
        ASSERT_TRUE(settle());
        ASSERT_TRUE(model.peek(1));
        EXPECT_EQ(model.peek(1)->alias, QString::fromLatin1(alias));
    }
}
