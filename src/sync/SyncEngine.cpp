/*
 * Runs the export and import passes that keep a store and a sync folder in step. attach() checks
 * both sides, then asks for a first pass; wake() and local saves go through schedulePass(), which
 * keeps at most one pass waiting on the worker. runPass() opens the store connection if needed,
 * settles whether the device id is still this store's own, and then runs the two stages over one
 * shared context. The connection, tables and waiting pass belong to the worker; other threads
 * reach them by posting tasks, which check alive_ and mostly generation_ before they act.
 */
#include "sync/SyncEngine.h"

#include "foundation/Trace.h"
#include "platform/AppIdentity.h"
#include "platform/AppPaths.h"
#include "store/ContentFileDataStorage.h"
#include "store/PersistentContainer.h"
#include "store/SaveNotification.h"
#include "store/SqliteDatabase.h"
#include "store/SyncDiagnostics.h"
#include "sync/SyncExporter.h"
#include "sync/SyncFolder.h"
#include "sync/SyncFolderMirror.h"
#include "sync/RefusedCopies.h"
#include "sync/SyncTables.h"

#include <QDateTime>
#include <QUuid>

#include <limits>

namespace qv {

namespace {

using namespace std::chrono_literals;

constexpr auto kLocalSaveQuiet = 500ms;
constexpr auto kLocalSaveMaxWait = 3000ms;
// After a pass that spent its read budget, the next one goes on after this pause.
constexpr auto kMoreToFetchPause = 2000ms;

} // namespace

SyncEngine::SyncEngine(PersistentContainer &container, Options options, QObject *parent)
    : QObject(parent), container_(container), options_(std::move(options))
{
    // passFinished is emitted on the worker, and a queued connection to another thread can carry
    // PassResult only once its type is registered.
    qRegisterMetaType<PassResult>();
    // Another kind of content storage leaves localDirectory_ empty, and attach() then refuses with
    // "no content folder".
    if (auto storage = std::dynamic_pointer_cast<ContentFileDataStorage>(container_.contentDataStorage()))
        localDirectory_ = storage->files().directory();
    // What the import refused is shared with the mirror, which reads the same copies.
    carry_.refused = options_.mirror ? options_.mirror->refusedCopies() : std::make_shared<RefusedCopies>();
    carry_.readBudget = options_.readBytesPerPass;
}

SyncEngine::~SyncEngine()
{
    // detach() comes first so that a running pass is told to stop. Worker tasks hold only a weak
    // reference to alive_, so those that start after the reset return before they use the object.
    detach();
    alive_.reset();
    disconnect(saveConnection_);
}

// Every check comes before the first change to the attached state, so a failed call leaves the
// engine detached and can be repeated. A call while attached returns true and does nothing.
bool SyncEngine::attach(QString *error)
{
    if (attached_)
        return true;
    if (options_.folder.isEmpty()) {
        if (error)
            *error = QStringLiteral("no sync folder chosen");
        return false;
    }
    if (localDirectory_.isEmpty() || !AppPaths::ensurePrivateDir(localDirectory_)) {
        if (error)
            *error = QStringLiteral("no content folder");
        return false;
    }
    // The device id lives in the store, so a copy of the folder never makes two devices one.
    {
        // This connection serves only to read the id and closes at the end of the block; the
        // worker opens its own in openConnection().
        StoreError storeError;
        std::unique_ptr<SqliteDatabase> db = container_.openConnection(&storeError);
        if (!db) {
            if (error)
                *error = storeError.toString();
            return false;
        }
        SyncTables tables(*db);
        QString why;
        if (!tables.install(&why)) {
            if (error)
                *error = why;
            return false;
        }
        std::lock_guard lock(idMutex_);
        deviceId_ = tables.deviceId();
    }
    QString why;
    const auto folder = SyncFolder::open(options_.folder, deviceId_, true, &why);
    if (!folder) {
        if (error)
            *error = QStringLiteral("sync folder %1 cannot be used: %2").arg(options_.folder, why);
        return false;
    }
    // Also the test that the folder takes writes: a folder that can only be read fails here and
    // not in the middle of a pass.
    if (!writeDeviceFile(*folder, &why)) {
        if (error)
            *error = QStringLiteral("sync folder %1 cannot be written: %2").arg(options_.folder, why);
        return false;
    }
    // cancelled_ is still true after an earlier detach() and would end the first pass at once. The
    // new generation makes passes asked for under an earlier attachment void.
    cancelled_ = false;
    attached_ = true;
    ++generation_;
    firstPass_ = true;
    // The mirror is optional here: if one of the directories cannot be opened it is not attached,
    // and the engine still starts.
    if (options_.mirror) {
        if (auto base = SafeDir::openPath(options_.folder, nullptr))
            if (auto b = base->child(QLatin1String(SyncFolder::kBaseName), false, nullptr))
                if (auto v = b->child(QLatin1String(SyncFolder::kVersionName), false, nullptr))
                    options_.mirror->attach(*v);
    }
    // Local saves ask for an export; the import's own saves do not.
    disconnect(saveConnection_);
    std::weak_ptr<bool> alive = alive_;
    // The direct connection runs this on the thread that saved; it only posts to the worker.
    // Without the author check, each import that saves would ask for an export of its own changes.
    saveConnection_ = connect(&container_, &PersistentContainer::didSave, this, [this, alive](const SaveNotification &note) {
        if (!alive.expired() && note.author != QLatin1String(kSyncTransactionAuthor))
            noteLocalSave();
    }, Qt::DirectConnection);
    if (options_.events) {
        options_.events(QStringLiteral("setup"), false, std::nullopt);
        options_.events(QStringLiteral("setup"), true, std::nullopt);
    }
    printTrace(QStringLiteral("[SyncFolder] attached device=%1").arg(deviceId_));
    wake(QStringLiteral("attach"));
    return true;
}

// The exchange lets one of several concurrent calls through. A running pass sees cancelled_ at its
// next stop check, and the raised generation voids passes that are queued or waiting.
void SyncEngine::detach()
{
    if (!attached_.exchange(false))
        return;
    cancelled_ = true;
    ++generation_;
    disconnect(saveConnection_);
    if (options_.mirror)
        options_.mirror->detach();
    // The worker lets go of its connection and any pass that waits.
    if (options_.worker) {
        std::weak_ptr<bool> alive = alive_;
        // Posted because db_ and tables_ may be in use by a pass on the worker. tables_ refers to
        // the database, so it goes first.
        options_.worker->post([this, alive] {
            if (alive.expired())
                return;
            if (pending_)
                options_.worker->cancel(*pending_);
            pending_.reset();
            firstLocalSave_.reset();
            tables_.reset();
            db_.reset();
        });
    }
    printTrace(QStringLiteral("[SyncFolder] detached"));
}

void SyncEngine::wake(const QString &reason)
{
    SyncDiagnostics::log(QStringLiteral("sync-folder-wake"), {{QStringLiteral("reason"), reason}});
    schedulePass(0ms, false);
}

void SyncEngine::noteLocalSave() { schedulePass(kLocalSaveQuiet, true); }

// Callable from threads other than the worker, since the waiting pass and its times are touched
// only inside the posted task. The generation is read now, at the call, so that a request made
// before a detach() does not come to life after the next attach().
void SyncEngine::schedulePass(std::chrono::milliseconds delay, bool exportOnly)
{
    if (!attached_ || !options_.worker)
        return;
    std::weak_ptr<bool> alive = alive_;
    const quint64 generation = generation_;
    options_.worker->post([this, alive, delay, exportOnly, generation] {
        if (alive.expired() || generation != generation_ || !attached_)
            return;
        Scheduler &worker = *options_.worker;
        const auto now = worker.now();
        auto wait = delay;
        if (exportOnly) {
            if (!firstLocalSave_)
                firstLocalSave_ = now;
            // Each save restarts the quiet time, but only up to the limit counted from the first
            // one. If the first save was at 0 ms, a save at 2800 ms has 200 ms left and waits 200,
            // not 500; once the limit has passed, the remainder is negative and the wait becomes
            // 0.
            const auto left = *firstLocalSave_ + kLocalSaveMaxWait - now;
            wait = std::max(0ms, std::min(delay, std::chrono::duration_cast<std::chrono::milliseconds>(left)));
        }
        // One pass waits at a time: a whole pass covers an export-only one.
        const bool only = pending_ ? (pendingExportOnly_ && exportOnly) : exportOnly;
        // The waiting pass is replaced and the new delay counts, but its scope is kept: a save
        // that comes while a whole pass waits leaves it a whole pass, now due after the save's
        // delay.
        if (pending_)
            worker.cancel(*pending_);
        pendingExportOnly_ = only;
        pending_ = worker.schedule(wait, [this, alive, generation] {
            if (alive.expired() || generation != generation_)
                return;
            // Both are cleared so that the next request finds nothing to cancel and the 3 s limit
            // counts anew from the next save.
            pending_.reset();
            firstLocalSave_.reset();
            const PassResult r = runPass(pendingExportOnly_);
            emit passFinished(r);
        });
    });
}

bool SyncEngine::writeDeviceFile(const SyncFolder &folder, QString *error) const
{
    return folder.own().write(QStringLiteral("device.json"),
                              ChangeSetCodec::encodeDevice(folder.device(), options_.deviceName, QDateTime::currentMSecsSinceEpoch(),
                                                           SyncFolder::kSchemaVersion, QString::fromLatin1(kApplicationVersion)),
                              true, error);
}

// Gives this store a fresh id when another store writes under the present one. The changes to the
// store are one transaction, so the id, the cursor for the old id and the dropped export records
// change together or not at all. Only after the commit are the copy in memory, the folder and
// device.json brought into line.
bool SyncEngine::takeNewDeviceId(const SyncExporter::ForeignSets &foreign, const std::function<void(const QString &)> &trace,
                                 QString *error)
{
    const QString old = deviceId_;
    const QString fresh = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // The old folder becomes another device's: its sets after this store's own are read.
    bool ok = db_->begin();
    // From here on each step runs only if those before it succeeded; the first failure skips the
    // rest and leads to the rollback.
    ok = ok && tables_->setDeviceId(fresh);
    ok = ok && tables_->setMetadata(QLatin1String(SyncImporter::kCursorPrefix) + old.toUpper(), QString::number(foreign.readFrom));
    for (const char *key : {SyncExporter::kSeqKey, SyncExporter::kPendingKey, SyncExporter::kLastSetKey, SyncExporter::kRewriteKey})
        ok = ok && tables_->removeMetadata(QLatin1String(key));
    // The largest qint64 as the limit takes in every own set: the records speak of the old id's
    // folder and would be wrong for the new, empty one.
    ok = ok && tables_->removeOwnSetsUpTo(std::numeric_limits<qint64>::max());
    ok = ok && tables_->removeOwnSnapshot();
    ok = ok && SyncExporter::noteResend(*tables_, old, foreign.resend);
    if (!ok || !db_->commit()) {
        if (error)
            *error = db_->lastError().toString();
        db_->rollback();
        return false;
    }
    {
        // Set after the commit, so that a rollback leaves the old id both in the store and here.
        // The lock is for deviceId(), which other threads may call.
        std::lock_guard lock(idMutex_);
        deviceId_ = fresh;
    }
    // What was checked so far concerns the old id's folder and says nothing about the new one.
    checkedSet_ = {};
    trace(QStringLiteral("[SyncFolder] %1: another store writes as device %2 (a copied or restored data folder); this store is "
                         "now device %3")
              .arg(foreign.reason, old, fresh));
    SyncDiagnostics::log(QStringLiteral("sync-folder-new-device"), {{QStringLiteral("old"), old}, {QStringLiteral("new"), fresh}});
    // The new id is already committed, so a failure here ends the pass but does not bring the old
    // id back.
    if (const auto folder = SyncFolder::open(options_.folder, fresh, true, error); !folder || !writeDeviceFile(*folder, error))
        return false;
    emit deviceChanged(fresh);
    return true;
}

// The connection is kept from pass to pass and made again after a detach(). A set db_ means that
// tables_ and clock_ are set too; a failed install therefore drops both tables_ and db_, and the
// next pass tries again from the start.
bool SyncEngine::openConnection(QString *error)
{
    if (db_)
        return true;
    StoreError storeError;
    db_ = container_.openConnection(&storeError);
    if (!db_) {
        if (error)
            *error = storeError.toString();
        return false;
    }
    tables_ = std::make_unique<SyncTables>(*db_);
    clock_ = std::make_unique<HybridClock>();
    if (!tables_->install(error)) {
        tables_.reset();
        db_.reset();
        return false;
    }
    // A new connection gives the mirror the full list of content files with their sizes and
    // hashes, before the pass has imported anything.
    if (options_.mirror) {
        QHash<QString, SyncFolderMirror::Expected> expected;
        const auto files = tables_->allContentFiles();
        for (auto it = files.begin(); it != files.end(); ++it)
            expected.insert(it.key(), {it->size, it->sha256});
        options_.mirror->setAllExpected(std::move(expected));
    }
    return true;
}

SyncEngine::PassResult SyncEngine::runPass(bool exportOnlyAsked)
{
    PassResult result;
    // Joins the two reasons to stop. The context below hands the same function to the exporter and
    // importer, so they can ask it too.
    const WorkerShutdown::StopRequested stop = [this] { return cancelled_.load() || (options_.stop && options_.stop()); };
    if (!attached_ || stop())
        return result;
    QString error;
    if (!openConnection(&error)) {
        result.error = error;
        // No stage has run yet, but a started and ended pair is still sent so that the listener
        // learns of the error.
        if (options_.events) {
            options_.events(QStringLiteral("export"), false, std::nullopt);
            options_.events(QStringLiteral("export"), true, error);
        }
        return result;
    }
    auto folder = SyncFolder::open(options_.folder, deviceId_, true, &error);
    const auto local = SafeDir::openPath(localDirectory_, &error);
    if (!folder || !local) {
        result.error = QStringLiteral("sync folder unavailable: %1").arg(error);
        printTrace(QStringLiteral("[SyncFolder] ") + *result.error);
        if (options_.events) {
            options_.events(QStringLiteral("import"), false, std::nullopt);
            options_.events(QStringLiteral("import"), true, result.error);
        }
        return result;
    }
    const std::function<void(const QString &)> trace = options_.trace ? options_.trace : std::function<void(const QString &)>(printTrace);
    // Sets in the own folder that this store did not write: a new id, once, before
    // anything is written there. Own sets gone, and no one else there: what they said is
    // noted to be written again by this pass's export.
    bool moved = false;
    // Three outcomes: no finding, and the pass goes on; own sets gone with no other writer, which
    // are noted while the id stays; or another writer, and the store moves to a new id. This comes
    // before the export so that nothing is added to a folder that two stores share.
    if (const auto foreign = SyncExporter::foreignSets(*tables_, *folder, checkedSet_); foreign && !foreign->anotherWriter) {
        if (!SyncExporter::noteLostSets(*tables_, deviceId_, *foreign)) {
            result.error = QStringLiteral("lost change sets not noted: %1").arg(db_->lastError().toString());
            trace(QStringLiteral("[SyncFolder] ") + *result.error);
            return result;
        }
        trace(QStringLiteral("[SyncFolder] ") + foreign->reason);
    } else if (foreign) {
        moved = true;
        // The folder is opened again after the move, because the one in hand still stands for the
        // old id.
        if (!takeNewDeviceId(*foreign, trace, &error) || !(folder = SyncFolder::open(options_.folder, deviceId_, true, &error))) {
            result.error = QStringLiteral("no new device id: %1").arg(error);
            trace(QStringLiteral("[SyncFolder] ") + *result.error);
            return result;
        }
    }
    if (options_.afterOwnFolderLook)
        options_.afterOwnFolderLook();
    // ... and the pass that moved reads the old folder's new sets at once.
    bool exportOnly = exportOnlyAsked && !moved;
    Scheduler *worker = options_.worker;
    SyncPassContext ctx{*db_, *tables_, *folder, *local, deviceId_, *clock_,
                        [worker] { return worker ? worker->wallClock().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch(); },
                        stop, trace};

    bool movedInExport = false;
    auto exportStage = [&] {
        if (stop())
            return;
        const auto begun = worker ? worker->now() : std::chrono::milliseconds(0);
        const std::chrono::milliseconds budget = options_.exportTimePerPass;
        // With the default budget, an export begun at 5000 ms has had enough from 6000 ms on.
        // Without a worker there is no clock to ask, and the export has no time limit.
        auto enough = [worker, begun, budget] { return worker && worker->now() - begun >= budget; };
        SyncExporter::Result r = SyncExporter(ctx, &container_, enough).run();
        // The check on moved allows one change of id in a pass. A second clash is left in r and
        // reported as the export's error.
        if (r.nameTaken && !moved) {
            // Another store writing as this device got to the set's name between the check
            // above and the write (both started at once): this one moves now, with what it
            // had not written yet, and reads what the other wrote after its own record.
            moved = true;
            movedInExport = true;
            exportOnly = false;
            // Has to be read before takeNewDeviceId(), which removes this key. A missing record
            // counts as 0.
            const qint64 record = tables_->metadata(QLatin1String(SyncExporter::kSeqKey)).value_or(QStringLiteral("0")).toLongLong();
            SyncExporter::ForeignSets taken;
            taken.reason = r.error.value_or(QString());
            taken.readFrom = record;
            std::optional<SyncFolder> next;
            if (!takeNewDeviceId(taken, trace, &error) || !(next = SyncFolder::open(options_.folder, deviceId_, true, &error))) {
                r.error = QStringLiteral("no new device id: %1").arg(error);
                trace(QStringLiteral("[SyncFolder] ") + *r.error);
            } else {
                *folder = std::move(*next); // ctx refers to it
                ctx.device = deviceId_;
                // The second run replaces r, so the first run's counts are added back: 2 files
                // before the clash and 3 after it give 5. Both runs share one time budget, as
                // enough still counts from the same start.
                const int files = r.files, changes = r.changes;
                r = SyncExporter(ctx, &container_, enough).run();
                r.files += files;
                r.changes += changes;
            }
        }
        // The stage can run twice in a pass, so files are added up, while moreToExport holds what
        // the latest run said.
        result.exported += r.files;
        result.moreToExport = r.more;
        result.compacted = result.compacted || r.compacted;
        if (r.error)
            result.error = r.error;
        if (options_.events && (r.files > 0 || r.error)) {
            options_.events(QStringLiteral("export"), false, std::nullopt);
            options_.events(QStringLiteral("export"), true, r.error);
        }
    };
    auto importStage = [&] {
        if (stop())
            return;
        // The importer lives for one stage; carry_ brings what it has to remember, such as the
        // refused copies and the read budget, from one pass to the next.
        SyncImporter importer(ctx, container_, &carry_);
        const SyncImporter::Result r = importer.run();
        result.imported += r.files;
        result.refused += r.refused;
        result.fetched += r.fetched;
        result.awaited += r.awaited;
        result.bytesRead += r.bytesRead;
        result.pending = r.pending;
        result.pendingExpired += r.pendingExpired;
        result.pendingDropped += r.pendingDropped;
        result.importRan = true;
        result.deviceSets = r.deviceSets;
        // After an error no follow-up is asked for here, so a failing import does not repeat
        // itself every two seconds; the next wake or save leads to the next try.
        if (r.error)
            result.error = r.error;
        else if (r.moreToFetch && !stop())
            schedulePass(kMoreToFetchPause, false);
        // The expected files are sent again only if this import applied or fetched something; the
        // list replaces the mirror's earlier one as a whole.
        if (options_.mirror && (r.files > 0 || r.fetched > 0)) {
            QHash<QString, SyncFolderMirror::Expected> expected;
            const auto files = tables_->allContentFiles();
            for (auto it = files.begin(); it != files.end(); ++it)
                expected.insert(it.key(), {it->size, it->sha256});
            options_.mirror->setAllExpected(std::move(expected));
        }
        if (options_.events && (r.files > 0 || r.fetched > 0 || r.error)) {
            options_.events(QStringLiteral("import"), false, std::nullopt);
            options_.events(QStringLiteral("import"), true, r.error);
        }
    };
    if (firstPass_) {
        // Joining: take what the others wrote before writing our own.
        importStage();
        exportStage();
        // The import above ran under the old id and so did not treat that folder as another
        // device's; after a move in the export it can be read as one.
        if (movedInExport)
            importStage(); // the other store's sets in the folder this store left
        // The early returns above leave this true, so a first pass that could not open its folder
        // is followed by another that imports first.
        firstPass_ = false;
    } else {
        // exportOnly is looked at after the export on purpose: a change of id inside the stage
        // sets it to false, and the import then runs even if only an export was asked for.
        exportStage();
        // An export with more to write lets the others' sets in first, whatever the pass
        // was asked for.
        if (!exportOnly || result.moreToExport)
            importStage();
    }
    // A delete taken in of something this device wrote: its files are rewritten now, not
    // at its next export (one that has more to write folds when it is through).
    if (!exportOnly && !result.moreToExport && !stop() && tables_->metadata(QLatin1String(SyncExporter::kRewriteKey)))
        exportStage();
    // The rest goes through the scheduler and not a loop here, so a detach() in between can void
    // it. It asks for a whole pass, and as only one pass waits at a time it takes the place of the
    // paused one the import may have asked for.
    if (result.moreToExport && !stop())
        schedulePass(std::chrono::milliseconds(0), false);
    SyncDiagnostics::log(QStringLiteral("sync-folder-pass"), {{QStringLiteral("exported"), result.exported},
                                                              {QStringLiteral("imported"), result.imported},
                                                              {QStringLiteral("refused"), result.refused},
                                                              {QStringLiteral("fetched"), result.fetched},
                                                              {QStringLiteral("awaited"), result.awaited},
                                                              {QStringLiteral("bytesRead"), result.bytesRead},
                                                              {QStringLiteral("pending"), result.pending},
                                                              {QStringLiteral("pendingExpired"), result.pendingExpired},
                                                              {QStringLiteral("pendingDropped"), result.pendingDropped}});
    return result;
}

} // namespace qv
