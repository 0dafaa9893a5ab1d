#include "history/SearchIndex.h"

#include "foundation/Trace.h"
#include "foundation/WorkerShutdown.h"
#include "history/ItemMatcher.h"
#include "platform/MemoryRelease.h"
#include "store/ContentFileDataStorage.h"
#include "store/PersistentContainer.h"
#include "store/SerialQueue.h"
#include "store/SqliteDatabase.h"

#include <QSet>
#include <QThread>
#include <QThreadPool>

#include <lz4.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <latch>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv {

namespace {

// The text lower-cased as QString::toLower does it, as UTF-8 into `out`: a text of ASCII
// byte by byte (where only A to Z change), any other through a QString.
void lowerUtf8(QByteArrayView text, std::string &out)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t n = std::size_t(text.size());
    // Both loops without a branch, so that the compiler does them many bytes at a time.
    unsigned char high = 0;
    for (std::size_t i = 0; i < n; ++i)
        high |= bytes[i];
    if (high & 0x80) {
        const QByteArray lowered = QString::fromUtf8(text).toLower().toUtf8();
        out.assign(lowered.constData(), std::size_t(lowered.size()));
        return;
    }
    out.resize(n);
    char *__restrict to = out.data();
    for (std::size_t i = 0; i < n; ++i)
        to[i] = char(bytes[i] | (unsigned(bytes[i] - 'A') < 26u ? 0x20 : 0));
}

// The first place in `hay` where `needle` (two bytes or more) starts. The bytes of the
// needle's ends are compared sixteen places at a time; only where both agree are the
// bytes between compared. That comparing is bounded by the needle's length, so a long
// needle (a pasted text) goes to the C library's search, linear in the text.
const char *findBytes(const char *hay, std::size_t size, const std::string &needle)
{
    constexpr std::size_t kShortNeedle = 64;
    const std::size_t n = needle.size();
    if (n == 0 || n > size)
        return nullptr;
    if (n == 1)
        return static_cast<const char *>(std::memchr(hay, needle[0], size));
    if (n > kShortNeedle)
        return static_cast<const char *>(memmem(hay, size, needle.data(), n));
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

// The table of occursIn for `needle`: border[i] is the length of the longest proper
// prefix of needle[0..i] that also ends it.
void makeBorders(std::string_view needle, std::vector<std::uint32_t> &border)
{
    border.resize(needle.size());
    if (needle.empty())
        return;
    border[0] = 0;
    for (std::size_t i = 1, k = 0; i < needle.size(); ++i) {
        while (k > 0 && needle[i] != needle[k])
            k = border[k - 1];
        if (needle[i] == needle[k])
            ++k;
        border[i] = std::uint32_t(k);
    }
}

// Whether `needle` occurs in `hay`, in time linear in both: Knuth, Morris and Pratt's
// walk over `border` (makeBorders), which never steps back in `hay`, with the next place
// the needle's first byte occurs found by memchr while nothing matches. A text like
// "aaaa...ab" looked for in "aaaa...a" costs what any other text of that length does.
bool occursIn(std::string_view hay, std::string_view needle, const std::vector<std::uint32_t> &border)
{
    const std::size_t m = needle.size(), n = hay.size();
    if (m == 0)
        return true;
    if (m > n)
        return false;
    std::size_t k = 0; // bytes of the needle matched so far
    for (std::size_t i = 0; i < n; ++i) {
        if (k == 0) {
            if (n - i < m)
                return false;
            const void *at = std::memchr(hay.data() + i, needle[0], n - i);
            if (!at)
                return false;
            i = std::size_t(static_cast<const char *>(at) - hay.data());
        }
        while (k > 0 && hay[i] != needle[k])
            k = border[k - 1];
        if (hay[i] == needle[k] && ++k == m)
            return true;
    }
    return false;
}

// Item rows, one per entry. Rows below 2^32 - 1 (every row short of four billion
// inserts) are kept in half the room; the others beside them, by entry.
class EntryRows {
public:
    void reserve(std::size_t count) { narrow_.reserve(count); }
    void push(qint64 row)
    {
        if (row >= 0 && row < qint64(kWide)) {
            narrow_.push_back(std::uint32_t(row));
            return;
        }
        wide_.push_back({std::uint32_t(narrow_.size()), row});
        narrow_.push_back(kWide);
    }
    qint64 operator[](std::size_t i) const
    {
        const std::uint32_t row = narrow_[i];
        if (row != kWide)
            return row;
        const auto at = std::lower_bound(wide_.begin(), wide_.end(), std::uint32_t(i),
                                         [](const auto &w, std::uint32_t entry) { return w.first < entry; });
        return at->second;
    }
    std::size_t size() const { return narrow_.size(); }
    std::size_t capacity() const { return narrow_.capacity(); }
    void shrink()
    {
        narrow_.shrink_to_fit();
        wide_.shrink_to_fit();
    }
    std::size_t bytes() const { return narrow_.capacity() * sizeof(narrow_[0]) + wide_.capacity() * sizeof(wide_[0]); }

private:
    static constexpr std::uint32_t kWide = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> narrow_;
    std::vector<std::pair<std::uint32_t, qint64>> wide_; // in order of entries
};

// The buffer a thread decompresses a block into.
struct BlockReader {
    std::string raw;
};

BlockReader &blockReader()
{
    thread_local BlockReader reader;
    return reader;
}

// Runs work(i, onCaller) for every i below `count`, on the calling thread and on up to
// the pool's threads, each taking the next index as it is done with one. Stops handing
// out indexes once some work returns false.
void forEachIndex(QThreadPool *pool, std::size_t count, const std::function<bool(std::size_t, bool onCaller)> &work)
{
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    const auto run = [&](bool onCaller) {
        while (!stop.load(std::memory_order_relaxed)) {
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= count)
                return;
            if (!work(i, onCaller))
                stop.store(true, std::memory_order_relaxed);
        }
    };
    // A few blocks are scanned sooner than threads are woken.
    const int helpers = pool && count >= 8 ? int(std::min<std::size_t>(std::size_t(pool->maxThreadCount()), count / 4)) : 0;
    std::latch done(helpers);
    for (int h = 0; h < helpers; ++h)
        pool->start([&] {
            run(false);
            done.count_down();
        });
    run(true);
    done.wait();
}

} // namespace

// The texts, lower-cased, one entry per item, laid out one after the other: a search is
// a pass of the needle over them, each hit mapped back to its entry and field. An entry
// begins with kEntry and each of its fields with a mark (kMark plus the field), bytes no
// UTF-8 text holds, so a hit never runs from one field into the next and the mark before
// it names its field. The entries are kept in blocks of about kBlockBytes, each
// compressed once full (texts of one history repeat a lot) and decompressed only while a
// search scans it; the newest entries stay as they are in the open block at the end.
// Besides its texts an entry takes its row, last copy time and flags. A replaced or
// removed item leaves its entry behind, marked dead, until dead ones are worth
// compacting away.
class SearchIndex::Data {
public:
    using Field = ItemMatcher::Field;
    static constexpr int FieldCount = ItemMatcher::FieldCount;
    static constexpr Field Pinyin = ItemMatcher::Pinyin, Title = ItemMatcher::Title, Alias = ItemMatcher::Alias,
                           AliasPinyin = ItemMatcher::AliasPinyin, Metadata = ItemMatcher::Metadata, Ocr = ItemMatcher::Ocr;
    static constexpr unsigned char kMark = 0xF8; // 0xF8 to 0xFF never occur in UTF-8
    static constexpr unsigned char kEntry = kMark + FieldCount;
    static_assert(kEntry < 0x100);
    static constexpr std::size_t kBlockBytes = 64 * 1024;
    enum Flag : std::uint8_t { Image = 1, Dead = 2 };

    struct Block {
        std::string packed;         // the entries' texts, compressed unless `raw`
        std::uint32_t rawSize = 0;  // their size as searched
        std::uint32_t first = 0;    // the first entry
        std::uint32_t count = 0;
        std::uint32_t live = 0;     // entries not dead
        bool hasImage = false;
        bool raw = false;
    };

    // Makes the entries of items: their texts lower-cased, each field behind its mark,
    // a field whose text another field holds left out. Any thread may have one.
    class Maker {
    public:
        // Appends the entry of `c` to `out`; its flags.
        std::uint8_t make(const SearchCandidateUtf8 &c, std::string &out);

    private:
        std::string text[FieldCount + 1]; // an entry's texts while it is made, reused
        std::vector<std::uint32_t> border; // the comparison's table, reused
    };

    // Entries made on a thread that reads the store, added to the index on its worker as
    // they are.
    struct Entries {
        std::uint64_t seen = 0;          // saves told of before the texts were read
        std::string texts;               // the entries one after the other
        std::vector<std::uint32_t> ends; // where each one ends in `texts`
        std::vector<qint64> rows, orders;
        std::vector<std::uint8_t> flags;

        void clear()
        {
            texts.clear();
            ends.clear();
            rows.clear();
            orders.clear();
            flags.clear();
        }
        void add(Maker &maker, const SearchCandidateUtf8 &c)
        {
            flags.push_back(maker.make(c, texts));
            ends.push_back(std::uint32_t(texts.size()));
            rows.push_back(c.row);
            orders.push_back(orderOf(c));
        }
    };

    static qint64 orderOf(const SearchCandidateUtf8 &c) { return c.lastCopiedAt.value_or(std::numeric_limits<qint64>::min()); }

    bool built = false;                 // the whole history is read
    bool reading = false;               // steps of the first read are still to come
    // Rows that saves put or removed while the read goes on, each with the number of the
    // save that did so last: texts the read took before that save are older.
    std::unordered_map<qint64, std::uint64_t> putBySaves;
    EntryRows rows;
    std::vector<qint64> orders;         // the last copy time; the lowest value for none
    std::vector<std::uint8_t> flags;
    std::vector<Block> blocks;          // in entry order, every one full
    std::string open;                   // the texts of the entries from openFirst on
    std::uint32_t openFirst = 0;
    bool openHasImage = false;
    std::size_t rawBytes = 0;           // of every entry's texts, dead ones included
    std::size_t deadEntries = 0;
    std::size_t blockBytes = kBlockBytes;

    void clear()
    {
        const std::size_t bytes = blockBytes;
        *this = Data();
        blockBytes = bytes;
    }
    std::size_t size() const { return rows.size(); }
    std::size_t live() const { return rows.size() - deadEntries; }
    bool isLive(std::size_t i) const { return !(flags[i] & Dead); }

    // Room for `count` entries read one after the other.
    void expect(std::size_t count)
    {
        rows.reserve(count);
        orders.reserve(count);
        flags.reserve(count);
        open.reserve(blockBytes);
    }

    // Adds the item as a new entry (an earlier entry of it must be removed first).
    void append(const SearchCandidateUtf8 &c)
    {
        const std::size_t before = open.size();
        const std::uint8_t flag = maker.make(c, open);
        addEntry(c.row, orderOf(c), flag, open.size() - before);
    }

    // Adds entries the read made. An item a save has put since its texts were read keeps
    // the save's entry; one a save put before replaces it.
    void absorb(const Entries &e)
    {
        std::vector<char> skip(e.rows.size(), 0);
        if (!putBySaves.empty()) {
            std::unordered_set<qint64> replaced;
            for (std::size_t i = 0; i < e.rows.size(); ++i) {
                const auto it = putBySaves.find(e.rows[i]);
                if (it == putBySaves.end())
                    continue;
                if (it->second > e.seen)
                    skip[i] = 1;
                else
                    replaced.insert(e.rows[i]);
                putBySaves.erase(it); // no other part of the read holds this row
            }
            remove(replaced);
        }
        std::size_t from = 0;
        for (std::size_t i = 0; i < e.rows.size(); ++i) {
            const std::size_t to = e.ends[i];
            if (!skip[i]) {
                open.append(e.texts, from, to - from);
                addEntry(e.rows[i], e.orders[i], e.flags[i], to - from);
            }
            from = to;
        }
    }

    void addEntry(qint64 row, qint64 order, std::uint8_t flag, std::size_t bytes)
    {
        rawBytes += bytes;
        rows.push(row);
        orders.push_back(order);
        flags.push_back(flag);
        openHasImage = openHasImage || (flag & Image);
        if (open.size() >= blockBytes)
            seal();
    }

    // The longest text compared with the others when an entry is made (bytes): well
    // beyond the summary and pinyin of an item copied here (2000 characters).
    static constexpr std::size_t kCompareBytes = 16 * 1024;

    Maker maker; // the saves'

    // Compresses the open block's entries into a block of their own.
    void seal()
    {
        if (open.empty())
            return;
        Block b;
        b.first = openFirst;
        b.count = std::uint32_t(size() - openFirst);
        for (std::size_t i = openFirst; i < size(); ++i)
            b.live += isLive(i) ? 1 : 0;
        b.rawSize = std::uint32_t(open.size());
        b.hasImage = openHasImage;
        std::string &scratch = blockReader().raw;
        scratch.resize(std::size_t(LZ4_compressBound(int(open.size()))));
        const int packed = LZ4_compress_default(open.data(), scratch.data(), int(open.size()), int(scratch.size()));
        if (packed <= 0 || std::size_t(packed) >= open.size()) {
            b.packed = open;
            b.raw = true;
        } else {
            b.packed.assign(scratch.data(), std::size_t(packed));
        }
        if (b.count)
            blocks.push_back(std::move(b));
        openFirst = std::uint32_t(size());
        openHasImage = false;
        if (open.capacity() > 2 * blockBytes) {
            open = std::string(); // a huge entry's room goes with it
            open.reserve(blockBytes);
        } else {
            open.clear();
        }
    }

    // The texts of a block, decompressed into this thread's buffer; null when they cannot be.
    static const std::string *unpack(const Block &b)
    {
        BlockReader &reader = blockReader();
        if (b.raw) {
            reader.raw = b.packed;
            return &reader.raw;
        }
        reader.raw.resize(b.rawSize);
        const int got = LZ4_decompress_safe(b.packed.data(), reader.raw.data(), int(b.packed.size()), int(b.rawSize));
        if (got < 0 || std::size_t(got) != b.rawSize)
            return nullptr;
        return &reader.raw;
    }

    void kill(std::size_t i)
    {
        flags[i] |= Dead;
        ++deadEntries;
        if (i >= openFirst)
            return;
        // The block of entry i: the last one that starts at or before it.
        const auto at = std::upper_bound(blocks.begin(), blocks.end(), std::uint32_t(i),
                                         [](std::uint32_t entry, const Block &b) { return entry < b.first; })
                        - 1;
        if (--at->live == 0)
            at->packed = std::string(); // nothing in it is searched again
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

    // Drops removed entries once they are a good part of the entries.
    void compactIfWorthIt()
    {
        if (deadEntries < 1024 || deadEntries * 4 < rows.size())
            return;
        Data packed;
        packed.blockBytes = blockBytes;
        packed.expect(live());
        const auto keep = [&](const char *raw, std::size_t size, std::size_t first) {
            std::size_t entry = first;
            for (std::size_t at = 0; at < size; ++entry) {
                const std::size_t end = nextEntry(raw, size, at + 1);
                if (isLive(entry)) {
                    const std::size_t from = packed.open.size();
                    packed.open.append(raw + at, end - at);
                    packed.rawBytes += packed.open.size() - from;
                    packed.rows.push(rows[entry]);
                    packed.orders.push_back(orders[entry]);
                    packed.flags.push_back(flags[entry]);
                    packed.openHasImage = packed.openHasImage || (flags[entry] & Image);
                    if (packed.open.size() >= packed.blockBytes)
                        packed.seal();
                }
                at = end;
            }
        };
        for (const Block &b : blocks) {
            if (b.live == 0)
                continue;
            const std::string *raw = unpack(b);
            if (!raw)
                return; // kept as it is: nothing is lost
            // The buffer is this thread's, and sealing the packed blocks reuses it.
            const std::string texts = *raw;
            keep(texts.data(), texts.size(), b.first);
        }
        keep(open.data(), open.size(), openFirst);
        packed.built = built;
        packed.reading = reading;
        packed.putBySaves = std::move(putBySaves);
        *this = std::move(packed);
        blocks.shrink_to_fit();
    }

    // The entries that match, in entry order: the rule of ItemMatcher::matches, run
    // needle by needle over the texts block by block rather than item by item.
    std::vector<std::uint32_t> matching(const SearchQuery &query, const Cancelled &cancelled, QThreadPool *pool) const
    {
        std::vector<char> hit(size(), 0);
        const ItemMatcher::Needles needles(query);
        if (needles.typed.empty()) {
            for (std::size_t i = 0; i < size(); ++i)
                hit[i] = isLive(i);
        } else {
            // The query as typed is looked for only in blocks where some field is searched
            // with it (an image's recognised text).
            const bool typed = needles.typed != needles.compact;
            bool typedIn[2] = {false, false};
            for (int image = 0; image < 2; ++image)
                for (int f = 0; f < FieldCount; ++f)
                    typedIn[image] = typedIn[image] || ItemMatcher::searches(Field(f), ItemMatcher::Typed, image);
            const auto scanTexts = [&](const char *raw, std::size_t size, std::size_t first, bool hasImage) {
                scan(needles.compact, ItemMatcher::Compact, raw, size, first, hit);
                if (typed && typedIn[hasImage ? 1 : 0])
                    scan(needles.typed, ItemMatcher::Typed, raw, size, first, hit);
            };
            std::atomic<bool> stopped{false};
            forEachIndex(pool, blocks.size(), [&](std::size_t i, bool onCaller) {
                if (onCaller && cancelled && cancelled()) {
                    stopped.store(true);
                    return false;
                }
                const Block &b = blocks[i];
                if (b.live == 0)
                    return true;
                if (const std::string *raw = unpack(b))
                    scanTexts(raw->data(), raw->size(), b.first, b.hasImage);
                return true;
            });
            if (stopped.load() || (cancelled && cancelled()))
                return {};
            scanTexts(open.data(), open.size(), openFirst, openHasImage);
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

    // The bytes held, room to grow included.
    std::size_t heldBytes() const
    {
        std::size_t bytes = blocks.capacity() * sizeof(Block) + open.capacity() + rows.bytes()
                            + orders.capacity() * sizeof(qint64) + flags.capacity();
        for (const Block &b : blocks)
            bytes += b.packed.capacity();
        return bytes;
    }
    std::size_t packedBytes() const
    {
        std::size_t bytes = open.size();
        for (const Block &b : blocks)
            bytes += b.packed.size();
        return bytes;
    }

private:

    static bool isMark(char c) { return static_cast<unsigned char>(c) >= kMark; }
    // Where the entry after the one that holds `from - 1` begins.
    static std::size_t nextEntry(const char *raw, std::size_t size, std::size_t from)
    {
        if (from >= size)
            return size;
        const void *at = std::memchr(raw + from, kEntry, size - from);
        return at ? std::size_t(static_cast<const char *>(at) - raw) : size;
    }

    // Marks the entries of one block's texts (`raw`, whose first entry is `first`) where
    // `needle` lies inside a field that is searched with this form of the query.
    void scan(const std::string &needle, ItemMatcher::Form form, const char *raw, std::size_t size, std::size_t first,
              std::vector<char> &hit) const
    {
        if (needle.empty() || size == 0)
            return;
        const std::size_t n = needle.size();
        // Where every field an entry keeps is searched with this form, a hit needs no look
        // at its field (the recognised text is kept only beside an image).
        bool everyField[2] = {true, true};
        for (int image = 0; image < 2; ++image)
            for (int f = 0; f < FieldCount; ++f)
                if (f != Ocr || image)
                    everyField[image] = everyField[image] && ItemMatcher::searches(Field(f), form, image);
        // The entry the scan is in: it begins at `begin` and ends at `end`.
        std::size_t entry = first;
        std::size_t end = nextEntry(raw, size, 1);
        std::size_t pos = 0;
        while (pos + n <= size) {
            const char *p = findBytes(raw + pos, size - pos, needle);
            if (!p)
                break;
            const std::size_t off = std::size_t(p - raw);
            while (off >= end) {
                ++entry;
                end = nextEntry(raw, size, end + 1);
            }
            if (!isLive(entry) || hit[entry]) {
                pos = end;
                continue;
            }
            const bool image = flags[entry] & Image;
            bool searched = everyField[image];
            if (!searched) {
                // A hit lies in a field, which begins with its mark.
                std::size_t mark = off;
                while (!isMark(raw[mark]))
                    --mark;
                searched = ItemMatcher::searches(Field(static_cast<unsigned char>(raw[mark]) - kMark), form, image);
            }
            if (searched) {
                hit[entry] = 1;
                pos = end;
            } else {
                // The rest of this field holds no hit of this form either.
                pos = off + 1;
                while (pos < end && !isMark(raw[pos]))
                    ++pos;
            }
        }
    }
};

std::uint8_t SearchIndex::Data::Maker::make(const SearchCandidateUtf8 &c, std::string &out)
{
    std::string *text = this->text;
    const std::optional<SearchCandidateUtf8::Span> *fields[FieldCount] = {&c.pinyin, &c.title,    &c.alias,
                                                                          &c.aliasPinyin, &c.metadata, &c.ocrText};
    for (int f = 0; f < FieldCount; ++f) {
        text[f].clear();
        if (*fields[f] && (f != Ocr || c.hasImagePreview))
            lowerUtf8(c.text(*fields[f]), text[f]);
    }
    // Every field but the OCR text is tested with the same needle, which holds no
    // blank; so a field whose text without blanks another field holds adds no match
    // and is not kept (the text's summary within its pinyin, the title within the
    // summary, the alias's pinyin within the alias). The look is linear in the texts,
    // and only texts of an everyday length are compared: a longer one (a synced item
    // may bring tens of kilobytes) is kept as it is, so an entry costs at most a
    // bounded amount of comparing beyond the reading of its texts.
    bool kept[FieldCount];
    for (int f = 0; f < FieldCount; ++f)
        kept[f] = !text[f].empty();
    for (Field f : {Metadata, Title, AliasPinyin, Alias, Pinyin}) {
        if (!kept[f] || text[f].size() > kCompareBytes)
            continue;
        std::string_view bare = text[f];
        if (bare.find(' ') != std::string_view::npos) {
            std::string &blankless = text[FieldCount];
            blankless.resize(bare.size());
            blankless.resize(std::size_t(std::remove_copy(bare.begin(), bare.end(), blankless.begin(), ' ')
                                         - blankless.begin()));
            bare = blankless;
        }
        bool tableMade = false;
        for (Field g : {Pinyin, Title, Alias, AliasPinyin, Metadata}) {
            if (g == f || !kept[g] || text[g].size() > kCompareBytes || text[g].size() < bare.size())
                continue;
            // Most often the text begins the other (the summary its pinyin, the title the
            // text): that needs no table.
            bool held = std::memcmp(text[g].data(), bare.data(), bare.size()) == 0;
            if (!held) {
                if (!tableMade) {
                    makeBorders(bare, border);
                    tableMade = true;
                }
                held = occursIn(text[g], bare, border);
            }
            if (held) {
                kept[f] = false;
                break;
            }
        }
    }
    out += char(kEntry);
    for (int f = 0; f < FieldCount; ++f)
        if (kept[f]) {
            out += char(kMark + f);
            out += text[f];
        }
    return c.hasImagePreview ? Image : 0;
}

SearchIndex::SearchIndex(PersistentContainer &container, QString contentDirectory, QObject *parent)
    : QObject(parent)
    , container_(container)
    , contentDirectory_(std::move(contentDirectory))
    , data_(std::make_unique<Data>())
    , scanPool_(std::make_unique<QThreadPool>())
    , readPool_(std::make_unique<QThreadPool>())
    , queue_(std::make_unique<SerialQueue>(QStringLiteral("search-index")))
{
    // The read's thread ends soon after it: it is not needed again.
    readPool_->setMaxThreadCount(1);
    readPool_->setExpiryTimeout(1000);
    // The index's worker scans too: a few more threads share the blocks with it.
    scanPool_->setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, 3));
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
    stop();
    // The worker may still start the read's thread (its first task asks for it), and the
    // read's thread hands its last entries to the worker: the worker's tasks run out first,
    // then the read ends, then the worker. A read started after its wait met a worker
    // already gone at the end of a short run.
    queue_->waitForIdle();
    readPool_->waitForDone();
    queue_.reset();
}

void SearchIndex::ensureConnection()
{
    if (!db_)
        db_ = container_.openConnection();
}

void SearchIndex::prepare()
{
    if (stopping_->load() || requested_.exchange(true))
        return;
    pending_.fetch_add(1);
    queue_->async([this] {
        ensureConnection();
        Data &d = *data_;
        d.clear();
        if (const std::size_t bytes = blockBytes_.load())
            d.blockBytes = bytes;
        d.reading = true;
        std::optional<qint64> count;
        if (db_) {
            SqlStatement st = db_->prepare(QStringLiteral("SELECT COUNT(*) FROM HistoryItem"));
            if (st.step())
                count = std::max<qint64>(st.int64(0), 0);
        }
        if (!count) {
            readFailed_ = true;
            finishRead();
            return;
        }
        d.expect(std::size_t(*count));
        readFailed_ = false;
        readClock_.start();
        printTrace(QStringLiteral("[SearchIndex] read started items=%1").arg(*count));
        // A thread of the read's own reads the rows, highest first; the worker takes in
        // what it reads a step at a time. (Threads reading parts of the rows side by side
        // cost a third more processor time and, on a busy machine, took no less time.)
        readPool_->start([this] { readRows(); });
    });
}

void SearchIndex::prepareIfLong()
{
    if (stopping_->load() || requested_.load())
        return;
    queue_->async([this] {
        ensureConnection();
        if (!db_ || stopping_->load())
            return;
        SqlStatement st = db_->prepare(QStringLiteral("SELECT COUNT(*) FROM HistoryItem"));
        if (st.step() && st.int64(0) >= kLongHistory)
            prepare();
    });
}

void SearchIndex::readRows()
{
    std::unique_ptr<SqliteDatabase> db = container_.openConnection();
    const SearchCandidateReader reader(contentDirectory_);
    Data::Maker maker;
    // Two steps' entries, each filled again once the worker has taken it in: a step is
    // read while the worker takes in the one before, and handed over once the worker is
    // done with that one, so that work asked meanwhile runs before it. The read holds no
    // more than two steps, their room kept from step to step.
    struct Step {
        Data::Entries entries;
        bool withWorker = false; // under the flight lock
    };
    std::shared_ptr<Step> steps[2] = {std::make_shared<Step>(), std::make_shared<Step>()};
    const auto waitFor = [this](const Step &step) {
        std::unique_lock lock(flightMutex_);
        flightCv_.wait(lock, [&] { return !step.withWorker || stopping_->load(); });
        return !stopping_->load();
    };
    std::optional<qint64> cursor;
    bool ok = db != nullptr;
    for (int at = 0; ok; at = 1 - at) {
        const std::shared_ptr<Step> &step = steps[at];
        Data::Entries &entries = step->entries;
        entries.clear();
        // The program quits: the read ends here, between two steps.
        if (WorkerShutdown::quitRequested())
            stop();
        // Saves told of from here on may have changed what this step reads.
        entries.seen = savesTold_.load();
        SearchCandidateReader::StepLimits limits;
        limits.items = batchSize_.load();
        limits.bytes = stepBytes_.load();
        std::optional<SearchCandidateReader::Step> read;
        if (!stopping_->load() && db->exec(QStringLiteral("BEGIN DEFERRED"))) {
            read = reader.forEachBelow(
                *db, cursor, limits, [&](const SearchCandidateUtf8 &c) { entries.add(maker, c); }, stopping_.get());
            db->exec(QStringLiteral("COMMIT"));
        }
        if (!read || !waitFor(*steps[1 - at])) {
            ok = false;
            break;
        }
        if (!entries.rows.empty())
            cursor = entries.rows.back();
        {
            std::lock_guard lock(flightMutex_);
            step->withWorker = true;
        }
        queue_->async([this, step] {
            if (!stopping_->load()) {
                data_->absorb(step->entries);
                if (afterBatch_)
                    afterBatch_();
            }
            {
                std::lock_guard lock(flightMutex_);
                step->withWorker = false;
            }
            flightCv_.notify_all();
        });
        if (read->ended)
            break;
    }
    queue_->async([this, ok] {
        readFailed_ = readFailed_ || !ok;
        finishRead();
    });
}

void SearchIndex::setBatching(int items, std::function<void()> afterBatch, std::size_t bytes)
{
    batchSize_.store(std::max(items, 1));
    stepBytes_.store(std::max<std::size_t>(bytes, 1));
    afterBatch_ = std::move(afterBatch);
}

void SearchIndex::stop()
{
    {
        std::lock_guard lock(flightMutex_);
        stopping_->store(true);
    }
    flightCv_.notify_all();
}

void SearchIndex::setBlockBytes(std::size_t bytes)
{
    blockBytes_.store(std::max<std::size_t>(bytes, 1));
}

void SearchIndex::finishRead()
{
    Data &d = *data_;
    const bool stopped = stopping_->load();
    if (readFailed_ || stopped) {
        printTrace(QStringLiteral("[SearchIndex] read %1 items=%2").arg(stopped ? QStringLiteral("stopped") : QStringLiteral("failed")).arg(d.live()));
        d.clear();
        requested_.store(false); // the next search reads again
    } else {
        d.built = true;
        if (readClock_.isValid())
            printTrace(QStringLiteral("[SearchIndex] read ended items=%1 ms=%2").arg(d.live()).arg(readClock_.elapsed()));
    }
    d.reading = false;
    d.putBySaves = {};
    if (d.rows.capacity() - d.rows.size() > d.rows.size() / 4) {
        d.rows.shrink();
        d.orders.shrink_to_fit();
        d.flags.shrink_to_fit();
    }
    d.blocks.shrink_to_fit();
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
    // A removed content needs no look of its own: the item it leaves is among the updated
    // ones (its contents changed) and is read again.
    std::vector<qint64> items, goneItems, contents;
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
    }
    if (items.empty() && goneItems.empty() && contents.empty())
        return;
    pending_.fetch_add(1);
    // The save's number: a step of the read that began before it was told may hold texts
    // older than the save's.
    const std::uint64_t number = savesTold_.fetch_add(1) + 1;
    queue_->async([this, number, items = std::move(items), goneItems = std::move(goneItems), contents = std::move(contents)]() mutable {
        Data &d = *data_;
        // While the first read goes on, the items read so far follow the saves like the
        // rest; the batches still to come read the others as they are by then.
        if ((d.built || d.reading) && db_) {
            std::unordered_set<qint64> reread(items.begin(), items.end());
            if (!contents.empty()) {
                SqlStatement st = db_->prepare(QStringLiteral("SELECT item_id FROM HistoryItemContent "
                                                              "WHERE id IN (SELECT value FROM json_each(?))"));
                st.bindAll({SearchCandidateReader::rowsJson(QList<qint64>(contents.begin(), contents.end()))});
                while (!stopping_->load(std::memory_order_relaxed) && st.step()) {
                    if (!st.isNull(0))
                        reread.insert(st.int64(0));
                }
            }
            std::unordered_set<qint64> gone(goneItems.begin(), goneItems.end());
            for (qint64 row : goneItems)
                reread.erase(row);
            // Items that no longer exist are not read back: they leave the index.
            gone.insert(reread.begin(), reread.end());
            d.remove(gone);
            // Parts of the read that took these items' texts before this save leave them
            // as the save has them (or gone).
            if (d.reading)
                for (qint64 row : gone)
                    d.putBySaves[row] = number;
            // A save of many items (a split's lines) is read back a part at a time, so
            // that a quit stops it between two parts.
            const SearchCandidateReader reader(contentDirectory_);
            const QList<qint64> back(reread.begin(), reread.end());
            constexpr qsizetype kPart = 2048;
            for (qsizetype at = 0; at < back.size() && !stopping_->load(); at += kPart)
                reader.forEachUtf8(*db_, SearchCandidateReader::rowsJson(back.mid(at, kPart)),
                                   [&](const SearchCandidateUtf8 &c) { d.append(c); },
                                   stopping_.get());
            d.compactIfWorthIt();
        }
        pending_.fetch_sub(1);
    });
}

void SearchIndex::search(const SearchQuery &query, bool soFar, Cancelled cancelled, std::function<void(Rows, bool)> done,
                         std::function<std::vector<qint64>(std::vector<std::uint32_t> &hits)> answer)
{
    prepare();
    // Asked to stop, a search ends as a cancelled one does.
    cancelled = [stopping = stopping_, cancelled = std::move(cancelled)] {
        return stopping->load(std::memory_order_relaxed) || WorkerShutdown::quitRequested() || (cancelled && cancelled());
    };
    auto job = [this, query, cancelled = std::move(cancelled), done = std::move(done), answer = std::move(answer)] {
        const auto stopped = [&] { return cancelled(); };
        const bool whole = !data_->reading;
        if (stopped()) {
            done(std::nullopt, whole);
            return;
        }
        if (whole && !data_->built) {
            done(std::vector<qint64>(), whole); // the store could not be read: nothing found
            return;
        }
        std::vector<std::uint32_t> hits = data_->matching(query, cancelled, scanPool_.get());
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
        s.arenaBytes = d.rawBytes;
        s.textBytes = d.rawBytes;
        s.packedBytes = d.packedBytes();
        s.heldBytes = d.heldBytes();
    });
    return s;
}

void SearchIndex::waitForIdle()
{
    // The worker starts the read's thread, which hands its steps back to it.
    queue_->waitForIdle();
    readPool_->waitForDone();
    queue_->waitForIdle();
}

} // namespace qv
