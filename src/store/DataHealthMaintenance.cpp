#include "store/DataHealthMaintenance.h"

#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"
#include "store/PersistentContainer.h"
#include "store/CoreDataManager.h"
#include "store/SyncDiagnostics.h"
#include "store/SyncManager.h"

#include <QDateTime>
#include <QSet>
#include <QVariantMap>

#include <cstdio>

namespace qv {

namespace {

// A list's stored order: identifiers split at ",", empty pieces dropped, in stored order.
QStringList itemOrderIds(const GroupItem &list)
{
    return list.itemOrders().split(QLatin1Char(','), Qt::SkipEmptyParts);
}

QString countText(const std::optional<qint64> &n)
{
    return n ? QString::number(*n) : QStringLiteral("skipped");
}

void printLine(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

struct PassFailure {
    QString error;
};

} // namespace

QString DataHealthMaintenance::Report::line() const
{
    if (failed)
        return QStringLiteral("[DataHealth] failed reason=%1 error=%2").arg(reason, error);
    return QStringLiteral("[DataHealth] reason=%1 writes=%2 duplicateGroups=%3 presetRepair={%4} orphanContents=%5 "
                          "emptyHistoryItems=%6 emptyWithGroups=%7 emptyWithUserState=%8 recentEmpty=%9 elapsed=%10")
        .arg(reason)
        .arg(writes)
        .arg(presetRepair.duplicateGroups)
        .arg(presetRepair.description())
        .arg(countText(orphanContents), countText(emptyHistoryItems), countText(emptyWithGroups),
             countText(emptyWithUserState), countText(recentEmpty))
        .arg(elapsed);
}

bool DataHealthMaintenance::diagnosticsEnabled()
{
    return qEnvironmentVariable(kDiagnosticsVariable) == QLatin1String("1");
}

std::optional<DataHealthMaintenance::Report>
DataHealthMaintenance::startDataHealthMaintenance(CoreDataManager &manager, const QString &reason, int budget)
{
    // Never builds the store: a pass asked for before it exists is dropped.
    if (manager.loadState() != CoreDataManager::LoadState::Loaded)
        return std::nullopt;
    QElapsedTimer start;
    start.start();
    SyncDiagnostics::log(QStringLiteral("data-health-start"),
                                              {{QStringLiteral("reason"), reason}, {QStringLiteral("budget"), budget}});
    const bool diagnostics = diagnosticsEnabled();
    // The store's contexts keep their own unsaved changes per property when they merge,
    // which is the merge policy the pass wants.
    std::unique_ptr<ManagedObjectContext> ctx = manager.newBackgroundContext(
        QStringLiteral("data-health"), QLatin1String(CoreDataManager::kMaintenanceTransactionAuthor));
    if (!ctx)
        return std::nullopt;
    Report report;
    ctx->performAndWait(
        [&] { report = runDataHealthMaintenance(budget, *ctx, diagnostics, reason, start, manager.syncManager()); });
    return report;
}

DataHealthMaintenance::Report DataHealthMaintenance::runDataHealthMaintenance(int budget, ManagedObjectContext &ctx,
                                                                               bool diagnostics, const QString &reason,
                                                                               const QElapsedTimer &start,
                                                                               SyncManager &sync)
{
    Report report;
    report.reason = reason;
    auto elapsed = [&start] { return double(start.nsecsElapsed()) / 1e9; };
    auto check = [](const StoreError &error) {
        if (!error.isNull())
            throw PassFailure{error.toString()};
    };

    try {
        if (budget >= 1)
            report.presetRepair = PresetGroupRepair::repairPresetGroupsAndSave(ctx, &sync);
        const bool spentOnRepair = budget >= 1 && report.presetRepair.changeCount() >= 1;
        if (spentOnRepair) {
            report.writes = budget;
        } else {
            StoreError error;
            FetchRequest undated = GroupItem::fetchRequest();
            undated.predicate = Predicate::isNull(QStringLiteral("createdAt"));
            if (budget >= 1)
                undated.fetchLimit = budget;
            const QList<GroupItem *> lists = ctx.fetch<GroupItem>(undated, &error);
            check(error);
            for (GroupItem *list : lists) {
                if (report.writes >= budget)
                    break;
                list->setCreatedAt(QDateTime::currentDateTimeUtc());
                ++report.writes;
            }

            FetchRequest presets = GroupItem::fetchRequest();
            presets.predicate = Predicate::isNotNull(QStringLiteral("presetId"))
                && Predicate::notEquals(QStringLiteral("presetId"), QString())
                && Predicate::notEquals(QStringLiteral("softDeleted"), true);
            const QList<GroupItem *> presetLists = ctx.fetch<GroupItem>(presets, &error);
            check(error);
            for (GroupItem *list : presetLists) {
                if (report.writes >= budget)
                    break;
                QSet<QString> held;
                for (HistoryItem *item : list->items()) {
                    if (!item->persistentId().isNull())
                        held.insert(item->persistentId());
                }
                const QStringList order = itemOrderIds(*list);
                QStringList kept;
                for (const QString &id : order) {
                    if (held.contains(id))
                        kept << id;
                }
                if (kept.size() < order.size()) {
                    list->setItemOrders(kept.isEmpty() ? QStringLiteral("") : kept.join(QLatin1Char(',')));
                    ++report.writes;
                }
            }
        }

        if (diagnostics) {
            StoreError error;
            auto count = [&](EntityKind entity, const Predicate &predicate) {
                FetchRequest request(entity);
                request.predicate = predicate;
                const qint64 n = ctx.count(request, &error);
                check(error);
                return n;
            };
            const Predicate noContents = !Predicate::hasAny(QStringLiteral("contents"));
            const Predicate hasAlias = Predicate::isNotNull(QStringLiteral("alias"))
                && Predicate::notEquals(QStringLiteral("alias"), QString());
            const Predicate hasPin = Predicate::isNotNull(QStringLiteral("pin"))
                && Predicate::notEquals(QStringLiteral("pin"), QString());
            report.orphanContents = count(EntityKind::HistoryItemContent, !Predicate::hasAny(QStringLiteral("item")));
            report.emptyHistoryItems = count(EntityKind::HistoryItem, noContents);
            report.emptyWithGroups = count(EntityKind::HistoryItem, noContents && Predicate::hasAny(QStringLiteral("groups")));
            report.emptyWithUserState = count(EntityKind::HistoryItem, noContents && (hasAlias || hasPin));
            report.recentEmpty = count(EntityKind::HistoryItem,
                                       noContents
                                           && Predicate::compare(QStringLiteral("lastCopiedAt"), Predicate::Op::Ge,
                                                                 QDateTime::currentDateTimeUtc().addSecs(-86400)));
        }

        if (ctx.hasChanges()) {
            const SaveResult saved = ctx.save(QStringLiteral("data-health-maintenance-") + reason);
            if (saved.failed())
                throw PassFailure{saved.error.toString()};
            if (ctx.transactionAuthor() != QLatin1String(CoreDataManager::kMaintenanceTransactionAuthor))
                sync.noteLocalChange(QStringLiteral("data-health-maintenance-") + reason);
        }
    } catch (const PassFailure &failure) {
        report.failed = true;
        report.error = failure.error;
        report.elapsed = elapsed();
        ctx.rollback();
        printLine(report.line());
        SyncDiagnostics::log(QStringLiteral("data-health-error"),
                                                  {{QStringLiteral("reason"), reason},
                                                   {QStringLiteral("error"), failure.error},
                                                   {QStringLiteral("elapsed"), report.elapsed}});
        return report;
    }

    report.elapsed = elapsed();
    printLine(report.line());
    SyncDiagnostics::log(QStringLiteral("data-health-end"),
                                              {{QStringLiteral("reason"), reason},
                                               {QStringLiteral("writes"), report.writes},
                                               {QStringLiteral("duplicateGroups"), report.presetRepair.duplicateGroups},
                                               {QStringLiteral("elapsed"), report.elapsed}});
    return report;
}

} // namespace qv
