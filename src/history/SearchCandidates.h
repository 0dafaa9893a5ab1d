#pragma once

#include "history/ItemMatcher.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {

class SqliteDatabase;

// The texts of one history item that a search looks into, as the search sees them:
// lower-cased. `row` is the item's row id in the store (its ObjectId's row).
struct SearchCandidate {
    qint64 row = 0;
    // Where the item stands in the history: its last copy time (ms), newest first; none
    // (an item never copied) after every dated one.
    std::optional<qint64> lastCopiedAt;
    std::optional<QString> pinyin;      // the item's text without blanks, transliterated
    std::optional<QString> title;
    std::optional<QString> alias;
    std::optional<QString> aliasPinyin; // the alias transliterated, without blanks
    std::optional<QString> metadata;    // the summary of the item's plain text
    bool hasImagePreview = false;       // the item has an image content
    std::optional<QString> ocrText;     // text recognised in that image (only with one)
};

// A candidate as the store holds its texts: UTF-8 bytes (in any case) in a buffer of the
// read's, valid while the candidate is handed on; the alias's transliteration and a
// recognised text read from elsewhere are put in the buffer too.
struct SearchCandidateUtf8 {
    struct Span {
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
    };
    qint64 row = 0;
    std::optional<qint64> lastCopiedAt;
    std::optional<Span> pinyin, title, alias, aliasPinyin, metadata;
    bool hasImagePreview = false;
    std::optional<Span> ocrText;
    const std::string *bytes = nullptr;

    QByteArrayView text(const std::optional<Span> &span) const
    {
        return QByteArrayView(bytes->data() + span->offset, qsizetype(span->size));
    }
    SearchCandidate toCandidate() const;
};

// Candidates kept compact: every text lower-cased once, as UTF-8 in one buffer (a byte
// match of UTF-8 texts is a character match). Immutable once built, so the matching can
// run on any thread while the GUI thread keeps its own reference.
class SearchCandidateList {
public:
    void reserve(std::size_t count);
    // Lower-cases the texts itself (the candidate's texts may be in any case).
    void append(const SearchCandidate &candidate);
    std::size_t size() const { return entries_.size(); }
    bool isEmpty() const { return entries_.empty(); }
    qint64 rowAt(std::size_t i) const { return entries_[i].row; }
    // Bytes held by the texts.
    std::size_t textBytes() const { return arena_.size(); }

    // The row of every matching candidate, in candidate order (the walk never stops early,
    // so the order is the candidates' order). A set `cancelled` flag ends the walk with
    // whatever was found so far; the caller then drops the result.
    QList<qint64> match(const SearchQuery &query, const std::atomic<bool> *cancelled = nullptr) const;

    // The test of one candidate (ItemMatcher::matches).
    bool matches(std::size_t i, const SearchQuery &query) const;

private:
    using Field = ItemMatcher::Field;
    static constexpr int FieldCount = ItemMatcher::FieldCount;
    struct Entry {
        qint64 row = 0;
        std::uint32_t offset[FieldCount];
        std::uint32_t length[FieldCount];
        bool hasImage = false;
    };
    class Texts;
    static constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;
    bool contains(const Entry &e, Field f, const std::string &needle) const;

    std::vector<Entry> entries_;
    std::string arena_;
};

// Candidates of one generation of the view state's data (see QuickMenuViewState).
struct SearchCandidateCache {
    quint64 generation = 0;
    std::shared_ptr<const SearchCandidateList> candidates;
};

// Reads candidates straight from the store on a connection of the caller's (a worker's):
// the text columns a search needs and nothing else; image and file bytes are never read.
// The only file read is the text of an OCR content whose text the store does not hold
// (capped, regular files only).
class SearchCandidateReader {
public:
    // contentDirectory: where content files lie (empty: OCR texts held only in files
    // are left out).
    explicit SearchCandidateReader(QString contentDirectory) : contentDirectory_(std::move(contentDirectory)) {}

    // Every item, newest first (the order of the history). Empty on a store error.
    std::shared_ptr<SearchCandidateList> readAll(SqliteDatabase &db, const std::atomic<bool> *cancelled = nullptr) const;
    // Each item (every one, or those of `rowsJson`, a JSON array of row ids) handed to
    // `each` in no particular order. False on a store error or when cancelled.
    bool forEach(SqliteDatabase &db, const QString &rowsJson, const std::function<void(SearchCandidate &&)> &each,
                 const std::atomic<bool> *cancelled = nullptr, bool newestFirst = false) const;
    // As forEach, for the items of `rowsJson`, with their texts as the store holds them.
    bool forEachUtf8(SqliteDatabase &db, const QString &rowsJson,
                     const std::function<void(const SearchCandidateUtf8 &)> &each,
                     const std::atomic<bool> *cancelled = nullptr) const;
    // One step of a read of the whole history: the items whose rows lie below `below`
    // (every row when none), highest rows first, each handed to `each` with its texts as
    // the store holds them. The step ends after `items` items or once the texts read hold
    // `bytes` or more, whichever comes first: a step of long texts reads fewer items.
    // None on a store error or when cancelled (also between two items handed on).
    struct Step {
        int count = 0;      // the items handed on
        bool ended = false; // the history ends with them
    };
    struct StepLimits {
        int items = 1;
        std::size_t bytes = std::size_t(-1);
    };
    std::optional<Step> forEachBelow(SqliteDatabase &db, std::optional<qint64> below, const StepLimits &limits,
                                     const std::function<void(const SearchCandidateUtf8 &)> &each,
                                     const std::atomic<bool> *cancelled = nullptr) const;
    // A JSON array of row ids, one bound value however many rows there are.
    static QString rowsJson(const QList<qint64> &rows);
    // The items with these rows, in the order given; rows that no longer exist are left
    // out.
    std::shared_ptr<SearchCandidateList> readRows(SqliteDatabase &db, const QList<qint64> &rows,
                                                  const std::atomic<bool> *cancelled = nullptr) const;

    // An OCR text kept in a file is read only up to this size.
    static constexpr qint64 kMaxOcrFileBytes = 256 * 1024;

private:
    struct Selection {
        QString rowsJson;                // the items of a JSON array of rows
        std::optional<qint64> below;     // or a step: rows below this one, highest first
        const StepLimits *step = nullptr;
        bool newestFirst = false;
    };
    std::optional<Step> select(SqliteDatabase &db, const Selection &which,
                               const std::function<void(const SearchCandidateUtf8 &)> &each,
                               const std::atomic<bool> *cancelled) const;
    std::shared_ptr<SearchCandidateList> read(SqliteDatabase &db, const QString &rowsJson, const QList<qint64> &order,
                                              const std::atomic<bool> *cancelled) const;
    std::optional<QString> ocrFileText(const QString &persistentId, const QString &type) const;

    QString contentDirectory_;
};

} // namespace qv
