/*
 * Decides at start whether the history needs upgrading, runs the pending steps in a fixed order on
 * a worker and shows a window if that takes long. startIfNeeded queues migrationInternal, whose
 * result returns through this object's event loop to finishRun, which sets the state and emits
 * finished. Image recognition and the title backfill go through the same worker and the same steps
 * object. State, timer and window are handled on the object's own thread, while cancelled_ is read
 * on the worker: once it is set, queued jobs are skipped and a running one stops early.
 */
#include "migrations/Migrations.h"

#include "capture/OCRPlugin.h"
#include "capture/OCRUtils.h"
#include "foundation/AULog.h"
#include "foundation/UserDefaults.h"
#include "foundation/UserDefaultsProperties.h"
#include "migrations/MigrateWindowController.h"
#include "migrations/MigrationFlags.h"
#include "migrations/MigrationSteps.h"
#include "platform/ThreadPriority.h"
#include "store/CoreDataManager.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSemaphore>
#include <QThread>

namespace qv {

namespace {

void logNode(const char *function, const QString &message)
{
    AULog::log("Migrations", function, LogLevel::node, message);
}

} // namespace

// The order matters: migrationInternal pairs name i with row i of its table, so a new name needs a
// row at the same position and a higher loop bound. The title mark is not among these names, so
// needsMigration does not look at it.
const QStringList &Migrations::dataMigrationNames()
{
    static const QStringList names{
        QStringLiteral("2023-11-07-ids-and-digests"), QStringLiteral("2023-12-04-pinyin"),
        QStringLiteral("2024-01-19-lists-titles-apps"), QStringLiteral("2024-02-23-data-to-files"),
        QStringLiteral("2024-02-23-fcp-plugin"),   QStringLiteral("2024-11-11-storage-size"),
        QStringLiteral("2025-02-05-metadata"),
    };
    return names;
}

void Migrations::markAllDone(UserDefaults &defaults)
{
    // Before any pass could see the store: a crash right after the first start must not
    // leave the next one taking the new store for an old one to upgrade.
    MigrationFlags(defaults).markDoneDurably(dataMigrationNames() + QStringList{QString::fromLatin1(MigrationFlags::kItemTitles)});
}

Migrations::Migrations(Services services, QObject *parent) : QObject(parent), s_(std::move(services))
{
    // Lets the argument of finished travel through queued connections.
    qRegisterMetaType<std::optional<bool>>();
    worker_.async([] { lowerCurrentThreadPriority(); });
}

Migrations::~Migrations()
{
    // A run in progress stops before its next page; what it did not finish stays pending.
    cancelled_ = true;
    cancelTimer();
}

UserDefaults &Migrations::defaults() const
{
    return s_.defaults ? *s_.defaults : UserDefaults::standard();
}

Scheduler &Migrations::scheduler() const
{
    return s_.scheduler ? *s_.scheduler : s_.store.scheduler();
}

bool Migrations::needsMigration() const
{
    const MigrationFlags flags(defaults());
    for (const QString &name : dataMigrationNames())
        if (!flags.isDone(name))
            return true;
    return false;
}

// queued_ rises before the job is handed over and falls after it has run or been skipped, so 0
// means that no job is waiting or running.
void Migrations::onWorker(std::function<void()> job)
{
    ++queued_;
    worker_.async([this, job = std::move(job)] {
        if (!cancelled_.load())
            job();
        --queued_;
    });
}

void Migrations::waitForIdle()
{
    // Events must be processed while waiting: addApplications holds the worker until its queued
    // call has run on this object's thread, so only sleeping here would leave both waiting.
    while (!isIdle()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    // A job posts its result before queued_ falls, so this last round delivers a finishRun that is
    // still in the event queue.
    QCoreApplication::processEvents();
}

// Built on first use, which in this code is inside a worker job, so the background context is not
// created on the GUI thread. Without a recogniser recognizeText stays empty and migrateOCRImages
// gives false.
MigrationSteps &Migrations::steps()
{
    if (!steps_) {
        MigrationSteps::Services ss{s_.store, defaults(), cancelled_, historyMigrationBatchSize, {}, {}, s_.pageDone};
        ss.addApplications = [this](const QStringList &ids) { return addApplications(ids); };
        if (s_.recognizer) {
            auto ocr = std::make_shared<OCRPlugin>(std::make_shared<OCRUtils>(s_.recognizer));
            ss.recognizeText = [ocr](const QByteArray &image) { return ocr->ocrContentData(image); };
        }
        steps_ = std::make_unique<MigrationSteps>(std::move(ss));
    }
    return *steps_;
}

// On the worker: hands the identifiers to the GUI thread and waits until they are in,
// giving up when the run is being ended (so a closing program never waits on itself).
bool Migrations::addApplications(const QStringList &ids)
{
    // Shared with the queued call, because the worker may give up and return before that call
    // runs; its release then still finds a live semaphore.
    auto done = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        this,
        [this, ids, done] {
            if (s_.addApplications) {
                s_.addApplications(ids);
            } else {
                UserDefaultsProperties props(defaults());
                QStringList all = props.allApplications();
                const qsizetype known = all.size();
                for (const QString &id : ids)
                    if (!all.contains(id))
                        all << id;
                if (all.size() != known) // a write reaches the disk: only for something new
                    props.setAllApplications(all);
            }
            done->release();
        },
        Qt::QueuedConnection);
    // Wakes every 50 ms to look at cancelled_. After a false the step stays pending, though the
    // queued call may still add the identifiers.
    while (!done->tryAcquire(1, 50))
        if (cancelled_.load())
            return false;
    return true;
}

void Migrations::startIfNeeded()
{
    // Everything in a store this start made was written by this version (the first copies
    // may be in already). A pass over it would find nothing to do, and on a busy disk it
    // could still outlast the window's delay.
    const PersistentContainer *container = s_.store.persistentContainer();
    // Marking makes needsMigration false, so the block after this one ends the start without
    // queuing a run.
    if (container && container->isNewStore() && needsMigration()) {
        markAllDone(defaults());
        logNode("startIfNeeded()", QStringLiteral("new store: data migrations recorded as done"));
    }
    if (!needsMigration()) {
        setMigrationState(MigationState::none);
        cancelTimer();
        // Emitted before this method returns, so a listener has to be connected before the call.
        emit finished(false);
        return;
    }
    work_ = Work::dataUpgrade;
    setMigrationState(MigationState::running);
    onWorker([this] {
        const RunResult result = migrationInternal();
        QMetaObject::invokeMethod(this, [this, result] { finishRun(result); }, Qt::QueuedConnection);
    });
}

// A cancelled run changes no state and emits nothing. Otherwise ran gives finished(true),
// nothingToRun gives finished(false) and deferred gives finished without a value. Only the last
// two close the window here.
void Migrations::finishRun(RunResult result)
{
    if (result == RunResult::cancelled)
        return;
    if (result == RunResult::ran) {
        setMigrationState(MigationState::done);
    } else {
        setMigrationState(MigationState::none);
        cancelTimer();
        closeWindow();
    }
    emit finished(result == RunResult::deferred ? std::nullopt : std::optional<bool>(result == RunResult::ran));
}

// Rows already marked are skipped, and a row that fails stays unmarked while the later ones still
// run. For example, if only the title backfill fails, rows 3 to 6 are still worked through and the
// result is deferred, although ran is true.
Migrations::RunResult Migrations::migrationInternal()
{
    const char *fn = "migrationInternal()";
    MigrationFlags flags(defaults());
    MigrationSteps &st = steps();
    bool listsOK = true;
    bool ran = false;
    struct Row {
        const char *before;
        const char *after;
        std::function<bool()> work;
    };
    // The third row has no function, because the loop runs its three parts itself; calling the
    // empty one would throw.
    const Row rows[] = {
        {"start migration 2023-11-07-ids-and-digests", "migration add persistent end", [&] { return st.migrateAddMd5PersistentId(); }},
        {"start migration 2023-12-04-pinyin", "migration add pinyin end", [&] { return st.migrateAddPinyin(); }},
        {"start migration 2024-01-19-lists-titles-apps", "migration add pinyin end", {}},
        {"start migrateDataToFiles", "end migrateDataToFiles", [&] { return st.migrateDataToFiles(); }},
        {"start migration 2024-02-23-fcp-plugin", "migration fcp-plugin end", [&] { return st.migrateFCPPlugin(); }},
        {"start migration 2024-11-11-storage-size", "migration storage-size end", [&] { return st.migrateStorageSize(); }},
        {"start migration 2025-02-05-metadata", "migration metadata end", [&] { return st.migrateMetadata(); }},
    };
    for (int i = 0; i < 7; ++i) {
        const QString &name = dataMigrationNames().at(i);
        if (cancelled_.load())
            return RunResult::cancelled;
        if (i == 3)
            logNode(fn, QStringLiteral("check migration 2024-02-18-ocr-images"));
        if (i < 6)
            logNode(fn, QStringLiteral("check migration ") + name);
        if (flags.isDone(name))
            continue;
        logNode(fn, QString::fromLatin1(rows[i].before));
        ran = true;
        bool completed = false;
        if (i == 2) {
            // Lists, titles, seen applications: the row is done only when all three are.
            const bool lists = st.migrateListsAddPersistentId();
            // Each part is skipped after a cancel, but a failure of the lists or titles does not
            // keep the next part from running.
            const bool titles = !cancelled_.load() && st.migrateUpdateTitle();
            const bool apps = !cancelled_.load() && st.migrateUpdateApplicationLists();
            if (!titles && !cancelled_.load()) {
                AULog::log("Migrations", fn, LogLevel::error,
                           QStringLiteral("migration 2024-01-19-lists-titles-apps deferred because title migration failed"));
                listsOK = false;
            }
            completed = lists && titles && apps;
        } else {
            completed = rows[i].work();
        }
        // Comes before the mark, so a row during which the cancel arrived stays pending and is run
        // again, even if it had finished.
        if (cancelled_.load())
            return RunResult::cancelled;
        if (completed) {
            // Marked row by row, so a run that stops later need not repeat this one.
            flags.markDone(name);
            logNode(fn, QString::fromLatin1(rows[i].after));
        }
    }
    if (!listsOK)
        return RunResult::deferred;
    return ran ? RunResult::ran : RunResult::nothingToRun;
}

void Migrations::runOCRReindex(const QRect &over)
{
    work_ = Work::textRecognition;
    recognisedImages_ = 0;
    // Shown at once instead of after kWindowDelay. The timer started by the running state then
    // finds the window visible and leaves it alone.
    if (!migrationWindow().isVisible())
        migrationWindow().showWindow(over);
    setMigrationState(MigationState::running);
    onWorker([this] {
        int recognised = 0;
        steps().migrateOCRImages(&recognised);
        // The count is carried by value, so recognisedImages_ is written on this object's thread,
        // and before the done state is announced, so listeners read the new number.
        QMetaObject::invokeMethod(this, [this, recognised] {
            recognisedImages_ = recognised;
            setMigrationState(MigationState::done);
        }, Qt::QueuedConnection);
    });
}

// Changes no state and emits no finished signal; the outcome shows only in the title step's report
// and mark.
void Migrations::startTitleMigration()
{
    onWorker([this] { steps().migrateUpdateTitle(); });
}

// Running starts the window timer and done stops it. None does neither, so the callers that set it
// cancel the timer themselves.
void Migrations::setMigrationState(MigationState state)
{
    state_ = state;
    if (state == MigationState::running)
        startTimer();
    else if (state == MigationState::done)
        cancelTimer();
    emit migrationStateChanged(state);
}

void Migrations::cancelTimer()
{
    logNode("cancelTimer()", QString());
    if (timer_)
        scheduler().cancel(*timer_);
    timer_.reset();
}

// Cancels first, so at most one timer is pending. A run that ends within kWindowDelay shows no
// window, because its final state cancels the timer before it fires.
void Migrations::startTimer()
{
    cancelTimer();
    logNode("startTimer()", QString());
    QPointer<Migrations> self(this);
    timer_ = scheduler().schedule(kWindowDelay, [self] {
        if (!self)
            return;
        // The timer has fired, so its handle is dropped; a later cancelTimer then has nothing
        // stale to cancel.
        self->timer_.reset();
        const bool visible = self->migrationWindow().isVisible();
        AULog::logMessage("Migrations", "startTimer()", LogLevel::verbose,
                          QStringLiteral("show migration window ") + (visible ? QStringLiteral("true") : QStringLiteral("false")));
        if (!visible)
            self->showWindow();
    });
}

// Creates the window on first request. closeWindow looks at window_ directly, so that it does not
// create one just to close it.
MigrateWindowController &Migrations::migrationWindow()
{
    if (!window_)
        window_ = std::make_unique<MigrateWindowController>(*this);
    return *window_;
}

void Migrations::showWindow()
{
    if (!migrationWindow().isVisible())
        migrationWindow().showWindow();
}

void Migrations::closeWindow()
{
    if (window_ && window_->isVisible())
        window_->close();
}

} // namespace qv
