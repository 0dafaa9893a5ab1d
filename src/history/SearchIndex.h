#pragma once

#include "history/SearchCandidates.h"
#include "store/SaveNotification.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QThreadPool;

namespace qv {

class PersistentContainer;
class SerialQueue;
class SqliteDatabase;

// The searchable texts of the whole history (SearchCandidate: pinyin, title, alias and
// its transliteration, the text's summary, the image flag and the recognised text), held
// in memory on a worker of its own and kept up to date by every committed save, so that
// the quick menu and the pinned window search the whole history without reading the
// store. Read on first use, from the text columns only (image and file bytes are never
// read), in batches of items, highest rows (the latest added) first; each batch's rows
// are let go before the next is read.
//
// Every operation runs on the index's serial worker, in the order asked: a search asked
// for after a save sees that save. The history is read on a thread of the read's own, a
// step of at most kBatchSize items and kStepBytes of text at a time, whose entries the
// worker takes in; work asked for meanwhile runs between two of those: a search that
// takes what is read so far (matchSoFar) at once, every other one once the read is over.
// Answers come on the worker; callers take them to their own thread.
class SearchIndex : public QObject {
    Q_OBJECT
public:
    // contentDirectory: where content files lie (OCR texts kept only in files are read
    // from there); empty: the container's own.
    explicit SearchIndex(PersistentContainer &container, QString contentDirectory = {}, QObject *parent = nullptr);
    ~SearchIndex() override;

    using Cancelled = std::function<bool()>;
    // The matching rows; none when cancelled or the store could not be read.
    using Rows = std::optional<std::vector<qint64>>;

    // Reads the history when that has not been done yet (a later call does nothing).
    void prepare();
    // Reads it now if it holds kLongHistory items or more: the read of a history that long
    // takes longer than a user takes to open a window and type. A shorter one is read on
    // first use.
    void prepareIfLong();
    static constexpr qint64 kLongHistory = 200'000;
    // Read, and every save so far applied.
    bool isReady() const;
    // Runs `done` on the worker once the history has been read and every save so far
    // applied (prepares it first).
    void whenReady(std::function<void()> done);
    // Tests: the most items and text bytes read in one step, and what runs on the worker
    // after it takes in each step's entries (before anything asked meanwhile).
    void setBatching(int items, std::function<void()> afterBatch = {}, std::size_t bytes = kStepBytes);
    static constexpr int kBatchSize = 4096;
    static constexpr std::size_t kStepBytes = std::size_t(2) << 20;
    // The program quits: the read and any work under way end at their next step, and
    // everything asked from now on is answered with nothing, so the worker is free at
    // once. For good: the index is not read again.
    void stop();
    // Tests: the bytes of texts kept in one compressed block (before the read).
    void setBlockBytes(std::size_t bytes);

    // The rows of the items that match, newest first (last copy time, then row), at
    // most `limit` of them. The match of one item (SearchCandidateList::matches): the
    // pinyin, for an image the word "image" or its recognised text (also with the
    // blanks), then the title, the alias, the alias's pinyin and the text's summary.
    void match(const SearchQuery &query, std::size_t limit, Cancelled cancelled, std::function<void(Rows)> done);
    // As match, but while the history is still being read, answered at once from the
    // items read so far (`whole` false); the whole history's answer is then a match of
    // its own, once the read is over (whenReady).
    void matchSoFar(const SearchQuery &query, std::size_t limit, Cancelled cancelled,
                    std::function<void(Rows, bool whole)> done);
    // The rows of `rows` (in that order) whose items match.
    void filter(std::shared_ptr<const std::vector<qint64>> rows, const SearchQuery &query, Cancelled cancelled,
                std::function<void(Rows)> done);
    // As filter, but while the history is still being read, answered at once from the
    // items read so far (`whole` false): the rows of `rows` among them, in that order; the
    // whole answer is then a filter of its own, once the read is over.
    void filterSoFar(std::shared_ptr<const std::vector<qint64>> rows, const SearchQuery &query, Cancelled cancelled,
                     std::function<void(Rows, bool whole)> done);

    // The number of items held and the bytes of their texts (benchmarks, tests).
    struct Stats {
        std::size_t items = 0;
        std::size_t textBytes = 0;
        std::size_t arenaBytes = 0;
        std::size_t packedBytes = 0; // the texts as held (compressed)
        std::size_t heldBytes = 0; // everything the index holds, room to grow included
    };
    Stats stats();
    // Waits until everything asked so far has run (tests, benchmarks, shutdown).
    void waitForIdle();

private:
    class Data;
    void saved(const SaveNotification &note);
    // Matches on the worker and hands the matching entries to `answer` for the rows to give.
    void search(const SearchQuery &query, bool soFar, Cancelled cancelled, std::function<void(Rows, bool)> done,
                std::function<std::vector<qint64>(std::vector<std::uint32_t> &hits)> answer);
    // The rows of the newest `limit` hits, newest first.
    std::function<std::vector<qint64>(std::vector<std::uint32_t> &)> newest(std::size_t limit) const;
    // The rows of `rows` that are among the hits, in the order of `rows`.
    std::function<std::vector<qint64>(std::vector<std::uint32_t> &)> within(std::shared_ptr<const std::vector<qint64>> rows) const;
    void ensureConnection();
    // On the read's thread: every item, highest rows first, a step at a time, each step's
    // entries handed to the worker.
    void readRows();
    void finishRead();
    // Runs `job` now, or after the read when it goes on.
    void afterTheRead(std::function<void()> job);

    PersistentContainer &container_;
    QString contentDirectory_;
    std::unique_ptr<Data> data_;                 // worker only
    std::unique_ptr<SqliteDatabase> db_;         // worker only
    std::vector<std::function<void()>> afterRead_; // worker only: waiting for the read's end
    std::atomic<int> batchSize_{kBatchSize};
    std::atomic<std::size_t> stepBytes_{kStepBytes};
    std::atomic<std::size_t> blockBytes_{0};     // 0: the index's own
    std::function<void()> afterBatch_; // set before the read
    std::unique_ptr<QThreadPool> scanPool_;      // the scans' helpers, used by the worker only
    std::unique_ptr<QThreadPool> readPool_;      // the read's thread, started by the worker
    bool readFailed_ = false;                    // worker only
    QElapsedTimer readClock_;                    // worker only: since the read began
    // The read hands a step over once the worker has taken in the one before.
    std::mutex flightMutex_;
    std::condition_variable flightCv_;
    std::atomic<std::uint64_t> savesTold_{0};    // saves that changed the texts, numbered
    std::unique_ptr<SerialQueue> queue_;         // declared last: joined first
    std::atomic<bool> requested_{false};         // prepare() was called
    std::atomic<int> pending_{0};                // saves not applied yet (and the first read)
    std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace qv
