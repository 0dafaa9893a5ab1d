/*
 * Reads the searchable texts of history items from the store and matches queries against them in
 * memory. Every read of rows goes through SearchCandidateReader::select: one query over the items,
 * one over their contents, then a merge that hands each candidate to a callback. read() gathers
 * the candidates into a SearchCandidateList, which keeps their lowered UTF-8 texts end to end in
 * one arena and answers match() by byte search. A cancel flag is polled along the way: a cancelled
 * read yields no result or an empty list, a cancelled match the rows found so far.
 */
#include "history/SearchCandidates.h"

#include "foundation/CoreUtils.h"
#include "history/ItemContents.h"
#include "history/MediaType.h"
#include "history/PasteboardType.h"
#include "platform/RegularFile.h"
#include "store/ContentFileName.h"
#include "store/SqliteDatabase.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cstring>
#include <limits>

namespace qv {

namespace {

const QStringList &plainTextTypes()
{
    // The order is a ranking: the index in this list becomes Content::rank in select(), where the
    // lowest one wins.
    static const QStringList types{QStringLiteral("public.utf8-plain-text"), QStringLiteral("public.plain-text"),
                                   QStringLiteral("public.text"), QStringLiteral("com.apple.traditional-mac-plain-text")};
    return types;
}

std::string lowerUtf8(const QString &text)
{
    // Case is folded here, once per text, so that the search can compare plain bytes; needles have
    // to arrive lowered in the same way.
    const QByteArray utf8 = text.toLower().toUtf8();
    return std::string(utf8.constData(), std::size_t(utf8.size()));
}

bool containsBytes(const char *hay, std::size_t hayLength, const std::string &needle)
{
    // An empty needle counts as not found. Comparing bytes is enough for UTF-8: the first byte of
    // a character differs from its continuation bytes, so a valid needle cannot match from the
    // middle of a character.
    if (needle.empty() || needle.size() > hayLength)
        return false;
    return std::search(hay, hay + hayLength, std::boyer_moore_horspool_searcher(needle.begin(), needle.end()))
        != hay + hayLength;
}

} // namespace

void SearchCandidateList::reserve(std::size_t count)
{
    // Covers the entries only; the arena grows as texts are appended.
    entries_.reserve(count);
}

void SearchCandidateList::append(const SearchCandidate &c)
{
    Entry e;
    e.row = c.row;
    e.hasImage = c.hasImagePreview;
    // The order must follow the numbering of the Field values, since `f` indexes this array, the
    // offsets and the lengths alike.
    const std::optional<QString> *fields[FieldCount] = {&c.pinyin, &c.title, &c.alias, &c.aliasPinyin, &c.metadata,
                                                        &c.ocrText};
    for (int f = 0; f < FieldCount; ++f) {
        // OCR text counts only beside an image.
        if (!*fields[f] || (f == ItemMatcher::Ocr && !c.hasImagePreview)) {
            // The mark keeps a missing field apart from one that is present but empty, which has a
            // real offset and length 0.
            e.offset[f] = kAbsent;
            e.length[f] = 0;
            continue;
        }
        const std::string text = lowerUtf8(**fields[f]);
        // The offset is taken before the text is appended: with 10 bytes in the arena, the title
        // "Abc" gets offset 10 and length 3. Offsets stay right when the arena moves as it grows;
        // pointers would not.
        e.offset[f] = std::uint32_t(arena_.size());
        e.length[f] = std::uint32_t(text.size());
        arena_ += text;
    }
    entries_.push_back(e);
}

bool SearchCandidateList::contains(const Entry &e, Field f, const std::string &needle) const
{
    if (e.offset[f] == kAbsent)
        return false;
    return containsBytes(arena_.data() + e.offset[f], e.length[f], needle);
}

// One candidate as the matcher reads it.
class SearchCandidateList::Texts {
public:
    // Holds references only, so it must not be kept across an append, which may move the entries.
    Texts(const SearchCandidateList &list, const Entry &entry) : list_(list), entry_(entry) {}
    bool hasImage() const { return entry_.hasImage; }
    bool contains(Field f, const std::string &needle) const { return list_.contains(entry_, f, needle); }

private:
    const SearchCandidateList &list_;
    const Entry &entry_;
};

bool SearchCandidateList::matches(std::size_t i, const SearchQuery &query) const
{
    return ItemMatcher::matches(Texts(*this, entries_[i]), ItemMatcher::Needles(query));
}

QList<qint64> SearchCandidateList::match(const SearchQuery &query, const std::atomic<bool> *cancelled) const
{
    // Built once for the whole pass; matches() builds them anew on each call, which suits a single
    // test.
    const ItemMatcher::Needles needles(query);
    QList<qint64> out;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        // Polled at entries 0, 1024, 2048 and so on, so a flag that is already set stops the pass
        // before its first entry. The rows returned are then incomplete, and the caller has to
        // look at the flag to know.
        if (cancelled && (i & 1023) == 0 && cancelled->load(std::memory_order_relaxed))
            return out;
        if (ItemMatcher::matches(Texts(*this, entries_[i]), needles))
            out.push_back(entries_[i].row);
    }
    return out;
}

std::shared_ptr<SearchCandidateList> SearchCandidateReader::readAll(SqliteDatabase &db, const std::atomic<bool> *cancelled) const
{
    // An empty row text means no selection by rows, so the whole history is read, newest first.
    return read(db, {}, {}, cancelled);
}

std::shared_ptr<SearchCandidateList> SearchCandidateReader::readRows(SqliteDatabase &db, const QList<qint64> &rows,
                                                                     const std::atomic<bool> *cancelled) const
{
    // rowsJson() would give "[]" here, which is not an empty string and so selects no item;
    // returning early spares the queries.
    if (rows.isEmpty())
        return std::make_shared<SearchCandidateList>();
    return read(db, rowsJson(rows), rows, cancelled);
}

QString SearchCandidateReader::rowsJson(const QList<qint64> &rows)
{
    // Rows 3 and 7 give "[3,7]"; integers need no escaping, so the text is put together by hand.
    QByteArray json = "[";
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i)
            json += ',';
        json += QByteArray::number(rows[i]);
    }
    json += ']';
    return QString::fromLatin1(json);
}

bool SearchCandidateReader::forEach(SqliteDatabase &db, const QString &rowsJson,
                                    const std::function<void(SearchCandidate &&)> &each,
                                    const std::atomic<bool> *cancelled, bool newestFirst) const
{
    // `newestFirst` takes effect only when rowsJson is empty. A false result means failure or
    // cancellation, and `each` may already have been called for some items.
    Selection which;
    which.rowsJson = rowsJson;
    which.newestFirst = newestFirst;
    return select(db, which, [&](const SearchCandidateUtf8 &c) { each(c.toCandidate()); }, cancelled).has_value();
}

bool SearchCandidateReader::forEachUtf8(SqliteDatabase &db, const QString &rowsJson,
                                        const std::function<void(const SearchCandidateUtf8 &)> &each,
                                        const std::atomic<bool> *cancelled) const
{
    Selection which;
    which.rowsJson = rowsJson;
    return select(db, which, each, cancelled).has_value();
}

std::optional<SearchCandidateReader::Step>
SearchCandidateReader::forEachBelow(SqliteDatabase &db, std::optional<qint64> below, const StepLimits &limits,
                                    const std::function<void(const SearchCandidateUtf8 &)> &each,
                                    const std::atomic<bool> *cancelled) const
{
    StepLimits step = limits;
    // A step of 0 items would read nothing and still report that the history has not ended, so a
    // caller that loops until the end would never finish. In SQLite a negative LIMIT means no
    // limit at all.
    step.items = std::max(step.items, 1);
    Selection which;
    which.below = below;
    which.step = &step;
    return select(db, which, each, cancelled);
}

namespace {

// The bytes of a column (UTF-8 for a text), copied to the end of `buffer`; none for NULL.
std::optional<SearchCandidateUtf8::Span> keep(std::string &buffer, const SqlStatement &st, int col)
{
    // An empty text gets a span of size 0, NULL gets none. The span holds an offset because the
    // buffer may move when later texts are appended.
    const QByteArrayView bytes = st.utf8(col);
    if (bytes.isNull())
        return std::nullopt;
    const SearchCandidateUtf8::Span span{std::uint32_t(buffer.size()), std::uint32_t(bytes.size())};
    buffer.append(bytes.data(), std::size_t(bytes.size()));
    return span;
}

std::optional<QString> toQString(const std::string &buffer, const std::optional<SearchCandidateUtf8::Span> &span)
{
    if (!span)
        return std::nullopt;
    return QString::fromUtf8(buffer.data() + span->offset, qsizetype(span->size));
}

std::optional<SearchCandidateUtf8::Span> keepText(std::string &buffer, const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QByteArray bytes = text->toUtf8();
    const SearchCandidateUtf8::Span span{std::uint32_t(buffer.size()), std::uint32_t(bytes.size())};
    buffer.append(bytes.constData(), std::size_t(bytes.size()));
    return span;
}

} // namespace

SearchCandidate SearchCandidateUtf8::toCandidate() const
{
    // Copies the texts out of the shared buffer, so the result may outlive it. `bytes` must be
    // set, which select() does before it hands a candidate on.
    SearchCandidate c;
    c.row = row;
    c.lastCopiedAt = lastCopiedAt;
    c.pinyin = toQString(*bytes, pinyin);
    c.title = toQString(*bytes, title);
    c.alias = toQString(*bytes, alias);
    c.aliasPinyin = toQString(*bytes, aliasPinyin);
    c.metadata = toQString(*bytes, metadata);
    c.hasImagePreview = hasImagePreview;
    c.ocrText = toQString(*bytes, ocrText);
    return c;
}

std::optional<SearchCandidateReader::Step>
SearchCandidateReader::select(SqliteDatabase &db, const Selection &which,
                              const std::function<void(const SearchCandidateUtf8 &)> &each,
                              const std::atomic<bool> *cancelled) const
{
    // The callers set at most one of rowsJson and step, which gives three modes: the listed rows,
    // one batch going down from `below`, or the whole history.
    const bool byRows = !which.rowsJson.isEmpty();
    const bool batch = which.step != nullptr;
    const int limit = batch ? which.step->items : -1;
    const qint64 below = which.below ? *which.below : std::numeric_limits<qint64>::max();
    // One pass over the items, then one over their contents of the types that give an
    // item's texts: no look-up per item. The texts stay the store's UTF-8 bytes, kept one
    // after the other in one buffer, until a candidate is handed on.
    SqlStatement items = db.prepare(
        QStringLiteral("SELECT i.id, i.pinyin, i.title, i.alias, i.lastCopiedAt FROM HistoryItem i %1")
            .arg(byRows  ? QStringLiteral("JOIN json_each(?) AS wanted ON wanted.value = i.id")
                 : batch ? QStringLiteral("WHERE i.id < ? ORDER BY i.id DESC LIMIT ?")
                 : which.newestFirst ? QStringLiteral("ORDER BY i.lastCopiedAt DESC, i.id ASC")
                                     : QString()));
    if (!items.isValid())
        return std::nullopt;
    if (byRows)
        items.bindAll({which.rowsJson});
    else if (batch)
        items.bindAll({below, limit});
    std::string buffer;
    std::vector<SearchCandidateUtf8> read;
    if (batch) {
        // Room for 128 bytes per item, capped by the step's byte limit: 1000 items reserve 128000
        // bytes unless that limit is lower.
        buffer.reserve(std::min<std::size_t>(std::size_t(limit) * 128, which.step->bytes));
        read.reserve(std::min<std::size_t>(std::size_t(limit), 4096));
    } else {
        buffer.reserve(64 * 128);
    }
    std::size_t n = 0;
    bool cut = false; // the step ended before the history did
    while (true) {
        // Tested before the next row is fetched, so a row is not read and then lost. At least one
        // item is taken even if it exceeds the byte limit alone; otherwise the next step would
        // start at the same place again.
        if (batch && !read.empty() && buffer.size() >= which.step->bytes) {
            cut = true;
            break;
        }
        if (!items.step())
            break;
        // Polled every 512 rows; `n` runs on into the loop over the contents.
        if (cancelled && (++n & 511) == 0 && cancelled->load(std::memory_order_relaxed))
            return std::nullopt;
        SearchCandidateUtf8 c;
        c.row = items.int64(0);
        c.pinyin = keep(buffer, items, 1);
        c.title = keep(buffer, items, 2);
        c.alias = keep(buffer, items, 3);
        // The alias is copied into a QString before keepText appends, because appending may move
        // the buffer it is read from.
        if (c.alias) // rare: an alias the user gave
            c.aliasPinyin = keepText(buffer, CoreUtils::latinized(QString::fromUtf8(buffer.data() + c.alias->offset,
                                                                                    qsizetype(c.alias->size))));
        if (!items.isNull(4))
            c.lastCopiedAt = items.int64(4);
        read.push_back(c);
    }
    // step() returns false both at the end and on failure, and ok() tells the two apart. After a
    // cut the statement was simply left unfinished.
    if (!cut && !items.ok())
        return std::nullopt;
    // A full batch cannot tell whether more follows: if exactly `limit` items were left, this step
    // says not ended and the next one returns 0 items and ended.
    const bool ended = !cut && (!batch || int(read.size()) < limit);
    if (read.empty())
        return Step{0, ended};

    const QStringList &textTypes = plainTextTypes();
    const QStringList imageTypes = MediaTypes::pasteboardTypes(MediaType::Image);
    const QString ocrType = PasteboardType::ocrText.rawValue();
    // Every type whose contents reach an item's texts.
    QStringList types = textTypes + imageTypes;
    types << ocrType;
    for (const QString &t : ItemContents::textTypeIdentifiers())
        if (!types.contains(t))
            types << t;
    // The types as the store holds them, compared byte by byte.
    const auto utf8List = [](const QStringList &list) {
        std::vector<QByteArray> out;
        for (const QString &t : list)
            out.push_back(t.toUtf8());
        return out;
    };
    // Encoded once, so that the type of each content row is compared without building a QString
    // for it.
    const std::vector<QByteArray> textTypesUtf8 = utf8List(textTypes);
    const std::vector<QByteArray> imageTypesUtf8 = utf8List(imageTypes);
    const QByteArray ocrTypeUtf8 = ocrType.toUtf8();
    qint64 lowest = below;
    // A batch descends without gaps, so its contents lie in one id range: items 90, 80 and 75 read
    // below 95 give item_id >= 75 and < 95.
    for (const SearchCandidateUtf8 &c : read)
        lowest = std::min(lowest, c.row);
    // The OCR text of an older store may lie in the content's own bytes: read only then.
    // The contents are found by their items (the type's index would walk every content
    // of the type for each batch).
    SqlStatement contents = db.prepare(
        QStringLiteral("SELECT c.item_id, c.id, c.type, c.metadata, "
                       "CASE WHEN c.type = ? AND c.metadata IS NULL THEN c.value END, c.persistentId "
                       "FROM HistoryItemContent c WHERE +c.type IN (SELECT value FROM json_each(?)) AND %1")
            .arg(byRows  ? QStringLiteral("c.item_id IN (SELECT value FROM json_each(?))")
                 : batch ? QStringLiteral("c.item_id >= ? AND c.item_id < ?")
                         : QStringLiteral("c.item_id IS NOT NULL")));
    if (!contents.isValid())
        return std::nullopt;
    // The arguments follow the question marks: the recognised-text type for the CASE, the list of
    // types, then those of the chosen mode.
    QVariantList args{ocrType, QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(types)).toJson(QJsonDocument::Compact))};
    if (byRows)
        args << which.rowsJson;
    else if (batch)
        args << lowest << below;
    contents.bindAll(args);
    // One content row, reduced to what the merge needs. `metadata` points into the shared buffer;
    // `value` and `persistentId` are filled only for recognised text.
    struct Content {
        qint64 item = 0;
        qint64 row = 0;
        int rank = 0; // of a text type; -1 an image, -2 the recognised text, -3 another text
        std::optional<SearchCandidateUtf8::Span> metadata;
        std::optional<QByteArray> value;
        std::optional<QString> persistentId;
    };
    // The index found serves as the rank of a text type, and -1 means that the list does not hold
    // the type.
    const auto indexOf = [](const std::vector<QByteArray> &list, QByteArrayView type) {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i] == type)
                return int(i);
        return -1;
    };
    std::vector<Content> found;
    found.reserve(read.size());
    while (contents.step()) {
        if (cancelled && (++n & 511) == 0 && cancelled->load(std::memory_order_relaxed))
            return std::nullopt;
        Content c;
        c.item = contents.int64(0);
        c.row = contents.int64(1);
        const QByteArrayView type = contents.utf8(2);
        const int text = indexOf(textTypesUtf8, type);
        if (text >= 0) {
            c.rank = text;
            c.metadata = keep(buffer, contents, 3);
        } else if (type == ocrTypeUtf8) {
            c.rank = -2;
            c.metadata = keep(buffer, contents, 3);
            if (!contents.isNull(4))
                c.value = contents.blob(4);
            if (!contents.isNull(5))
                c.persistentId = contents.text(5);
        } else {
            // For an image its presence is enough, so its metadata is not kept.
            c.rank = indexOf(imageTypesUtf8, type) >= 0 ? -1 : -3;
        }
        found.push_back(std::move(c));
    }
    if (!contents.ok())
        return std::nullopt;
    // The item's index gives them in this order already, unless the plan changes.
    const auto before = [](const Content &a, const Content &b) { return a.item != b.item ? a.item < b.item : a.row < b.row; };
    // The merge relies on this order: the binary search needs it by item, and "the first of its
    // type" needs it by row within an item.
    if (!std::is_sorted(found.begin(), found.end(), before))
        std::sort(found.begin(), found.end(), before);

    int count = 0;
    for (SearchCandidateUtf8 &c : read) {
        // Polled for every item here, since a single one may require reading a file.
        if (cancelled && cancelled->load(std::memory_order_relaxed))
            return std::nullopt;
        // The items may come in order of copying rather than of id, so each one looks up its
        // contents instead of walking both lists in parallel.
        auto it = std::lower_bound(found.begin(), found.end(), c.row, [](const Content &x, qint64 r) { return x.item < r; });
        // The text content is the first one of the most preferred text type, as the
        // item's own accessors choose it; the recognised text the first of its type.
        const Content *text = nullptr;
        const Content *ocr = nullptr;
        for (; it != found.end() && it->item == c.row; ++it) {
            // The strict comparison keeps the earliest row among equals: ranks 2, 0, 0 choose the
            // second content.
            if (it->rank >= 0 && (!text || it->rank < text->rank))
                text = &*it;
            else if (it->rank == -1)
                c.hasImagePreview = true;
            else if (it->rank == -2 && !ocr)
                ocr = &*it;
        }
        // The chosen content decides alone: if its metadata is NULL, the candidate has none, even
        // if a less preferred text content has some.
        if (text)
            c.metadata = text->metadata;
        if (c.hasImagePreview && ocr) {
            // The sources go from cheap to costly, and the first one present is used. The query
            // returns `value` only when the metadata is NULL, and the file is opened only when the
            // row holds neither.
            if (ocr->metadata)
                c.ocrText = ocr->metadata;
            else if (ocr->value)
                c.ocrText = keepText(buffer, CoreUtils::decodeUtf8(*ocr->value)); // older stores kept the bytes in the row
            else if (ocr->persistentId)
                c.ocrText = keepText(buffer, ocrFileText(*ocr->persistentId, ocrType));
        }
        // The buffer belongs to this call, so the callback must copy whatever it wants to keep.
        // The pointer is to the string object, which stays put even when its storage moves.
        c.bytes = &buffer;
        each(c);
        ++count;
    }
    return Step{count, ended};
}

std::shared_ptr<SearchCandidateList> SearchCandidateReader::read(SqliteDatabase &db, const QString &rowsJson,
                                                                 const QList<qint64> &order,
                                                                 const std::atomic<bool> *cancelled) const
{
    auto out = std::make_shared<SearchCandidateList>();
    const bool byRows = !rowsJson.isEmpty();
    std::vector<SearchCandidate> byRow; // read by row set, then put in the order asked for
    const bool ok = forEach(
        db, rowsJson,
        [&](SearchCandidate &&c) {
            if (byRows)
                byRow.push_back(std::move(c));
            else
                out->append(c);
        },
        cancelled, !byRows);
    // Candidates gathered before a failure or a cancellation are dropped, so that part of a
    // history is not taken for the whole.
    if (!ok)
        return std::make_shared<SearchCandidateList>();
    if (byRows) {
        // The query by rows promises no order. The candidates are sorted by row and then looked up
        // in the order asked for: with 7, 3, 9 requested and 9 gone from the store, the list holds
        // 7, then 3. A row requested twice is appended twice.
        std::sort(byRow.begin(), byRow.end(), [](const SearchCandidate &a, const SearchCandidate &b) { return a.row < b.row; });
        out->reserve(std::size_t(order.size()));
        for (qint64 row : order) {
            auto it = std::lower_bound(byRow.begin(), byRow.end(), row,
                                       [](const SearchCandidate &c, qint64 r) { return c.row < r; });
            if (it != byRow.end() && it->row == row)
                out->append(*it);
        }
    }
    return out;
}

std::optional<QString> SearchCandidateReader::ocrFileText(const QString &persistentId, const QString &type) const
{
    // Without a content directory there is no place to look, and an id and type that give no file
    // name end the look-up before a path is built. A file that cannot be read within
    // kMaxOcrFileBytes also counts as no text, so the item merely lacks this field.
    if (contentDirectory_.isEmpty())
        return std::nullopt;
    const std::optional<QString> name = ContentFileName::make(persistentId, type);
    if (!name)
        return std::nullopt;
    const std::optional<QByteArray> bytes = RegularFile::read(QDir(contentDirectory_).filePath(*name), kMaxOcrFileBytes);
    if (!bytes)
        return std::nullopt;
    return CoreUtils::decodeUtf8(*bytes);
}

} // namespace qv
