#pragma once

#include <QString>

namespace qv {

class CoreDataManager;
class HistoryItem;

// Search matching and the one-time title backfill. GUI thread.
class ItemMatcher {
public:
    ItemMatcher() = delete;

    // Whether the item matches a typed query: q is the query without blanks, lower-
    // cased; an empty query matches. In order: pinyin contains q; for image items
    // "image" contains q, or the recognised text contains q or the query as typed;
    // the title, the alias or the alias's transliteration (lower-cased) contains q;
    // else the text content's summary (lower-cased) decides.
    static bool matches(const HistoryItem &item, const QString &query);

    struct TitleBackfillStats {
        int scanned = 0;
        int updated = 0;
        int skipped = 0;
        bool failed = false;
        QString failureReason; // "fetch failed: ..." / "save failed: ..." (no copied text)
    };
    // Gives a title (ItemText::buildText) to every item whose title is absent or empty,
    // in batches of `batchSize`, newest first, one save per batch that changed
    // something (then the sync manager hears "history-title-backfill"). A failed save
    // rolls its batch back and ends the run. Items that stay untitled are stepped
    // over, so the run always ends.
    static TitleBackfillStats backfillMissingTitles(CoreDataManager &store, int batchSize);
};

} // namespace qv
