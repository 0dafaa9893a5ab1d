#include "history/SearchCandidates.h"

#include "foundation/CoreUtils.h"
#include "history/MediaType.h"
#include "history/PasteboardType.h"
#include "platform/RegularFile.h"
#include "store/ContentFileName.h"
#include "store/SqliteDatabase.h"

#include <QDir>

#include <algorithm>
#include <cstring>
#include <limits>

namespace qv {

namespace {

const QStringList &plainTextTypes()
{
    static const QStringList types{QStringLiteral("public.utf8-plain-text"), QStringLiteral("public.plain-text"),
                                   QStringLiteral("public.text"), QStringLiteral("com.apple.traditional-mac-plain-text")};
    return types;
}

std::string lowerUtf8(const QString &text)
{
    const QByteArray utf8 = text.toLower().toUtf8();
    return std::string(utf8.constData(), std::size_t(utf8.size()));
}

bool containsBytes(const char *hay, std::size_t hayLength, const std::string &needle)
{
    if (needle.empty() || needle.size() > hayLength)
        return false;
    return std::search(hay, hay + hayLength, std::boyer_moore_horspool_searcher(needle.begin(), needle.end()))
        != hay + hayLength;
}

// "?, ?, ?" for n bound values.
QString placeholders(qsizetype n)
{
    QStringList marks;
    marks.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        marks << QStringLiteral("?");
    return marks.join(QStringLiteral(", "));
}

} // namespace

void SearchCandidateList::reserve(std::size_t count)
{
    entries_.reserve(count);
}

void SearchCandidateList::append(const SearchCandidate &c)
{
    Entry e;
    e.row = c.row;
    e.hasImage = c.hasImagePreview;
    const std::optional<QString> *fields[FieldCount] = {&c.pinyin, &c.title, &c.alias, &c.aliasPinyin, &c.metadata,
                                                        &c.ocrText};
    for (int f = 0; f < FieldCount; ++f) {
        // OCR text counts only beside an image.
        if (!*fields[f] || (f == ItemMatcher::Ocr && !c.hasImagePreview)) {
            e.offset[f] = kAbsent;
            e.length[f] = 0;
            continue;
        }
        const std::string text = lowerUtf8(**fields[f]);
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
    const ItemMatcher::Needles needles(query);
    QList<qint64> out;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (cancelled && (i & 1023) == 0 && cancelled->load(std::memory_order_relaxed))
            return out;
        if (ItemMatcher::matches(Texts(*this, entries_[i]), needles))
            out.push_back(entries_[i].row);
    }
    return out;
}

std::shared_ptr<SearchCandidateList> SearchCandidateReader::readAll(SqliteDatabase &db, const std::atomic<bool> *cancelled) const
{
    return read(db, {}, {}, cancelled);
}

std::shared_ptr<SearchCandidateList> SearchCandidateReader::readRows(SqliteDatabase &db, const QList<qint64> &rows,
                                                                     const std::atomic<bool> *cancelled) const
{
    if (rows.isEmpty())
        return std::make_shared<SearchCandidateList>();
    return read(db, rowsJson(rows), rows, cancelled);
}

QString SearchCandidateReader::rowsJson(const QList<qint64> &rows)
{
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
    Selection which;
    which.rowsJson = rowsJson;
    which.newestFirst = newestFirst;
    return select(db, which, each, cancelled).has_value();
}

std::optional<int> SearchCandidateReader::forEachBelow(SqliteDatabase &db, std::optional<qint64> below, int limit,
                                                       const std::function<void(SearchCandidate &&)> &each,
                                                       const std::atomic<bool> *cancelled) const
{
    Selection which;
    which.below = below;
    which.limit = std::max(limit, 1);
    return select(db, which, each, cancelled);
}

std::optional<int> SearchCandidateReader::select(SqliteDatabase &db, const Selection &which,
                                                 const std::function<void(SearchCandidate &&)> &each,
                                                 const std::atomic<bool> *cancelled) const
{
    const QString &rowsJson = which.rowsJson;
    const bool newestFirst = which.newestFirst;
    const bool batch = which.limit > 0;
    const QStringList &textTypes = plainTextTypes();
    const QStringList imageTypes = MediaTypes::pasteboardTypes(MediaType::Image);
    // The text content of an item is the first one of the most preferred text type, as
    // the item's own accessors choose it.
    QString typeRank = QStringLiteral("CASE c.type");
    for (qsizetype i = 0; i < textTypes.size(); ++i)
        typeRank += QStringLiteral(" WHEN ? THEN %1").arg(i);
    typeRank += QStringLiteral(" END");
    const bool byRows = !rowsJson.isEmpty();
    const QString sql = QStringLiteral(
        "SELECT i.id, i.pinyin, i.title, i.alias, "
        "(SELECT c.metadata FROM HistoryItemContent c WHERE c.item_id = i.id AND c.type IN (%1) ORDER BY %2, c.id LIMIT 1), "
        "EXISTS(SELECT 1 FROM HistoryItemContent c WHERE c.item_id = i.id AND c.type IN (%3)), "
        "o.metadata, o.value, o.persistentId, i.lastCopiedAt "
        "FROM HistoryItem i %4"
        "LEFT JOIN HistoryItemContent o ON o.id = (SELECT id FROM HistoryItemContent WHERE item_id = i.id AND type = ? "
        "ORDER BY id LIMIT 1) "
        "%5")
                            .arg(placeholders(textTypes.size()), typeRank, placeholders(imageTypes.size()),
                                 byRows ? QStringLiteral("JOIN json_each(?) AS wanted ON wanted.value = i.id ") : QString(),
                                 batch ? QStringLiteral("WHERE i.id < ? ORDER BY i.id DESC LIMIT ?")
                                 : newestFirst ? QStringLiteral("ORDER BY i.lastCopiedAt DESC, i.id ASC")
                                               : QString());
    SqlStatement st = db.prepare(sql);
    if (!st.isValid())
        return std::nullopt;
    QVariantList args;
    for (const QString &t : textTypes)
        args << t;
    for (const QString &t : textTypes)
        args << t;
    for (const QString &t : imageTypes)
        args << t;
    if (byRows)
        args << rowsJson;
    args << PasteboardType::ocrText.rawValue();
    if (batch)
        args << (which.below ? *which.below : std::numeric_limits<qint64>::max()) << which.limit;
    st.bindAll(args);

    const QString ocrType = PasteboardType::ocrText.rawValue();
    std::size_t n = 0;
    int read = 0;
    auto optionalText = [&](int col) -> std::optional<QString> {
        if (st.isNull(col))
            return std::nullopt;
        return st.text(col);
    };
    while (st.step()) {
        if (cancelled && (++n & 511) == 0 && cancelled->load(std::memory_order_relaxed))
            return std::nullopt;
        SearchCandidate c;
        c.row = st.int64(0);
        c.pinyin = optionalText(1);
        c.title = optionalText(2);
        c.alias = optionalText(3);
        if (c.alias)
            c.aliasPinyin = CoreUtils::latinized(*c.alias);
        c.metadata = optionalText(4);
        c.hasImagePreview = st.int64(5) != 0;
        if (c.hasImagePreview) {
            if (!st.isNull(6)) {
                c.ocrText = st.text(6);
            } else if (!st.isNull(7)) {
                // Older stores kept a content's bytes in its row.
                c.ocrText = CoreUtils::decodeUtf8(st.blob(7));
            } else if (!st.isNull(8)) {
                c.ocrText = ocrFileText(st.text(8), ocrType);
            }
        }
        if (!st.isNull(9))
            c.lastCopiedAt = st.int64(9);
        each(std::move(c));
        ++read;
    }
    if (!st.ok())
        return std::nullopt;
    return read;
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
    if (!ok)
        return std::make_shared<SearchCandidateList>();
    if (byRows) {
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
