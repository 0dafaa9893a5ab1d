#include "history/SearchIndex.h"

#include "history/ItemContents.h"
#include "history/ItemMatcher.h"
#include "history/MediaType.h"
#include "history/PasteboardType.h"
#include "platform/MemoryRelease.h"
#include "store/ContentFileDataStorage.h"
#include "store/PersistentContainer.h"
#include "store/SerialQueue.h"
#include "store/SqliteDatabase.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv {

namespace {

std::string lowerUtf8(const QString &text)
{
    const QByteArray utf8 = text.toLower().toUtf8();
    return std::string(utf8.constData(), std::size_t(utf8.size()));
}

// The content types whose rows decide an item's texts: its text, its images, its OCR text.
const QSet<QString> &searchedContentTypes()
{
    static const QSet<QString> types = [] {
        QSet<QString> s;
        for (const QString &t : ItemContents::textTypeIdentifiers())
            s.insert(t);
        for (const QString &t : MediaTypes::pasteboardTypes(MediaType::Image))
            s.insert(t);
        s.insert(PasteboardType::ocrText.rawValue());
        return s;
    }();
    return types;
}

// Content row -> item row. Rows below 2^32 (every row short of four billion inserts)
// are kept in half the room.
class ContentItems {
public:
    void reserve(std::size_t count) { narrow_.reserve(count); }
    // Adds a pair, in any order (sort() puts them in order).
    void add(qint64 content, qint64 item)
    {
        if (fits(content) && fits(item))
            narrow_.push_back({std::uint32_t(content), std::uint32_t(item)});
        else
            wide_.push_back({content, item});
        sorted_ = false;
    }
    // In order of content rows; a content added twice is kept once.
    void sort()
    {
        if (sorted_)
            return;
        sortUnique(narrow_);
        sortUnique(wide_);
        sorted_ = true;
    }
    // Sets the item of a content.
    void note(qint64 content, qint64 item)
    {
        forget(content);
        if (fits(content) && fits(item))
            insertSorted(narrow_, {std::uint32_t(content), std::uint32_t(item)});
        else
            insertSorted(wide_, {content, item});
    }
    std::optional<qint64> forget(qint64 content)
    {
        sort();
        if (fits(content))
            if (const auto item = take(narrow_, std::uint32_t(content)))
                return qint64(*item);
        return take(wide_, content);
    }
    void shrink()
    {
        if (narrow_.capacity() - narrow_.size() > narrow_.size() / 4)
            narrow_.shrink_to_fit();
        wide_.shrink_to_fit();
    }
    std::size_t bytes() const
    {
        return narrow_.capacity() * sizeof(narrow_[0]) + wide_.capacity() * sizeof(wide_[0]);
    }

private:
    static bool fits(qint64 row) { return row >= 0 && row <= qint64(std::numeric_limits<std::uint32_t>::max()); }
    template <class Pairs>
    static void sortUnique(Pairs &pairs)
    {
        std::sort(pairs.begin(), pairs.end());
        pairs.erase(std::unique(pairs.begin(), pairs.end(), [](const auto &a, const auto &b) { return a.first == b.first; }),
                    pairs.end());
    }
    template <class Pairs>
    void insertSorted(Pairs &pairs, typename Pairs::value_type pair)
    {
        sort();
        pairs.insert(std::lower_bound(pairs.begin(), pairs.end(), pair), pair);
    }
    template <class Pairs, class Row>
    static std::optional<Row> take(Pairs &pairs, Row content)
    {
        const auto at = std::lower_bound(pairs.begin(), pairs.end(), content, [](const auto &p, Row r) { return p.first < r; });
        if (at == pairs.end() || at->first != content)
            return std::nullopt;
        const Row item = at->second;
        pairs.erase(at);
        return item;
    }

    std::vector<std::pair<std::uint32_t, std::uint32_t>> narrow_;
    std::vector<std::pair<qint64, qint64>> wide_;
    bool sorted_ = true;
};

// The first place in `hay` where `needle` (two bytes or more) starts. The bytes of the
// needle's ends are compared sixteen places at a time; only where both agree are the
// bytes between compared.
const char *findBytes(const char *hay, std::size_t size, const std::string &needle)
{
    const std::size_t n = needle.size();
    if (n == 0 || n > size)
        return nullptr;
    if (n == 1)
        return static_cast<const char *>(std::memchr(hay, needle[0], size));
    std::size_t i = 0;
#if defined(__SSE2__)
    const std::size_t stop = size - n + 1; // the places a match may start at
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[n - 1]);
    for (; i + 16 <= stop; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(hay + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(hay + i + n - 1));
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        while (mask) {
            const unsigned bit = unsigned(__builtin_ctz(mask));
            if (std::memcmp(hay + i + bit + 1, needle.data() + 1, n - 2) == 0)
                return hay + i + bit;
            mask &= mask - 1;
        }
    }
#endif
    return static_cast<const char *>(memmem(hay + i, size - i, needle.data(), n));
}

} // namespace

// The texts, lower-cased, one entry per item, laid out one after the other in a single
// buffer: a search is a pass of the needle over that buffer, each hit mapped back to its
// entry and field. Each field of an entry begins with a mark, a byte no UTF-8 text holds
// (kMark plus the field), so a hit never runs from one field into the next and the mark
// before it names its field. Besides the buffer an entry takes its start, row, last copy
// time and flags. A replaced or removed item leaves its bytes behind, marked dead, until
// they are worth compacting away.
class SearchIndex::Data {
public:
    using Field = ItemMatcher::Field;
    static constexpr int FieldCount = ItemMatcher::FieldCount;
    static constexpr Field Pinyin = ItemMatcher::Pinyin, Title = ItemMatcher::Title, Alias = ItemMatcher::Alias,
                           AliasPinyin = ItemMatcher::AliasPinyin, Metadata = ItemMatcher::Metadata, Ocr = ItemMatcher::Ocr;
    static constexpr unsigned char kMark = 0xF8; // 0xF8 to 0xFF never occur in UTF-8
    static_assert(kMark + FieldCount <= 0x100);
    enum Flag : std::uint8_t { Image = 1, Dead = 2 };

    bool built = false;                 // the whole history is read
    bool reading = false;               // batches of the first read are still to come
    std::optional<qint64> below;        // the next batch's rows lie below this one
    std::unordered_set<qint64> putBySaves; // rows saves put while the read goes on
    std::vector<std::uint32_t> starts;  // per entry, in buffer order
    std::vector<qint64> rows;
    std::vector<qint64> orders;         // the last copy time; the lowest value for none
    std::vector<std::uint8_t> flags;
    std::string arena;
    std::size_t deadBytes = 0;
    std::size_t deadEntries = 0;
    ContentItems itemOfContent; // of the contents whose changes reach an item's texts
    std::size_t expected = 0;

    void clear() { *this = Data(); }
    std::size_t size() const { return rows.size(); }
    std::size_t live() const { return rows.size() - deadEntries; }
    bool isLive(std::size_t i) const { return !(flags[i] & Dead); }
    std::size_t endOf(std::size_t i) const { return i + 1 < starts.size() ? starts[i + 1] : arena.size(); }

    // Room for `count` items read one after the other: the entries at once, the texts as
    // their size becomes known from those read so far. A buffer that doubled as it grew
    // would hold its old and new copies at once, near three times the texts at the peak.
    void expect(std::size_t count)
    {
        expected = count;
        starts.reserve(count);
        rows.reserve(count);
        orders.reserve(count);
        flags.reserve(count);
        itemOfContent.reserve(count);
    }
    void makeRoomFor(std::size_t bytes)
    {
        const std::size_t needed = arena.size() + bytes;
        if (needed <= arena.capacity())
            return;
        // The average of a few hundred items read so far for those still to come, and an
        // eighth more; before that, or past the count, the buffer grows as it would.
        const std::size_t read = rows.size() + 1;
        if (read < 256 || expected <= read) {
            arena.reserve(std::max(needed, arena.capacity() + arena.capacity() / 2));
            return;
        }
        const std::size_t wanted = needed + std::size_t(double(needed) / double(read) * double(expected - read));
        arena.reserve(wanted + wanted / 8);
    }

    // Adds the item as a new entry (an earlier entry of it must be removed first).
    void append(const SearchCandidate &c)
    {
        std::string text[FieldCount];
        const std::optional<QString> *fields[FieldCount] = {&c.pinyin, &c.title, &c.alias, &c.aliasPinyin, &c.metadata,
                                                            &c.ocrText};
        for (int f = 0; f < FieldCount; ++f)
            if (*fields[f] && (f != Ocr || c.hasImagePreview))
                text[f] = lowerUtf8(**fields[f]);
        // Every field but the OCR text is tested with the same needle, which holds no
        // blank; so a field whose text without blanks another field holds adds no match
        // and is not kept (the text's summary within its pinyin, the title within the
        // summary, the alias's pinyin within the alias).
        bool kept[FieldCount];
        for (int f = 0; f < FieldCount; ++f)
            kept[f] = !text[f].empty();
        for (Field f : {Metadata, Title, AliasPinyin, Alias, Pinyin}) {
            if (!kept[f])
                continue;
            std::string bare = text[f];
            bare.erase(std::remove(bare.begin(), bare.end(), ' '), bare.end());
            for (Field g : {Pinyin, Title, Alias, AliasPinyin, Metadata})
                if (g != f && kept[g] && text[g].find(bare) != std::string::npos) {
                    kept[f] = false;
                    break;
                }
        }
        std::size_t bytes = 0;
        for (int f = 0; f < FieldCount; ++f)
            if (kept[f])
                bytes += 1 + text[f].size();
        makeRoomFor(bytes);
        starts.push_back(std::uint32_t(arena.size()));
        for (int f = 0; f < FieldCount; ++f)
            if (kept[f]) {
                arena += char(kMark + f);
                arena += text[f];
            }
        rows.push_back(c.row);
        orders.push_back(c.lastCopiedAt.value_or(std::numeric_limits<qint64>::min()));
        flags.push_back(c.hasImagePreview ? Image : 0);
    }

    void kill(std::size_t i)
    {
        flags[i] |= Dead;
        deadBytes += endOf(i) - starts[i];
        ++deadEntries;
    }
    // Removes the entries of these items (one pass, however many).
    void remove(const std::unordered_set<qint64> &gone)
    {
        if (gone.empty())
            return;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (isLive(i) && gone.count(rows[i]))
                kill(i);
    }

    // Drops removed entries once they are a good part of the buffer or of the entries.
    void compactIfWorthIt()
    {
        const bool bytesWorth = deadBytes >= (std::size_t(4) << 20) && deadBytes * 3 >= arena.size();
        const bool entriesWorth = deadEntries >= 4096 && deadEntries * 4 >= rows.size();
        if (!bytesWorth && !entriesWorth)
            return;
        Data packed;
        packed.arena.reserve(arena.size() - deadBytes);
        packed.starts.reserve(live());
        packed.rows.reserve(live());
        packed.orders.reserve(live());
        packed.flags.reserve(live());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!isLive(i))
                continue;
            packed.starts.push_back(std::uint32_t(packed.arena.size()));
            packed.arena.append(arena, starts[i], endOf(i) - starts[i]);
            packed.rows.push_back(rows[i]);
            packed.orders.push_back(orders[i]);
            packed.flags.push_back(flags[i]);
        }
        starts = std::move(packed.starts);
        rows = std::move(packed.rows);
        orders = std::move(packed.orders);
        flags = std::move(packed.flags);
        arena = std::move(packed.arena);
        deadBytes = 0;
        deadEntries = 0;
    }

    // The entries that match, in buffer order: the rule of ItemMatcher::matches, run
    // needle by needle over the whole buffer rather than item by item.
    std::vector<std::uint32_t> matching(const SearchQuery &query, const Cancelled &cancelled) const
    {
        std::vector<char> hit(size(), 0);
        const ItemMatcher::Needles needles(query);
        if (needles.typed.empty()) {
            for (std::size_t i = 0; i < size(); ++i)
                hit[i] = isLive(i);
        } else {
            if (!scan(needles.compact, ItemMatcher::Compact, 0, arena.size(), hit, cancelled))
                return {};
            if (needles.typed != needles.compact) {
                // The query as typed is looked for only in the entries where some field
                // is searched with it (an image's recognised text), not over the buffer.
                bool typedIn[2] = {false, false};
                for (int image = 0; image < 2; ++image)
                    for (int f = 0; f < FieldCount; ++f)
                        typedIn[image] = typedIn[image] || ItemMatcher::searches(Field(f), ItemMatcher::Typed, image);
                for (std::size_t i = 0; i < size(); ++i) {
                    if ((i & 4095) == 0 && cancelled && cancelled())
                        return {};
                    if (isLive(i) && !hit[i] && typedIn[flags[i] & Image]
                        && !scan(needles.typed, ItemMatcher::Typed, starts[i], endOf(i), hit, {}))
                        return {};
                }
            }
            if (needles.imageWord)
                for (std::size_t i = 0; i < size(); ++i)
                    if ((flags[i] & Image) && isLive(i))
                        hit[i] = 1;
        }
        std::vector<std::uint32_t> out;
        for (std::size_t i = 0; i < size(); ++i)
            if (hit[i])
                out.push_back(std::uint32_t(i));
        return out;
    }

private:
    static bool isMark(char c) { return static_cast<unsigned char>(c) >= kMark; }

    // Marks the entries where `needle` lies inside a field that is searched with this
    // form of the query, between `from` and `to` of the buffer. False when cancelled.
    bool scan(const std::string &needle, ItemMatcher::Form form, std::size_t from, std::size_t to, std::vector<char> &hit,
              const Cancelled &cancelled) const
    {
        if (needle.empty())
            return true;
        const char *base = arena.data();
        const std::size_t n = needle.size();
        // Where every field an entry keeps is searched with this form, a hit needs no look
        // at its field (the recognised text is kept only beside an image).
        bool everyField[2] = {true, true};
        for (int image = 0; image < 2; ++image)
            for (int f = 0; f < FieldCount; ++f)
                if (f != Ocr || image)
                    everyField[image] = everyField[image] && ItemMatcher::searches(Field(f), form, image);
        std::size_t pos = from;
        std::size_t steps = 0;
        std::size_t slot = 0;
        while (pos + n <= to) {
            if ((++steps & 4095) == 0 && cancelled && cancelled())
                return false;
            const char *p = findBytes(base + pos, to - pos, needle);
            if (!p)
                break;
            const std::size_t off = std::size_t(p - base);
            // Hits come in buffer order: the entry is the last one found or one after it.
            if (!(slot < starts.size() && starts[slot] <= off && off < endOf(slot))) {
                const auto first = slot < starts.size() && starts[slot] <= off ? starts.begin() + qsizetype(slot) : starts.begin();
                slot = std::size_t(std::upper_bound(first, starts.end(), std::uint32_t(off)) - starts.begin()) - 1;
            }
            const std::size_t end = endOf(slot);
            if (!isLive(slot) || hit[slot]) {
                pos = end;
                continue;
            }
            const bool image = flags[slot] & Image;
            bool searched = everyField[image];
            if (!searched) {
                // An entry begins with a mark, so there is one before the hit.
                std::size_t mark = off;
                while (!isMark(base[mark]))
                    --mark;
                searched = ItemMatcher::searches(Field(static_cast<unsigned char>(base[mark]) - kMark), form, image);
            }
            if (searched) {
                hit[slot] = 1;
                pos = end;
            } else {
                // The rest of this field holds no hit of this form either.
                pos = off + 1;
                while (pos < end && !isMark(base[pos]))
                    ++pos;
            }
        }
        return true;
    }
};

SearchIndex::SearchIndex(PersistentContainer &container, QString contentDirectory, QObject *parent)
    : QObject(parent)
    , container_(container)
    , contentDirectory_(std::move(contentDirectory))
    , data_(std::make_unique<Data>())
    , queue_(std::make_unique<SerialQueue>(QStringLiteral("search-index")))
{
    if (contentDirectory_.isEmpty()) {
        if (auto files = std::dynamic_pointer_cast<ContentFileDataStorage>(container.contentDataStorage()))
            contentDirectory_ = files->files().directory();
    }
    // On the saving thread, at once: the change is queued before anyone hears of it.
    connect(&container, &PersistentContainer::didSave, this, [this](const SaveNotification &note) { saved(note); },
            Qt::DirectConnection);
}

SearchIndex::~SearchIndex()
{
    // No save may queue work while the worker ends.
    disconnect(&container_, nullptr, this, nullptr);
    stopping_->store(true);
    queue_.reset();
}

void SearchIndex::ensureConnection()
{
    if (!db_)
        db_ = container_.openConnection();
}

void SearchIndex::prepare()
{
    if (requested_.exchange(true))
        return;
    pending_.fetch_add(1);
    queue_->async([this] {
        ensureConnection();
        Data &d = *data_;
        d.clear();
        d.reading = true;
        if (db_) {
            SqlStatement count = db_->prepare(QStringLiteral("SELECT COUNT(*) FROM HistoryItem"));
            if (count.step())
                d.expect(std::size_t(std::max<qint64>(count.int64(0), 0)));
        }
        readBatch();
    });
}

void SearchIndex::setBatching(int items, std::function<void()> afterBatch)
{
    batchSize_.store(std::max(items, 1));
    afterBatch_ = std::move(afterBatch);
}

void SearchIndex::readBatch()
{
    Data &d = *data_;
    const int limit = batchSize_.load();
    std::optional<int> read;
    int count = 0;
    std::optional<qint64> lowest;
    if (db_ && !stopping_->load() && db_->exec(QStringLiteral("BEGIN DEFERRED"))) {
        const SearchCandidateReader reader(contentDirectory_);
        read = reader.forEachBelow(
            *db_, d.below, limit,
            [&](SearchCandidate &&c) {
                // A save read this item already; what this batch reads is as new.
                if (!d.putBySaves.empty() && d.putBySaves.erase(c.row))
                    d.remove({c.row});
                d.append(c);
                lowest = c.row;
            },
            [&](qint64 content, qint64 item) {
                d.itemOfContent.add(content, item);
            },
            stopping_.get());
        count = read.value_or(0);
        db_->exec(QStringLiteral("COMMIT"));
    }
    if (!read) {
        d.clear();
        requested_.store(false); // the next search reads again
        finishRead();
        return;
    }
    if (lowest)
        d.below = lowest;
    if (afterBatch_)
        afterBatch_();
    if (count < limit) {
        d.built = true;
        finishRead();
        return;
    }
    // What was asked meanwhile runs between two batches.
    queue_->async([this] { readBatch(); });
}

void SearchIndex::finishRead()
{
    Data &d = *data_;
    d.reading = false;
    d.below.reset();
    d.putBySaves = {};
    d.itemOfContent.sort();
    // Shrinking copies the whole buffer: only worth it for a good part of it.
    if (d.arena.capacity() - d.arena.size() > d.arena.size() / 4)
        d.arena.shrink_to_fit();
    if (d.rows.capacity() - d.rows.size() > d.rows.size() / 4) {
        d.starts.shrink_to_fit();
        d.rows.shrink_to_fit();
        d.orders.shrink_to_fit();
        d.flags.shrink_to_fit();
    }
    d.itemOfContent.shrink();
    // The read's strings are gone: give their pages back.
    releaseFreeMemory();
    pending_.fetch_sub(1);
    std::vector<std::function<void()>> waiting;
    waiting.swap(afterRead_);
    for (auto &job : waiting)
        job();
}

bool SearchIndex::isReady() const
{
    return requested_.load() && pending_.load() == 0;
}

void SearchIndex::whenReady(std::function<void()> done)
{
    prepare();
    queue_->async([this, done = std::move(done)]() mutable { afterTheRead(std::move(done)); });
}

void SearchIndex::afterTheRead(std::function<void()> job)
{
    if (data_->reading)
        afterRead_.push_back(std::move(job));
    else
        job();
}

void SearchIndex::saved(const SaveNotification &note)
{
    if (!requested_.load())
        return; // nothing read yet: the first read sees this save
    // Changes of other properties (the number of copies, the digest, list orders) leave
    // the texts and the order as they are: nothing to read again.
    static const QSet<QString> itemKeys{QStringLiteral("pinyin"), QStringLiteral("title"), QStringLiteral("alias"),
                                        QStringLiteral("lastCopiedAt"), QStringLiteral("contents")};
    static const QSet<QString> contentKeys{QStringLiteral("type"), QStringLiteral("metadata"), QStringLiteral("value"),
                                           QStringLiteral("persistentId"), QStringLiteral("isMetadataFull"),
                                           QStringLiteral("item")};
    const auto touches = [&note](const ObjectId &id, const QSet<QString> &keys) {
        const auto it = note.changedKeys.constFind(id);
        if (it == note.changedKeys.cend())
            return true;
        for (const QString &key : *it)
            if (keys.contains(key))
                return true;
        return false;
    };
    std::vector<qint64> items, goneItems, contents, goneContents;
    for (const ObjectId &id : note.inserted) {
        if (id.entity() == EntityKind::HistoryItem)
            items.push_back(id.rowId());
        else if (id.entity() == EntityKind::HistoryItemContent)
            contents.push_back(id.rowId());
    }
    for (const ObjectId &id : note.updated) {
        if (id.entity() == EntityKind::HistoryItem && touches(id, itemKeys))
            items.push_back(id.rowId());
        else if (id.entity() == EntityKind::HistoryItemContent && touches(id, contentKeys))
            contents.push_back(id.rowId());
    }
    for (const ObjectId &id : note.deleted) {
        if (id.entity() == EntityKind::HistoryItem)
            goneItems.push_back(id.rowId());
        else if (id.entity() == EntityKind::HistoryItemContent)
            goneContents.push_back(id.rowId());
    }
    if (items.empty() && goneItems.empty() && contents.empty() && goneContents.empty())
        return;
    pending_.fetch_add(1);
    queue_->async([this, items = std::move(items), goneItems = std::move(goneItems), contents = std::move(contents),
                   goneContents = std::move(goneContents)]() mutable {
        Data &d = *data_;
        // While the first read goes on, the items read so far follow the saves like the
        // rest; the batches still to come read the others as they are by then.
        if ((d.built || d.reading) && db_) {
            std::unordered_set<qint64> reread(items.begin(), items.end());
            for (qint64 c : goneContents)
                if (const std::optional<qint64> item = d.itemOfContent.forget(c))
                    reread.insert(*item);
            if (!contents.empty()) {
                SqlStatement st = db_->prepare(QStringLiteral("SELECT id, item_id, type FROM HistoryItemContent "
                                                              "WHERE id IN (SELECT value FROM json_each(?))"));
                st.bindAll({SearchCandidateReader::rowsJson(QList<qint64>(contents.begin(), contents.end()))});
                while (st.step()) {
                    if (st.isNull(1))
                        continue;
                    reread.insert(st.int64(1));
                    if (searchedContentTypes().contains(st.text(2)))
                        d.itemOfContent.note(st.int64(0), st.int64(1));
                }
            }
            std::unordered_set<qint64> gone(goneItems.begin(), goneItems.end());
            for (qint64 row : goneItems)
                reread.erase(row);
            // Items that no longer exist are not read back: they leave the index.
            gone.insert(reread.begin(), reread.end());
            d.remove(gone);
            if (!reread.empty()) {
                const SearchCandidateReader reader(contentDirectory_);
                reader.forEach(*db_, SearchCandidateReader::rowsJson(QList<qint64>(reread.begin(), reread.end())),
                               [&](SearchCandidate &&c) {
                                   d.append(c);
                                   if (d.reading)
                                       d.putBySaves.insert(c.row);
                               });
            }
            d.compactIfWorthIt();
        }
        pending_.fetch_sub(1);
    });
}

void SearchIndex::search(const SearchQuery &query, bool soFar, Cancelled cancelled, std::function<void(Rows, bool)> done,
                         std::function<std::vector<qint64>(std::vector<std::uint32_t> &hits)> answer)
{
    prepare();
    auto job = [this, query, cancelled = std::move(cancelled), done = std::move(done), answer = std::move(answer)] {
        const auto stopped = [&] { return cancelled && cancelled(); };
        const bool whole = !data_->reading;
        if (stopped()) {
            done(std::nullopt, whole);
            return;
        }
        if (whole && !data_->built) {
            done(std::vector<qint64>(), whole); // the store could not be read: nothing found
            return;
        }
        std::vector<std::uint32_t> hits = data_->matching(query, cancelled);
        if (stopped()) {
            done(std::nullopt, whole);
            return;
        }
        std::vector<qint64> rows = answer(hits);
        hits = {};
        done(std::move(rows), whole);
    };
    queue_->async([this, soFar, job = std::move(job)]() mutable {
        if (soFar)
            job();
        else
            afterTheRead(std::move(job));
    });
}

std::function<std::vector<qint64>(std::vector<std::uint32_t> &)> SearchIndex::newest(std::size_t limit) const
{
    return [this, limit](std::vector<std::uint32_t> &hits) {
        const Data &d = *data_;
        const auto newer = [&](std::uint32_t a, std::uint32_t b) {
            return d.orders[a] != d.orders[b] ? d.orders[a] > d.orders[b] : d.rows[a] < d.rows[b];
        };
        const std::size_t n = std::min(limit, hits.size());
        std::partial_sort(hits.begin(), hits.begin() + qsizetype(n), hits.end(), newer);
        std::vector<qint64> rows;
        rows.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            rows.push_back(d.rows[hits[i]]);
        return rows;
    };
}

void SearchIndex::match(const SearchQuery &query, std::size_t limit, Cancelled cancelled, std::function<void(Rows)> done)
{
    search(query, false, std::move(cancelled), [done = std::move(done)](Rows rows, bool) { done(std::move(rows)); },
           newest(limit));
}

void SearchIndex::matchSoFar(const SearchQuery &query, std::size_t limit, Cancelled cancelled,
                             std::function<void(Rows, bool whole)> done)
{
    search(query, true, std::move(cancelled), std::move(done), newest(limit));
}

std::function<std::vector<qint64>(std::vector<std::uint32_t> &)>
SearchIndex::within(std::shared_ptr<const std::vector<qint64>> rows) const
{
    return [this, rows = std::move(rows)](std::vector<std::uint32_t> &hits) {
        std::vector<qint64> found;
        found.reserve(hits.size());
        for (std::uint32_t slot : hits)
            found.push_back(data_->rows[slot]);
        std::sort(found.begin(), found.end());
        std::vector<qint64> out;
        for (qint64 row : *rows)
            if (std::binary_search(found.begin(), found.end(), row))
                out.push_back(row);
        return out;
    };
}

void SearchIndex::filter(std::shared_ptr<const std::vector<qint64>> rows, const SearchQuery &query, Cancelled cancelled,
                         std::function<void(Rows)> done)
{
    search(query, false, std::move(cancelled), [done = std::move(done)](Rows found, bool) { done(std::move(found)); },
           within(std::move(rows)));
}

void SearchIndex::filterSoFar(std::shared_ptr<const std::vector<qint64>> rows, const SearchQuery &query,
                              Cancelled cancelled, std::function<void(Rows, bool whole)> done)
{
    search(query, true, std::move(cancelled), std::move(done), within(std::move(rows)));
}

SearchIndex::Stats SearchIndex::stats()
{
    Stats s;
    queue_->sync([&] {
        const Data &d = *data_;
        s.items = d.live();
        s.arenaBytes = d.arena.size();
        s.textBytes = d.arena.size() - d.deadBytes;
        s.heldBytes = d.arena.capacity() + d.starts.capacity() * sizeof(std::uint32_t)
                      + (d.rows.capacity() + d.orders.capacity()) * sizeof(qint64) + d.flags.capacity()
                      + d.itemOfContent.bytes();
    });
    return s;
}

void SearchIndex::waitForIdle()
{
    queue_->waitForIdle();
}

} // namespace qv
