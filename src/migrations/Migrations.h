#pragma once

#include "foundation/Scheduler.h"
#include "store/SerialQueue.h"

#include <QByteArray>
#include <QObject>
#include <QRect>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qv {

class CoreDataManager;
class MigrateWindowController;
class MigrationSteps;
class TextRecognizer;
class UserDefaults;

// The dated one-time data migrations and the state the migration window shows.
//
// startIfNeeded() runs, once the store has loaded, every data migration whose name is not
// done yet in the user default "migrations", in their fixed order, on the worker
// "com.pelmoris.quorvella.migrations" (the GUI thread only sees the state change). Each
// name is marked done only after its step went through to the end. When the work still
// runs 2.0 s after it started, the migration window comes up (the Scheduler's clock),
// without taking the keys from the program the user types in. A store this start made
// has nothing in an older shape: its names are recorded as done without a pass over it.
// runOCRReindex() runs the text recognition over every stored image, window shown at
// once; it marks nothing and can run any number of times.
//
//   Migrations m({store});
//   m.startIfNeeded();
//   connect(&m, &Migrations::finished, ...);
class Migrations : public QObject {
    Q_OBJECT
public:
    // (Named as the design names it.)
    enum class MigationState { none, running, done };
    Q_ENUM(MigationState)
    // What the window reports: stored data brought up to date, or the text of the stored
    // images recognised again.
    enum class Work { dataUpgrade, textRecognition };

    static constexpr int historyMigrationBatchSize = 200;
    static constexpr std::chrono::milliseconds kWindowDelay{2000};
    static constexpr const char kWorkerLabel[] = "com.pelmoris.quorvella.migrations";

    struct Services {
        CoreDataManager &store;
        UserDefaults *defaults = nullptr; // none: the standard user defaults
        Scheduler *scheduler = nullptr;   // the window's timer; none: the store's
        // The running program's list of seen applications (GUI thread); none: the
        // identifiers are added to "allApplications" directly.
        std::function<void(const QStringList &bundleIds)> addApplications{};
        // The text recognition engine of the process; none: the re-index recognises nothing.
        std::shared_ptr<TextRecognizer> recognizer{};
        // After each saved page, on the worker (progress).
        std::function<void(const QString &step, int items)> pageDone{};
    };

    // The seven dated data migrations, in the order they run.
    static const QStringList &dataMigrationNames();
    // Records the seven and the title backfill as done, as a run that went through leaves
    // them: what a profile holds beside a store made by this version.
    static void markAllDone(UserDefaults &defaults);

    explicit Migrations(Services services, QObject *parent = nullptr);
    ~Migrations() override;

    // True while one of the seven names is not done.
    bool needsMigration() const;
    void startIfNeeded();
    // The window comes up centred over `over` (the window that asked) when given.
    void runOCRReindex(const QRect &over = {});
    // The title migration alone (the settings migrations start it when the data
    // migrations that would run it are already done).
    void startTitleMigration();

    MigationState migrationState() const { return state_; }
    Work work() const { return work_; }
    // The images that got a recognised text in the last text recognition.
    int recognisedImages() const { return recognisedImages_; }
    // Every assignment runs the state observer: running starts the window timer, done
    // cancels it.
    void setMigrationState(MigationState state);
    MigrateWindowController &migrationWindow();
    bool hasWindowTimer() const { return timer_.has_value(); }
    // No work queued or running on the worker.
    bool isIdle() const { return queued_.load() == 0; }
    // Runs the GUI thread's events until the worker is idle (tests, benchmarks).
    void waitForIdle();

signals:
    void migrationStateChanged(qv::Migrations::MigationState state);
    // A run of startIfNeeded ended: true when a migration ran, false when none was due,
    // none when the title migration failed and its row stays pending.
    void finished(std::optional<bool> result);

private:
    enum class RunResult { ran, nothingToRun, deferred, cancelled };
    UserDefaults &defaults() const;
    Scheduler &scheduler() const;
    void startTimer();
    void cancelTimer();
    void showWindow();
    void closeWindow();
    void onWorker(std::function<void()> job);
    MigrationSteps &steps();
    RunResult migrationInternal();
    void finishRun(RunResult result);
    bool addApplications(const QStringList &ids);

    Services s_;
    MigationState state_ = MigationState::none;
    Work work_ = Work::dataUpgrade;
    int recognisedImages_ = 0;
    std::optional<Scheduler::Handle> timer_;
    std::unique_ptr<MigrateWindowController> window_;
    std::atomic<bool> cancelled_{false};
    std::atomic<int> queued_{0};
    std::unique_ptr<MigrationSteps> steps_; // worker only
    SerialQueue worker_{QString::fromLatin1(kWorkerLabel)};
};

} // namespace qv

Q_DECLARE_METATYPE(std::optional<bool>)
