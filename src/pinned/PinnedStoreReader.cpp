/*
 * Finds the items of the pinned window in two steps: fetchRows turns scope and filter into ordered
 * row ids, delivered in chunks, and readPage turns ids into the data rows are drawn from.
 * Newest-first results are paged in the database by a cursor, while lists with their own order are
 * read whole and then cut into chunks. The context is reset along the way, so values are copied
 * out of managed objects first, and a GroupItem or HistoryItem pointer must not be used after a
 * step that resets.
 */
#include "pinned/PinnedStoreReader.h"

#include "foundation/QV.h"
#include "history/ItemContents.h"
#include "history/ItemFetches.h"
#include "history/ItemText.h"
#include "history/ItemOrder.h"
#include "history/Lists.h"
#include "history/PasteboardType.h"
#include "preview/ImagePixelSize.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>

#include <unordered_set>

namespace qv {

namespace {

// Writes the half-open range from..to as a JSON array: ids 5 and 9 give "[5,9]". The reserved size
// is only an estimate.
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

// The whole page is bound as one JSON parameter, so its size does not count against SQLite's limit
// on bound variables. IN promises no order; readPage restores it.
Predicate rowsIn(const QByteArray &json)
{
    return Predicate::sql(QStringLiteral("\"HistoryItem\".id IN (SELECT value FROM json_each(?))"),
                          {QString::fromLatin1(json)});
}

// The list a filter or scope names, when it still exists and is visible.
GroupItem *resolveList(ManagedObjectContext &ctx, const VisibleList &list)
{
    // A handle that does not parse or names another kind of object gives null, like a deleted or
    // hidden list. Callers treat null differently: a filter then selects nothing, a scope no
    // longer restricts.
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

// Selects what follows the cursor when sorted by newest copy time, then rising row id, undated
// rows last. After row 7 copied at 10:00 come rows copied earlier, rows of 10:00 with an id above
// 7, and undated ones. Once the cursor is undated, only undated rows with higher ids remain.
Predicate after(const Cursor &c)
{
    if (!c.at)
        return Predicate::sql(QStringLiteral("(\"HistoryItem\".\"lastCopiedAt\" IS NULL AND \"HistoryItem\".id > ?)"),
                              {c.row});
    return Predicate::sql(QStringLiteral("(\"HistoryItem\".\"lastCopiedAt\" < ? OR (\"HistoryItem\".\"lastCopiedAt\" = ? "
                                         "AND \"HistoryItem\".id > ?) OR \"HistoryItem\".\"lastCopiedAt\" IS NULL)"),
                          {*c.at, *c.at, c.row});
}

// The items of one of the history's newest-first requests (ItemFetches), handed out in
// keyset chunks: each chunk continues after the lastCopiedAt and row id the last one
// ended at, which is the request's own order.
bool newestFirst(ManagedObjectContext &ctx, const FetchRequest &request, const PinnedStoreReader::Cancelled &cancelled,
                 const PinnedStoreReader::Deliver &deliver)
{
    // A cursor rather than an offset, so items copied between two chunks land before it and do not
    // shift the rows still to come.
    std::optional<Cursor> cursor;
    int limit = PinnedStoreReader::kFirstChunk;
    while (true) {
        if (cancelled())
            return false;
        FetchRequest r = request;
        // Built from the untouched request each round, so conditions of earlier cursors do not
        // pile up.
        if (cursor)
            r.predicate = request.predicate && after(*cursor);
        r.fetchLimit = limit;
        r.includesPendingChanges = false;
        const QList<ObjectId> ids = ctx.fetchObjectIds(r);
        std::vector<qint64> rows;
        rows.reserve(size_t(ids.size()));
        for (const ObjectId &id : ids)
            rows.push_back(id.rowId());
        // A short chunk marks the end. If the rows fill a chunk exactly, one more fetch comes back
        // empty and delivers the final flag.
        const bool last = ids.size() < limit;
        if (!last) {
            HistoryItem *tail = ctx.existing<HistoryItem>(ids.last());
            // Without the tail's copy time there is no place to continue from, so this chunk is
            // delivered as the last.
            if (!tail) {
                deliver(std::move(rows), true);
                return true;
            }
            const QDateTime at = tail->lastCopiedAt();
            cursor = Cursor{ids.last().rowId(), at.isValid() ? std::optional<QDateTime>(at) : std::nullopt};
            // The tail's time is already in the cursor; dropping the loaded objects keeps memory
            // flat over a long history.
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
        // An empty list gives 0 == 0 at once, so the receiver still gets one empty delivery marked
        // as last.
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
    // Ids and applications are copied before the reset below, after which `list` must not be used
    // by the caller either.
    for (HistoryItem *item : ItemOrder::orderedItems(list))
        out.push_back({item->objectId().rowId(), item->application()});
    ctx.reset();
    return out;
}

// Nothing to show, a request paged newest first, or a list read in its own order.
enum class Source { none, newest, ordered };

// How the items of a filter alone are found.
struct FilterSource {
    Source source = Source::none;
    FetchRequest request{EntityKind::HistoryItem}; // newest
    GroupItem *list = nullptr;                      // ordered
};

FilterSource newest(FetchRequest request)
{
    return {Source::newest, std::move(request), nullptr};
}

FilterSource filterSource(ManagedObjectContext &ctx, const PinnedFetchQuery &q)
{
    switch (q.filter.kind) {
    case PinnedItemFilter::Kind::all:
        return newest(ItemFetches::allRequest());
    case PinnedItemFilter::Kind::app:
        return newest(ItemFetches::forAppRequest(q.filter.bundleId));
    case PinnedItemFilter::Kind::current:
        // With no active application this filter selects nothing, not everything.
        if (q.activeApp.isEmpty())
            return {};
        return newest(ItemFetches::forAppRequest(q.activeApp));
    case PinnedItemFilter::Kind::lists: {
        GroupItem *l = resolveList(ctx, q.filter.list);
        if (!l)
            return {};
        if (l->presetId() == QLatin1String(Lists::kPresetAll))
            return newest(ItemFetches::allRequest());
        // The favorite preset is tested by name first, so it keeps its own order whatever
        // isSmartList says; fetchRows makes the same distinction for scopes.
        if (l->presetId() != QLatin1String(Lists::kPresetFavorite) && l->isSmartList()) {
            // What the rules select, newest first.
            FetchRequest r = ItemFetches::allRequest();
            // Replaces the condition but keeps the request's order, which the cursor in
            // newestFirst depends on.
            r.predicate = Lists::smartListPredicate(*l);
            return newest(std::move(r));
        }
        return {Source::ordered, FetchRequest(EntityKind::HistoryItem), l};
    }
    }
    return {};
}

// Whether a member of a list scope passes the filter.
bool passesFilter(const PinnedFetchQuery &q, const Member &m)
{
    // The in-memory counterpart of filterSource, for members already read in a list's order. An
    // item without an application passes no application filter, so an empty activeApp cannot match
    // it by accident.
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
    // Built once, on the first call, and only read afterwards. A type outside this set makes
    // rowData mark the item as possibly holding plug-in data.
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

// Tries the size of the local file the content points to, then the stored bytes, then the metadata
// as UTF-8 if it is complete, else 0. A path to a folder or a missing file falls through to the
// stored bytes.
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

// The order of the checks decides the kind: image content first, then a local file URL, then
// nothing to show, then a colour; otherwise the kind stays as PinnedRowData starts it. Plug-in
// data is only flagged, not resolved, here.
PinnedRowData rowData(HistoryItem &item)
{
    PinnedRowData d;
    d.row = item.objectId().rowId();
    d.persistentId = item.persistentId();
    // Cut to what a row can show before anything measures them.
    d.title = ItemText::shown(item.title());
    d.alias = ItemContents::displayAlias(item);
    d.application = item.application();
    d.lastCopiedAt = item.lastCopiedAt();
    const QList<HistoryItemContent *> contents = item.contents();
    for (HistoryItemContent *c : contents)
        if (!c->type().isEmpty() && !isKnownType(c->type()))
            d.mayHavePluginData = true;
    d.textMetadata = ItemContents::displaySummary(item);

    const QStringList imageTypes = PasteboardType::rawValues(PasteboardTypes::imagePasteboardTypes());
    if (HistoryItemContent *image = ItemContents::firstContent(item, imageTypes)) {
        d.kind = PinnedRowData::Kind::file;
        QSize imageSize;
        if (const std::optional<QString> path = ItemContents::localFilePath(item, imageTypes)) {
            d.filePath = *path;
            const QFileInfo info(*path);
            if (info.isFile())
                d.fileSize = info.size();
            imageSize = imagePixelSize(*path).value_or(QSize());
        } else if (!image->value().isEmpty()) {
            // QBuffer works on this array without owning it, so the local copy has to live as long
            // as the reader.
            QByteArray bytes = image->value();
            QBuffer buffer(&bytes);
            // Asks the reader for the dimensions instead of decoding the image for them.
            imageSize = QImageReader(&buffer).size();
        }
        QImage thumbnail;
        if (!image->previewData().isEmpty())
            thumbnail = QImage::fromData(image->previewData());
        // Missing or undecodable preview data leaves a null thumbnail; the loading state then
        // still carries the pixel size for the row's title.
        d.image = thumbnail.isNull() ? ImageState::makeLoading(imageSize) : ImageState::makeSuccess(std::move(thumbnail), imageSize);
        return d;
    }
    if (const std::optional<QUrl> url = ItemContents::fileURL(item); url && url->isLocalFile()) {
        d.kind = PinnedRowData::Kind::file;
        d.image = ImageState::file();
        d.filePath = url->toLocalFile();
        // A copy of several files counts every file's size.
        for (const QUrl &file : ItemContents::fileURLs(item)) {
            if (!file.isLocalFile())
                continue;
            const QFileInfo info(file.toLocalFile());
            // The sum starts at the first real file, 300 and 200 bytes giving 500. If none is
            // found the size stays unset, and no size chip is drawn.
            if (info.isFile())
                d.fileSize = d.fileSize.value_or(0) + info.size();
        }
        return d;
    }
    const QString display = !d.title.isEmpty() ? d.title : d.textMetadata;
    // With neither title nor summary there is no text to show, so the row gives the size of its
    // first content instead.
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

// Returns false when cancelled, with no final delivery. A scope with its own order decides the
// order and the filter is checked per member; a smart scope becomes a condition added to the
// filter; a missing scope list or the preset of all items leaves the filter alone.
bool PinnedStoreReader::fetchRows(ManagedObjectContext &ctx, const PinnedFetchQuery &q, const Cancelled &cancelled,
                                  const Deliver &deliver)
{
    GroupItem *scopeList = q.scope.kind == PinnedScope::Kind::lists ? resolveList(ctx, q.scope.list) : nullptr;
    const bool listScope = scopeList && scopeList->presetId() != QLatin1String(Lists::kPresetAll);

    if (listScope && (scopeList->presetId() == QLatin1String(Lists::kPresetFavorite) || !scopeList->isSmartList())) {
        // The list's own items in its order, narrowed by the filter.
        std::vector<qint64> rows;
        // A list filter inside such a scope selects nothing, and inChunks reports the empty
        // result.
        if (q.filter.kind != PinnedItemFilter::Kind::lists) {
            for (const Member &m : orderedMembers(ctx, *scopeList))
                if (passesFilter(q, m))
                    rows.push_back(m.row);
        }
        return inChunks(std::move(rows), cancelled, deliver);
    }

    // Turned into a predicate now, while scopeList is still usable; the readers below reset the
    // context.
    const std::optional<Predicate> rules = listScope ? std::optional<Predicate>(Lists::smartListPredicate(*scopeList)) : std::nullopt;
    FilterSource f = filterSource(ctx, q);
    switch (f.source) {
    case Source::none:
        deliver({}, true);
        return true;
    case Source::newest:
        if (rules)
            f.request.predicate = f.request.predicate && *rules;
        return newestFirst(ctx, f.request, cancelled, deliver);
    case Source::ordered: {
        // Unset means no restriction, while an empty set means the rules select nothing and every
        // member is dropped.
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

// Returns the data in the order of `rows`. Ids whose items are gone are left out, so the result
// can be shorter and must be matched by PinnedRowData::row, not by position.
std::vector<PinnedRowData> PinnedStoreReader::readPage(ManagedObjectContext &ctx, const std::vector<qint64> &rows)
{
    std::vector<PinnedRowData> out;
    if (rows.empty())
        return out;
    FetchRequest r(EntityKind::HistoryItem);
    r.predicate = rowsIn(rowArray(rows, 0, rows.size()));
    r.includesPendingChanges = false;
    // rowData reads the contents of each item; fetching them along avoids a separate query per
    // row.
    r.relationshipKeyPathsForPrefetching = {QStringLiteral("contents")};
    QHash<qint64, PinnedRowData> byRow;
    for (HistoryItem *item : ctx.fetch<HistoryItem>(r))
        byRow.insert(item->objectId().rowId(), rowData(*item));
    // byRow holds plain copies, so the managed objects can go before the page is put in order.
    ctx.reset();
    out.reserve(rows.size());
    for (qint64 row : rows)
        if (auto it = byRow.find(row); it != byRow.end())
            out.push_back(std::move(it.value()));
    return out;
}

} // namespace qv
