#include "pinned/PinnedStoreReader.h"

#include "foundation/CoreUtils.h"
#include "foundation/QV.h"
#include "history/ItemContents.h"
#include "history/ItemOrder.h"
#include "history/Lists.h"
#include "history/PasteboardType.h"
#include "platform/RegularFile.h"
#include "store/ContentFileName.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"
#include "store/SqliteDatabase.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <unordered_set>

namespace qv {

namespace {

const QString kLastCopiedAt = QStringLiteral("lastCopiedAt");

QByteArray rowArray(const std::vector<qint64> &rows, size_t from, size_t to)
{
    QByteArray json;
    json.reserve(qsizetype((to - from) * 8 + 2));
    json += '[';
    for (size_t i = from; i < to; ++i) {
        if (i > from)
            json += ',';
        json += QByteArray::number(rows[i]);
    }
    json += ']';
    return json;
}

Predicate rowsIn(const QByteArray &json)
{
    return Predicate::sql(QStringLiteral("\"HistoryItem\".id IN (SELECT value FROM json_each(?))"),
                          {QString::fromLatin1(json)});
}

// The list a filter or scope names, when it still exists and is visible.
GroupItem *resolveList(ManagedObjectContext &ctx, const VisibleList &list)
{
    const ObjectId id = ObjectId::fromString(list.handle.toString());
    if (id.isNull() || id.entity() != EntityKind::GroupItem)
        return nullptr;
    GroupItem *g = ctx.existing<GroupItem>(id);
    if (!g || g->isDeleted() || g->softDeleted() || g->presetId().startsWith(QLatin1String(Lists::kIgnorePrefix)))
        return nullptr;
    return g;
}

// Where the last chunk ended: the row and its copy time (none for a row without one,
// which sorts after every dated row).
struct Cursor {
    qint64 row = 0;
    std::optional<QDateTime> at;
};

Predicate after(const Cursor &c)
{
    if (!c.at)
        return Predicate::sql(QStringLiteral("(\"HistoryItem\".\"lastCopiedAt\" IS NULL AND \"HistoryItem\".id > ?)"),
                              {c.row});
    return Predicate::sql(QStringLiteral("(\"HistoryItem\".\"lastCopiedAt\" < ? OR (\"HistoryItem\".\"lastCopiedAt\" = ? "
                                         "AND \"HistoryItem\".id > ?) OR \"HistoryItem\".\"lastCopiedAt\" IS NULL)"),
                          {*c.at, *c.at, c.row});
}

// Every item the predicate selects, newest first, handed out in keyset chunks.
bool newestFirst(ManagedObjectContext &ctx, const Predicate &predicate, const PinnedStoreReader::Cancelled &cancelled,
                 const PinnedStoreReader::Deliver &deliver)
{
    std::optional<Cursor> cursor;
    int limit = PinnedStoreReader::kFirstChunk;
    while (true) {
        if (cancelled())
            return false;
        FetchRequest r(EntityKind::HistoryItem);
        r.predicate = cursor ? (predicate && after(*cursor)) : predicate;
        r.sortDescriptors = {{kLastCopiedAt, false}};
        r.fetchLimit = limit;
        r.includesPendingChanges = false;
        const QList<ObjectId> ids = ctx.fetchObjectIds(r);
        std::vector<qint64> rows;
        rows.reserve(size_t(ids.size()));
        for (const ObjectId &id : ids)
            rows.push_back(id.rowId());
        const bool last = ids.size() < limit;
        if (!last) {
            HistoryItem *tail = ctx.existing<HistoryItem>(ids.last());
            if (!tail) {
                deliver(std::move(rows), true);
                return true;
            }
            const QDateTime at = tail->lastCopiedAt();
            cursor = Cursor{ids.last().rowId(), at.isValid() ? std::optional<QDateTime>(at) : std::nullopt};
            ctx.reset();
        }
        deliver(std::move(rows), last);
        if (last)
            return true;
        limit = PinnedStoreReader::kChunk;
    }
}

// A fixed list of rows handed out in the same chunk sizes.
bool inChunks(std::vector<qint64> rows, const PinnedStoreReader::Cancelled &cancelled,
              const PinnedStoreReader::Deliver &deliver)
{
    size_t from = 0;
    size_t size = PinnedStoreReader::kFirstChunk;
    while (true) {
        if (cancelled())
            return false;
        const size_t to = std::min(rows.size(), from + size);
        const bool last = to == rows.size();
        deliver(std::vector<qint64>(rows.begin() + qsizetype(from), rows.begin() + qsizetype(to)), last);
        if (last)
            return true;
        from = to;
        size = PinnedStoreReader::kChunk;
    }
}

std::unordered_set<qint64> rowSet(ManagedObjectContext &ctx, const Predicate &predicate)
{
    FetchRequest r(EntityKind::HistoryItem);
    r.predicate = predicate;
    r.includesPendingChanges = false;
    std::unordered_set<qint64> out;
    for (const ObjectId &id : ctx.fetchObjectIds(r))
        out.insert(id.rowId());
    return out;
}

// A manual list's (or "favorite"'s) members in its own order, with their applications.
struct Member {
    qint64 row;
    QString application;
};

std::vector<Member> orderedMembers(ManagedObjectContext &ctx, GroupItem &list)
{
    std::vector<Member> out;
    for (HistoryItem *item : ItemOrder::orderedItems(list))
        out.push_back({item->objectId().rowId(), item->application()});
    ctx.reset();
    return out;
}

enum class Source { none, everything, predicate, ordered };

// How the items of a filter alone are found.
struct FilterSource {
    Source source = Source::none;
    Predicate predicate;
    GroupItem *list = nullptr; // ordered
};

FilterSource filterSource(ManagedObjectContext &ctx, const PinnedFetchQuery &q)
{
    switch (q.filter.kind) {
    case PinnedItemFilter::Kind::all:
        return {Source::everything, {}, nullptr};
    case PinnedItemFilter::Kind::app:
        return {Source::predicate, Predicate::equals(QStringLiteral("application"), q.filter.bundleId), nullptr};
    case PinnedItemFilter::Kind::current:
        if (q.activeApp.isEmpty())
            return {};
        return {Source::predicate, Predicate::equals(QStringLiteral("application"), q.activeApp), nullptr};
    case PinnedItemFilter::Kind::lists: {
        GroupItem *l = resolveList(ctx, q.filter.list);
        if (!l)
            return {};
        if (l->presetId() == QLatin1String(Lists::kPresetAll))
            return {Source::everything, {}, nullptr};
        if (l->presetId() != QLatin1String(Lists::kPresetFavorite) && l->isSmartList())
            return {Source::predicate, Lists::smartListPredicate(*l), nullptr};
        return {Source::ordered, {}, l};
    }
    }
    return {};
}

// Whether a member of a list scope passes the filter.
bool passesFilter(const PinnedFetchQuery &q, const Member &m)
{
    switch (q.filter.kind) {
    case PinnedItemFilter::Kind::all:
        return true;
    case PinnedItemFilter::Kind::app:
        return !m.application.isEmpty() && m.application == q.filter.bundleId;
    case PinnedItemFilter::Kind::current:
        return !m.application.isEmpty() && m.application == q.activeApp;
    case PinnedItemFilter::Kind::lists:
        return false;
    }
    return false;
}

bool isKnownType(const QString &type)
{
    static const QSet<QString> known = [] {
        QSet<QString> s;
        for (const QString &t : PasteboardTypes::supportedTypes())
            s.insert(t);
        for (const QString &t : ItemContents::textTypeIdentifiers())
            s.insert(t);
        for (const auto *list : {&PasteboardTypes::imagePasteboardTypes(), &PasteboardTypes::filePasteboardTypes(),
                                 &PasteboardTypes::urlPasteboardTypes(), &PasteboardTypes::textPasteboardTypes()})
            for (const PasteboardType &t : *list)
                s.insert(t.rawValue());
        for (const PasteboardType *t : {&PasteboardType::fromQuorvella, &PasteboardType::pasteStack, &PasteboardType::ocrText,
                                        &PasteboardType::remoteClipboard, &PasteboardType::modified})
            s.insert(t->rawValue());
        for (const QString &t : PasteboardTypes::markerTypes())
            s.insert(t);
        return s;
    }();
    return known.contains(type);
}

qint64 contentByteCount(const HistoryItem &item, HistoryItemContent &c)
{
    if (const std::optional<QString> path = ItemContents::localFilePath(item, {c.type()})) {
        const QFileInfo info(*path);
        if (info.isFile())
            return info.size();
    }
    if (!c.value().isEmpty())
        return c.value().size();
    return c.isMetadataFull() ? c.metadata().toUtf8().size() : 0;
}

PinnedRowData rowData(HistoryItem &item)
{
    PinnedRowData d;
    d.row = item.objectId().rowId();
    d.persistentId = item.persistentId();
    d.title = item.title();
    d.alias = item.alias();
    d.application = item.application();
    d.lastCopiedAt = item.lastCopiedAt();
    const QList<HistoryItemContent *> contents = item.contents();
    for (HistoryItemContent *c : contents)
        if (!c->type().isEmpty() && !isKnownType(c->type()))
            d.mayHavePluginData = true;
    if (HistoryItemContent *t = ItemContents::textContent(item))
        d.textMetadata = t->metadata();

    const QStringList imageTypes = PasteboardType::rawValues(PasteboardTypes::imagePasteboardTypes());
    if (HistoryItemContent *image = ItemContents::firstContent(item, imageTypes)) {
        d.kind = PinnedRowData::Kind::file;
        d.isImage = true;
        if (!image->previewData().isEmpty())
            d.thumbnail = QImage::fromData(image->previewData());
        if (const std::optional<QString> path = ItemContents::localFilePath(item, imageTypes)) {
            d.filePath = *path;
            const QFileInfo info(*path);
            if (info.isFile())
                d.fileSize = info.size();
        }
        return d;
    }
    if (const std::optional<QUrl> url = ItemContents::fileURL(item); url && url->isLocalFile()) {
        d.kind = PinnedRowData::Kind::file;
        d.filePath = url->toLocalFile();
        const QFileInfo info(d.filePath);
        if (info.isFile())
            d.fileSize = info.size();
        return d;
    }
    const QString display = !d.title.isEmpty() ? d.title : d.textMetadata;
    if (display.isEmpty()) {
        d.kind = PinnedRowData::Kind::privateData;
        if (!contents.isEmpty())
            d.firstContentBytes = contentByteCount(item, *contents.first());
        return d;
    }
    if (const std::optional<QColor> color = QV::colorFromHex(display)) {
        d.kind = PinnedRowData::Kind::color;
        d.color = *color;
    }
    return d;
}

} // namespace

bool PinnedStoreReader::fetchRows(ManagedObjectContext &ctx, const PinnedFetchQuery &q, const Cancelled &cancelled,
                                  const Deliver &deliver)
{
    GroupItem *scopeList = q.scope.kind == PinnedScope::Kind::lists ? resolveList(ctx, q.scope.list) : nullptr;
    const bool listScope = scopeList && scopeList->presetId() != QLatin1String(Lists::kPresetAll);

    if (listScope && (scopeList->presetId() == QLatin1String(Lists::kPresetFavorite) || !scopeList->isSmartList())) {
        // The list's own items in its order, narrowed by the filter.
        std::vector<qint64> rows;
        if (q.filter.kind != PinnedItemFilter::Kind::lists) {
            for (const Member &m : orderedMembers(ctx, *scopeList))
                if (passesFilter(q, m))
                    rows.push_back(m.row);
        }
        return inChunks(std::move(rows), cancelled, deliver);
    }

    const std::optional<Predicate> rules = listScope ? std::optional<Predicate>(Lists::smartListPredicate(*scopeList)) : std::nullopt;
    const FilterSource f = filterSource(ctx, q);
    switch (f.source) {
    case Source::none:
        deliver({}, true);
        return true;
    case Source::everything:
        return newestFirst(ctx, rules.value_or(Predicate()), cancelled, deliver);
    case Source::predicate:
        return newestFirst(ctx, rules ? (f.predicate && *rules) : f.predicate, cancelled, deliver);
    case Source::ordered: {
        std::optional<std::unordered_set<qint64>> selected;
        if (rules)
            selected = rowSet(ctx, *rules);
        std::vector<qint64> rows;
        for (const Member &m : orderedMembers(ctx, *f.list))
            if (!selected || selected->count(m.row))
                rows.push_back(m.row);
        return inChunks(std::move(rows), cancelled, deliver);
    }
    }
    return true;
}

std::vector<PinnedRowData> PinnedStoreReader::readPage(ManagedObjectContext &ctx, const std::vector<qint64> &rows)
{
    std::vector<PinnedRowData> out;
    if (rows.empty())
        return out;
    FetchRequest r(EntityKind::HistoryItem);
    r.predicate = rowsIn(rowArray(rows, 0, rows.size()));
    r.includesPendingChanges = false;
    r.relationshipKeyPathsForPrefetching = {QStringLiteral("contents")};
    QHash<qint64, PinnedRowData> byRow;
    for (HistoryItem *item : ctx.fetch<HistoryItem>(r))
        byRow.insert(item->objectId().rowId(), rowData(*item));
    ctx.reset();
    out.reserve(rows.size());
    for (qint64 row : rows)
        if (auto it = byRow.find(row); it != byRow.end())
            out.push_back(std::move(it.value()));
    return out;
}

namespace {

constexpr int kSearchBatch = 4000;
constexpr qint64 kMaxOcrFileBytes = 256 * 1024;

// The recognised text of an image content: inline, its summary when whole, else its file.
std::optional<QString> ocrText(const QString &contentDirectory, const QString &persistentId, const QByteArray &value,
                               const std::optional<QString> &metadata, bool metadataFull)
{
    if (!value.isEmpty())
        return CoreUtils::decodeUtf8(value);
    if (metadata && metadataFull)
        return metadata;
    if (contentDirectory.isEmpty())
        return metadata;
    const std::optional<QString> name = ContentFileName::make(persistentId, PasteboardType::ocrText.rawValue());
    if (!name)
        return metadata;
    if (const std::optional<QByteArray> bytes = RegularFile::read(QDir(contentDirectory).filePath(*name), kMaxOcrFileBytes))
        return CoreUtils::decodeUtf8(*bytes);
    return metadata;
}

} // namespace

std::optional<std::vector<qint64>> PinnedStoreReader::search(SqliteDatabase &db, const QString &contentDirectory,
                                                             const std::vector<qint64> &rows, const QString &text,
                                                             const Cancelled &cancelled)
{
    std::vector<qint64> matched;
    if (text.isEmpty())
        return rows;
    QString q = text;
    q.remove(QLatin1Char(' '));
    q = q.toLower();
    const QString typed = text;

    const QStringList textTypes = ItemContents::textTypeIdentifiers();
    QString typeList;
    QString typeRank;
    for (int i = 0; i < textTypes.size(); ++i) {
        typeList += (i ? QStringLiteral(",?") : QStringLiteral("?"));
        typeRank += QStringLiteral(" WHEN ? THEN %1").arg(i);
    }
    const QString sql = QStringLiteral(
        "SELECT h.id, h.pinyin, h.title, h.alias, "
        "(SELECT c.metadata FROM HistoryItemContent c WHERE c.item_id = h.id AND c.type IN (%1) "
        " ORDER BY CASE c.type%2 END, c.id LIMIT 1), "
        "EXISTS(SELECT 1 FROM HistoryItemContent c WHERE c.item_id = h.id AND c.type IN (?,?,?)), "
        "o.persistentId, o.value, o.metadata, o.isMetadataFull "
        "FROM HistoryItem h LEFT JOIN HistoryItemContent o ON o.id = "
        "(SELECT c.id FROM HistoryItemContent c WHERE c.item_id = h.id AND c.type = ? ORDER BY c.id LIMIT 1) "
        "WHERE h.id IN (SELECT value FROM json_each(?))")
                            .arg(typeList, typeRank);
    QVariantList fixed;
    for (const QString &t : textTypes)
        fixed << t;
    for (const QString &t : textTypes)
        fixed << t;
    for (const PasteboardType &t : PasteboardTypes::imagePasteboardTypes())
        fixed << t.rawValue();
    fixed << PasteboardType::ocrText.rawValue();

    const auto contains = [](const QString &hay, const QString &needle) {
        return !needle.isEmpty() && hay.contains(needle, Qt::CaseSensitive);
    };
    std::unordered_set<qint64> hits;
    for (size_t from = 0; from < rows.size(); from += kSearchBatch) {
        if (cancelled())
            return std::nullopt;
        const size_t to = std::min(rows.size(), from + kSearchBatch);
        SqlStatement s = db.prepare(sql);
        QVariantList args = fixed;
        args << QString::fromLatin1(rowArray(rows, from, to));
        s.bindAll(args);
        while (s.step()) {
            const qint64 row = s.int64(0);
            bool match = !s.isNull(1) && contains(s.text(1), q);
            if (!match && s.int64(5) != 0) {
                match = QStringLiteral("image").contains(q);
                if (!match && !s.isNull(6)) {
                    const std::optional<QString> ocr =
                        ocrText(contentDirectory, s.text(6), s.blob(7),
                                s.isNull(8) ? std::nullopt : std::optional<QString>(s.text(8)), s.int64(9) != 0);
                    if (ocr) {
                        const QString lower = ocr->toLower();
                        match = contains(lower, q) || contains(lower, typed);
                    }
                }
            }
            if (!match && !s.isNull(2))
                match = contains(s.text(2).toLower(), q);
            if (!match && !s.isNull(3)) {
                const QString alias = s.text(3);
                match = contains(alias.toLower(), q) || (!alias.isEmpty() && contains(CoreUtils::latinized(alias).toLower(), q));
            }
            if (!match && !s.isNull(4))
                match = contains(s.text(4).toLower(), q);
            if (match)
                hits.insert(row);
        }
        if (!s.ok())
            return std::nullopt;
    }
    matched.reserve(hits.size());
    for (qint64 row : rows)
        if (hits.count(row))
            matched.push_back(row);
    return matched;
}

} // namespace qv
