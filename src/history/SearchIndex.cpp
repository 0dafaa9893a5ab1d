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

} // namespace

// The texts, lower-cased, one entry per item, laid out one after the other in a single
// buffer: a search is a few passes of memmem over that buffer, each hit mapped back to
// its entry and field. A replaced or removed item leaves its bytes behind until they are
// worth compacting away.
class SearchIndex::Data {
public:
    using Field = ItemMatcher::Field;
    static constexpr int FieldCount = ItemMatcher::FieldCount;
    static constexpr Field Pinyin = ItemMatcher::Pinyin, Title = ItemMatcher::Title, Alias = ItemMatcher::Alias,
                           AliasPinyin = ItemMatcher::AliasPinyin, Metadata = ItemMatcher::Metadata, Ocr = ItemMatcher::Ocr;
    struct Entry {
        qint64 row = 0;
        qint64 order = 0; // the last copy time; the lowest value for none
        std::uint32_t start = 0;
        std::uint32_t length[FieldCount] = {};
        bool hasImage = false;
        bool dead = false;
        std::uint32_t total() const
        {
            std::uint32_t n = 0;
            for (std::uint32_t l : length)
                n += l;
            return n;
        }
    };

    bool built = false;
    std::vector<Entry> entries; // in buffer order
    std::string arena;
    std::size_t deadBytes = 0;
    std::vector<std::pair<qint64, std::uint32_t>> slotOf;  // item row -> entry, by row
    std::vector<std::pair<qint64, qint64>> itemOfContent;    // content row -> item row, by content row

    void clear()
    {
        *this = Data();
    }

    // Room for `count` items read one after the other: the entries at once, the texts as
    // their size becomes known from those read so far. A buffer that doubled as it grew
    // would hold its old and new copies at once, near three times the texts at the peak.
    void expect(std::size_t count)
    {
        expected = count;
        entries.reserve(count);
        slotOf.reserve(count);
    }
    void makeRoomFor(std::size_t bytes)
    {
        const std::size_t needed = arena.size() + bytes;
        if (needed <= arena.capacity())
            return;
        // The average of a few hundred items read so far for those still to come, and an
        // eighth more; before that, or past the count, the buffer grows as it would.
        const std::size_t read = entries.size() + 1;
        if (read < 256 || expected <= read) {
            arena.reserve(std::max(needed, arena.capacity() + arena.capacity() / 2));
            return;
        }
        const std::size_t wanted = needed + std::size_t(double(needed) / double(read) * double(expected - read));
        arena.reserve(wanted + wanted / 8);
    }
    std::size_t expected = 0;

    // Adds the item, replacing its earlier entry.
    void put(const SearchCandidate &c)
    {
        remove(c.row);
        Entry e;
        e.row = c.row;
        e.order = c.lastCopiedAt.value_or(std::numeric_limits<qint64>::min());
        e.hasImage = c.hasImagePreview;
        e.start = std::uint32_t(arena.size());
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
                    text[f].clear();
                    break;
                }
        }
        std::size_t bytes = 0;
        for (int f = 0; f < FieldCount; ++f)
            bytes += text[f].size();
        makeRoomFor(bytes);
        for (int f = 0; f < FieldCount; ++f) {
            e.length[f] = std::uint32_t(text[f].size());
            arena += text[f];
        }
        const auto at = std::lower_bound(slotOf.begin(), slotOf.end(), c.row,
                                         [](const auto &p, qint64 r) { return p.first < r; });
        slotOf.insert(at, {c.row, std::uint32_t(entries.size())});
        entries.push_back(e);
    }

    void remove(qint64 row)
    {
        const auto at = std::lower_bound(slotOf.begin(), slotOf.end(), row, [](const auto &p, qint64 r) { return p.first < r; });
        if (at == slotOf.end() || at->first != row)
            return;
        Entry &e = entries[at->second];
        e.dead = true;
        deadBytes += e.total();
        slotOf.erase(at);
    }

    // Drops the bytes of removed entries once they are a good part of the buffer.
    void compactIfWorthIt()
    {
        if (deadBytes < (std::size_t(4) << 20) || deadBytes * 3 < arena.size())
            return;
        std::vector<Entry> kept;
        std::string packed;
        packed.reserve(arena.size() - deadBytes);
        kept.reserve(slotOf.size());
        for (Entry e : entries) {
            if (e.dead)
                continue;
            const std::uint32_t n = e.total();
            const std::uint32_t start = std::uint32_t(packed.size());
            packed.append(arena, e.start, n);
            e.start = start;
            kept.push_back(e);
        }
        entries = std::move(kept);
        arena = std::move(packed);
        deadBytes = 0;
        slotOf.clear();
        slotOf.reserve(entries.size());
        for (std::uint32_t i = 0; i < entries.size(); ++i)
            slotOf.push_back({entries[i].row, i});
        std::sort(slotOf.begin(), slotOf.end());
    }

    void noteContent(qint64 content, qint64 item)
    {
        const auto at = std::lower_bound(itemOfContent.begin(), itemOfContent.end(), content,
                                         [](const auto &p, qint64 r) { return p.first < r; });
        if (at != itemOfContent.end() && at->first == content)
            at->second = item;
        else
            itemOfContent.insert(at, {content, item});
    }
    std::optional<qint64> forgetContent(qint64 content)
    {
        const auto at = std::lower_bound(itemOfContent.begin(), itemOfContent.end(), content,
                                         [](const auto &p, qint64 r) { return p.first < r; });
        if (at == itemOfContent.end() || at->first != content)
            return std::nullopt;
        const qint64 item = at->second;
        itemOfContent.erase(at);
        return item;
    }

    // The entries that match, in buffer order: the rule of ItemMatcher::matches, run
    // needle by needle over the whole buffer rather than item by item.
    std::vector<std::uint32_t> matching(const SearchQuery &query, const Cancelled &cancelled) const
    {
        std::vector<char> hit(entries.size(), 0);
        const ItemMatcher::Needles needles(query);
        if (needles.typed.empty()) {
            for (std::uint32_t i = 0; i < entries.size(); ++i)
                hit[i] = !entries[i].dead;
        } else {
            if (!scan(needles.compact, ItemMatcher::Compact, hit, cancelled)
                || (needles.typed != needles.compact && !scan(needles.typed, ItemMatcher::Typed, hit, cancelled)))
                return {};
            if (needles.imageWord)
                for (std::uint32_t i = 0; i < entries.size(); ++i)
                    if (entries[i].hasImage && !entries[i].dead)
                        hit[i] = 1;
        }
        std::vector<std::uint32_t> out;
        for (std::uint32_t i = 0; i < entries.size(); ++i)
            if (hit[i])
                out.push_back(i);
        return out;
    }

private:
    // Marks the entries where `needle` lies whole inside one field that is searched with
    // this form of the query. False when cancelled.
    bool scan(const std::string &needle, ItemMatcher::Form form, std::vector<char> &hit, const Cancelled &cancelled) const
    {
        if (needle.empty())
            return true;
        const char *base = arena.data();
        const std::size_t size = arena.size();
        const std::size_t n = std::size_t(needle.size());
        std::size_t pos = 0;
        std::size_t steps = 0;
        while (pos + n <= size) {
            if ((++steps & 4095) == 0 && cancelled && cancelled())
                return false;
            const void *p = memmem(base + pos, size - pos, needle.data(), n);
            if (!p)
                break;
            const std::size_t off = std::size_t(static_cast<const char *>(p) - base);
            const auto next = std::upper_bound(entries.begin(), entries.end(), off,
                                               [](std::size_t o, const Entry &e) { return o < e.start; });
            const std::uint32_t slot = std::uint32_t((next - entries.begin()) - 1);
            const Entry &e = entries[slot];
            const std::size_t end = std::size_t(e.start) + e.total();
            if (e.dead || hit[slot]) {
                pos = end;
                continue;
            }
            std::size_t fieldStart = e.start;
            bool found = false;
            for (int f = 0; f < FieldCount; ++f) {
                const std::size_t fieldEnd = fieldStart + e.length[f];
                if (off < fieldEnd) {
                    found = off + n <= fieldEnd && ItemMatcher::searches(Field(f), form, e.hasImage);
                    break;
                }
                fieldStart = fieldEnd;
            }
            if (found) {
                hit[slot] = 1;
                pos = end;
            } else {
                pos = off + 1;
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
        const SearchCandidateReader reader(contentDirectory_);
        bool ok = db_ && db_->exec(QStringLiteral("BEGIN DEFERRED"));
        if (ok) {
            SqlStatement count = db_->prepare(QStringLiteral("SELECT COUNT(*) FROM HistoryItem"));
            if (count.step())
                d.expect(std::size_t(std::max<qint64>(count.int64(0), 0)));
        }
        ok = ok && reader.forEach(*db_, {}, [&](SearchCandidate &&c) { d.put(c); }, stopping_.get());
        if (ok) {
            const QStringList types(searchedContentTypes().begin(), searchedContentTypes().end());
            SqlStatement st = db_->prepare(QStringLiteral("SELECT c.id, c.item_id FROM HistoryItemContent c "
                                                          "WHERE c.item_id IS NOT NULL AND c.type IN (SELECT value FROM json_each(?)) "
                                                          "ORDER BY c.id"));
            st.bindAll({QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(types)).toJson(QJsonDocument::Compact))});
            while (st.step())
                d.itemOfContent.push_back({st.int64(0), st.int64(1)});
            ok = st.ok();
        }
        if (db_)
            db_->exec(QStringLiteral("COMMIT"));
        if (!ok) {
            d.clear();
            requested_.store(false); // the next search reads again
        }
        d.built = ok;
        // Shrinking copies the whole buffer: only worth it for a good part of it.
        if (d.arena.capacity() - d.arena.size() > d.arena.size() / 4)
            d.arena.shrink_to_fit();
        if (d.entries.capacity() - d.entries.size() > d.entries.size() / 4)
            d.entries.shrink_to_fit();
        // The read's strings are gone: give their pages back.
        releaseFreeMemory();
        pending_.fetch_sub(1);
    });
}

bool SearchIndex::isReady() const
{
    return requested_.load() && pending_.load() == 0;
}

void SearchIndex::whenReady(std::function<void()> done)
{
    prepare();
    queue_->async(std::move(done));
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
        if (d.built && db_) {
            std::unordered_set<qint64> reread(items.begin(), items.end());
            for (qint64 c : goneContents)
                if (const std::optional<qint64> item = d.forgetContent(c))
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
                        d.noteContent(st.int64(0), st.int64(1));
                }
            }
            for (qint64 row : goneItems) {
                d.remove(row);
                reread.erase(row);
            }
            if (!reread.empty()) {
                // Items that no longer exist are not read back: they leave the index.
                for (qint64 row : reread)
                    d.remove(row);
                const SearchCandidateReader reader(contentDirectory_);
                reader.forEach(*db_, SearchCandidateReader::rowsJson(QList<qint64>(reread.begin(), reread.end())),
                               [&](SearchCandidate &&c) { d.put(c); });
            }
            d.compactIfWorthIt();
        }
        pending_.fetch_sub(1);
    });
}

void SearchIndex::search(const SearchQuery &query, Cancelled cancelled, std::function<void(Rows)> done,
                         std::function<std::vector<qint64>(std::vector<std::uint32_t> &hits)> answer)
{
    prepare();
    queue_->async([this, query, cancelled = std::move(cancelled), done = std::move(done), answer = std::move(answer)] {
        const auto stopped = [&] { return cancelled && cancelled(); };
        if (stopped()) {
            done(std::nullopt);
            return;
        }
        if (!data_->built) {
            done(std::vector<qint64>()); // the store could not be read: nothing found
            return;
        }
        std::vector<std::uint32_t> hits = data_->matching(query, cancelled);
        if (stopped()) {
            done(std::nullopt);
            return;
        }
        std::vector<qint64> rows = answer(hits);
        hits = {};
        done(std::move(rows));
    });
}

void SearchIndex::match(const SearchQuery &query, std::size_t limit, Cancelled cancelled, std::function<void(Rows)> done)
{
    search(query, std::move(cancelled), std::move(done), [this, limit](std::vector<std::uint32_t> &hits) {
        const Data &d = *data_;
        const auto newer = [&](std::uint32_t a, std::uint32_t b) {
            const Data::Entry &x = d.entries[a];
            const Data::Entry &y = d.entries[b];
            return x.order != y.order ? x.order > y.order : x.row < y.row;
        };
        const std::size_t n = std::min(limit, hits.size());
        std::partial_sort(hits.begin(), hits.begin() + qsizetype(n), hits.end(), newer);
        std::vector<qint64> rows;
        rows.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            rows.push_back(d.entries[hits[i]].row);
        return rows;
    });
}

void SearchIndex::filter(std::shared_ptr<const std::vector<qint64>> rows, const SearchQuery &query, Cancelled cancelled,
                         std::function<void(Rows)> done)
{
    search(query, std::move(cancelled), std::move(done), [this, rows = std::move(rows)](std::vector<std::uint32_t> &hits) {
        std::vector<qint64> found;
        found.reserve(hits.size());
        for (std::uint32_t slot : hits)
            found.push_back(data_->entries[slot].row);
        std::sort(found.begin(), found.end());
        std::vector<qint64> out;
        for (qint64 row : *rows)
            if (std::binary_search(found.begin(), found.end(), row))
                out.push_back(row);
        return out;
    });
}

SearchIndex::Stats SearchIndex::stats()
{
    Stats s;
    queue_->sync([&] {
        s.items = data_->slotOf.size();
        s.arenaBytes = data_->arena.size();
        s.textBytes = data_->arena.size() - data_->deadBytes;
    });
    return s;
}

void SearchIndex::waitForIdle()
{
    queue_->waitForIdle();
}

} // namespace qv
