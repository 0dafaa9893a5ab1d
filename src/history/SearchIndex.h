#pragma once

#include "history/SearchCandidates.h"
#include "store/SaveNotification.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qv {

class PersistentContainer;
class SerialQueue;
class SqliteDatabase;

// The searchable texts of the whole history (SearchCandidate: pinyin, title, alias and
// its transliteration, the text's summary, the image flag and the recognised text), held
// in memory on a worker of its own and kept up to date by every committed save, so that
// the quick menu and the pinned window search the whole history without reading the
// store. Read on first use, from the text columns only (image and file bytes are never
// read).
//
// Every operation runs on the index's serial worker, in the order asked: a search asked
// for after a save sees that save. Answers come on the worker; callers take them to
// their own thread.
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
    // Read, and every save so far applied.
    bool isReady() const;
    // Runs `done` on the worker once the history has been read and every save so far
    // applied (prepares it first).
    void whenReady(std::function<void()> done);

    // The rows of the items that match, newest first (last copy time, then row), at
    // most `limit` of them. The match of one item (SearchCandidateList::matches): the
    // pinyin, for an image the word "image" or its recognised text (also with the
    // blanks), then the title, the alias, the alias's pinyin and the text's summary.
    void match(const SearchQuery &query, std::size_t limit, Cancelled cancelled, std::function<void(Rows)> done);
    // The rows of `rows` (in that order) whose items match.
    void filter(std::shared_ptr<const std::vector<qint64>> rows, const SearchQuery &query, Cancelled cancelled,
                std::function<void(Rows)> done);

    // The number of items held and the bytes of their texts (benchmarks, tests).
    struct Stats {
        std::size_t items = 0;
        std::size_t textBytes = 0;
        std::size_t arenaBytes = 0;
    };
    Stats stats();
    // Waits until everything asked so far has run (tests, benchmarks, shutdown).
    void waitForIdle();

private:
    class Data;
    void saved(const SaveNotification &note);
    // Matches on the worker and hands the matching entries to `answer` for the rows to give.
    void search(const SearchQuery &query, Cancelled cancelled, std::function<void(Rows)> done,
                std::function<std::vector<qint64>(std::vector<std::uint32_t> &hits)> answer);
    void ensureConnection();

    PersistentContainer &container_;
    QString contentDirectory_;
    std::unique_ptr<Data> data_;                 // worker only
    std::unique_ptr<SqliteDatabase> db_;         // worker only
    std::unique_ptr<SerialQueue> queue_;         // declared last: joined first
    std::atomic<bool> requested_{false};         // prepare() was called
    std::atomic<int> pending_{0};                // saves not applied yet (and the first read)
    std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace qv
