/*
 * Prepares search texts for matching and gives titles to stored items that have none. A search
 * text becomes a lower-cased pair, with and without blanks, and then UTF-8 needles for the byte
 * comparison in the header's matching template. The backfill walks the untitled items in batches,
 * asks ItemText for a title first and falls back to bytes held in the content rows, then saves
 * each changed batch before fetching the next. That save matters, since the next fetch relies on
 * titled items having left the result.
 */
#include "history/ItemMatcher.h"

#include "history/ItemContents.h"
#include "history/ItemText.h"
#include "history/PasteboardType.h"

#include "foundation/CoreUtils.h"
#include "store/CoreDataManager.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"
#include "store/SyncManager.h"

namespace qv {

namespace {
constexpr const char kBackfillReason[] = "history-title-backfill";

std::string utf8(const QString &text)
{
    // The length is passed along, so a NUL character inside the text does not cut the needle
    // short.
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}
} // namespace

SearchQuery SearchQuery::from(const QString &text)
{
    QString compact = text;
    // Only the plain space goes; tabs and line breaks stay. "Foo Bar" gives compact "foobar" and
    // query "foo bar".
    compact.remove(QLatin1Char(' '));
    return {compact.toLower(), text.toLower()};
}

ItemMatcher::Needles::Needles(const SearchQuery &query) : compact(utf8(query.compact)), typed(utf8(query.query))
{
    // The query must lie inside the word: "mag" counts, "images" does not. The empty test is
    // needed because find() reports an empty string at position 0, which would let a query of
    // blanks match every image.
    imageWord = !compact.empty() && std::string("image").find(compact) != std::string::npos;
}

std::optional<QString> ItemMatcher::inlineTitle(const HistoryItem &item)
{
    const QList<HistoryItemContent *> contents = item.contents();
    // The first content of the first of `types` present, when it holds bytes inline.
    auto inlineBytes = [&](const QStringList &types) -> std::optional<QByteArray> {
        // The first content of a matching type settles the search: if its value is empty the
        // result is none, and later contents or types are not tried.
        for (const QString &type : types)
            for (HistoryItemContent *c : contents)
                if (c->type() == type)
                    return c->value().isEmpty() ? std::nullopt : std::optional<QByteArray>(c->value());
        return std::nullopt;
    };
    // Text that cleans down to nothing counts as none, so the next kind of content gets its turn:
    // plain text, then RTF, HTML and files.
    auto cleaned = [](const std::optional<QString> &text) -> std::optional<QString> {
        const QString t = text ? ItemText::clean(*text) : QString();
        return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
    };
    if (const auto b = inlineBytes(ItemContents::textTypeIdentifiers()))
        if (const auto t = cleaned(CoreUtils::decodeUtf8(*b)))
            return t;
    if (const auto b = inlineBytes(PasteboardType::rawValues(PasteboardTypes::rtfPasteboardTypes())))
        if (const auto t = cleaned(ItemText::rtfText(*b)))
            return t;
    if (const auto b = inlineBytes(PasteboardType::rawValues(PasteboardTypes::htmlPasteboardTypes())))
        if (const auto t = cleaned(ItemText::htmlText(*b)))
            return t;
    if (!ItemContents::isFromRemoteClipboard(item)) {
        // Every file of the copy, as the capture titles it.
        const QStringList fileTypes = PasteboardType::rawValues(PasteboardTypes::filePasteboardTypes());
        QList<QByteArray> files;
        for (HistoryItemContent *c : contents)
            if (fileTypes.contains(c->type()) && !c->value().isEmpty())
                files.append(c->value());
        if (!files.isEmpty())
            return cleaned(ItemText::fileURLText(files));
    }
    return std::nullopt;
}

ItemMatcher::TitleBackfillStats ItemMatcher::backfillMissingTitles(CoreDataManager &store, ManagedObjectContext &ctx,
                                                                   int batchSize, const BackfillRun &run)
{
    TitleBackfillStats stats;
    if (batchSize < 1)
        return stats;
    // Counts the items that stay untitled, not the items read. Titled ones drop out of the
    // predicate after the save: if a batch of 100 titles 70, the next fetch skips only the 30 left
    // over.
    int offset = 0;
    for (;;) {
        if (run.cancelled && run.cancelled->load())
            break;
        int fetched = 0;
        bool stop = false;
        // A return inside this block leaves only the block, so `stop` carries the decision to end
        // the loop out of it.
        ctx.performAndWait([&] {
            FetchRequest r(EntityKind::HistoryItem);
            r.predicate = Predicate::isNull(QStringLiteral("title")) || Predicate::equals(QStringLiteral("title"), QString(""));
            r.sortDescriptors = {{QStringLiteral("lastCopiedAt"), false}};
            r.fetchOffset = offset;
            r.fetchLimit = batchSize;
            r.relationshipKeyPathsForPrefetching = {QStringLiteral("contents")};
            StoreError err;
            const QList<HistoryItem *> batch = ctx.fetch<HistoryItem>(r, &err);
            if (!err.isNull()) {
                stats.failed = true;
                stats.failureReason = QStringLiteral("fetch failed: ") + err.toString();
                stop = true;
                return;
            }
            fetched = int(batch.size());
            if (batch.isEmpty()) {
                stop = true;
                return;
            }
            bool changed = false;
            for (HistoryItem *item : batch) {
                ++stats.scanned;
                if (!item->title().isEmpty()) {
                    ++stats.skipped;
                    ++offset;
                    continue;
                }
                std::optional<QString> t = ItemText::buildText(*item);
                if (!t)
                    t = inlineTitle(*item);
                if (t) {
                    item->setTitle(*t);
                    ++stats.updated;
                    changed = true;
                } else {
                    ++stats.skipped;
                    ++offset;
                }
            }
            // Nothing to save, yet the run goes on: the offset has already moved past this batch.
            if (!changed)
                return;
            const SaveResult res = ctx.save(QLatin1String(kBackfillReason));
            if (res.failed()) {
                // Takes back the unsaved titles of this batch; batches saved earlier keep theirs.
                ctx.rollback();
                stats.failed = true;
                stats.failureReason = QStringLiteral("save failed: ") + res.error.toString();
                stop = true;
                return;
            }
            store.syncManager().noteLocalChange(QLatin1String(kBackfillReason));
        });
        if (stop)
            break;
        // Called outside the context's block, and not for the empty or failed batch that ends the
        // run.
        if (run.batchDone)
            run.batchDone(fetched);
    }
    return stats;
}

} // namespace qv
