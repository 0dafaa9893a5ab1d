#pragma once

#include "store/ObjectId.h"
#include "store/WriteStepPace.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

namespace qv {

class CoreDataManager;
class ManagedObjectContext;

// The lines of a split text taken into the store a batch at a time, off the GUI thread.
//
// A background context of its own cuts the next lines from the text (nextLine, as every
// split cuts them), makes their contents (a line its summary holds
// whole has no file; the files of longer lines are flushed together, not one by one),
// makes one item per line, judges each by the live ignore lists, and saves the batch a few
// lines per transaction (as many as keep the store's write lock for about
// WriteStepPace::kTargetMs, so that a copy's save waiting for the lock goes between two of
// them); batchSaved() then hands the batch's items to the GUI thread, which
// asks for the next batch. So a text of a million lines takes memory for one batch, the
// GUI thread runs only the new-copy hooks, other copies are taken in meanwhile, and what
// was shown stays after a crash.
//
// Every line is dated with the time of the copy: a copy made later is newer than all of
// them, and none is dated after it was taken in. Lines of one time stand in the order
// the store gives them, which is the order they were made in: the order of the text.
class SplitIntake : public QObject {
    Q_OBJECT
public:
    struct Text {
        QByteArray bytes;    // the whole text, UTF-8 or not: cut the same way
        QString application; // where it was copied (empty: nowhere known)
        QDateTime copiedAt;  // every line's copy time
    };
    // A batch ends after this many lines, or once its lines hold this many bytes.
    static constexpr qsizetype kBatchLines = 2000;
    static constexpr qsizetype kBatchBytes = 4 * 1024 * 1024;
    // The page cache of its connection, kept from one batch to the next (KiB).
    static constexpr qsizetype kPageCacheKiB = 16 * 1024;
    // A batch is saved in transactions of as many lines as WriteStepPace allows, from the
    // first, never fewer than the fewest.
    static constexpr int kFirstSaveLines = 250;
    static constexpr int kFewestSaveLines = 25;

    // Where the lines of `text` begin: after a byte-order mark, which is no part of a line.
    static qsizetype linesStart(QByteArrayView text);
    // The next line of `text` at or after `offset`, `offset` moved past its end; none once
    // the text is through. Lines end at "\n" or "\r\n" (a "\r" elsewhere stays in its line)
    // and empty ones are passed over. The bytes are cut as they are, whatever their
    // encoding: in UTF-8 those two bytes are never part of another character, and a text
    // in another one keeps each line's bytes as a copy of that line would.
    static std::optional<QByteArrayView> nextLine(QByteArrayView text, qsizetype &offset);
    // Whether cutting `text` gives any line at all.
    static bool hasLine(QByteArrayView text);

    SplitIntake(CoreDataManager &store, Text text, QObject *parent = nullptr);
    // Stops as stop() does.
    ~SplitIntake() override;

    // Takes the first batch in; each batchSaved() asks for the next.
    void start();
    // No batch starts any more; the one under way is saved and waited for. No batchSaved()
    // follows. GUI thread.
    void stop();
    bool isStopped() const { return stopped_.load(); }

signals:
    // A batch is committed: its items in the order of their lines (those an ignore list
    // matched are not among them). `last`: the text is through (or a save failed: the
    // rest is not taken in).
    void batchSaved(const QList<qv::ObjectId> &items, bool last);

protected:
    bool event(QEvent *e) override;

private:
    struct BatchEvent;
    // Stopped, or the program quits (WorkerShutdown): no batch begins. Any thread.
    bool stopping() const;
    // One batch on the context's thread; hands it to the GUI thread.
    void takeInBatch();
    // GUI thread: the next batch is asked for before the hooks run, so that the two overlap.
    void batchDone(const QList<ObjectId> &items, bool last);

    CoreDataManager &store_;
    const Text text_;
    std::unique_ptr<ManagedObjectContext> ctx_;
    std::atomic<bool> stopped_{false};
    // Worker state: where the next line starts, whether the first batch has begun, and how
    // many lines a transaction takes.
    qsizetype offset_ = 0;
    bool checked_ = false;
    WriteStepPace pace_{kFirstSaveLines, kFewestSaveLines, int(kBatchLines)};
};

} // namespace qv
