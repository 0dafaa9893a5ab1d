#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace qv {

class CoreDataManager;
class HistoryItem;
class HistoryItemContent;
class ManagedObjectContext;

// Making, refreshing, copying and deleting history items. GUI thread, view context.
//
//   // Capture: contents first, then the item (nothing is saved here).
//   QList<HistoryItemContent *> cs{ItemContents::newContent(*ctx, "public.utf8-plain-text", bytes)};
//   HistoryItem *item = HistoryItems::insertNew(*ctx, cs, appId);
//   history.add({item});                        // saves and starts the pipeline
//
// A new item gets both dates set to now, one copy, a new upper-case UUID, its text's
// transliteration as pinyin ("" without text) and its title (ItemText::plainTextContent).
// Its digest is left for the pipeline (DedupeKey).
//
// The pinyin is made of the beginning of the text only (ItemContents::textPrefix: at most
// its first 2000 characters). Search reads an item's title and the summary of its text,
// the same first 2000 characters, so the pinyin finds what they can show, and no item
// keeps derived text longer than a few pages. Plain ASCII is its own transliteration and
// is set at once; other scripts go through ICU (about 12 µs a CJK character), which
// update() runs on the thread pool: a new item's pinyin stays "" until then.
class HistoryItems {
public:
    HistoryItems() = delete;

    // Key bytes (DedupeKey::keyBytes) up to which update() computes the digest at once.
    static constexpr qsizetype kImmediateDigestBytes = 1024 * 1024;

    static HistoryItem *insertNew(ManagedObjectContext &ctx, const QList<HistoryItemContent *> &contents,
                                  const std::optional<QString> &application);
    // Convenience for callers holding (type, bytes) pairs.
    static HistoryItem *insertNew(ManagedObjectContext &ctx, const QList<QPair<QString, QByteArray>> &contents,
                                  const std::optional<QString> &application);

    // Deletes the contents, takes the item out of its lists, deletes it; no save.
    static void removeWithoutSave(HistoryItem &item);
    // The same, then saves with "view-context-save".
    static void deleteWithContents(HistoryItem &item, CoreDataManager &store);

    // Recomputes contentsMd5 (DedupeKey), pinyin (none without text) and title, then saves
    // the item's context with "view-context-save". On the view context the title is set at
    // once; a digest over more than kImmediateDigestBytes and a pinyin that needs the
    // transliterator are computed on the thread pool, then set and saved again on the
    // GUI thread, unless the item was deleted or updated again meanwhile.
    static void update(HistoryItem &item, CoreDataManager &store);
    // The derived fields only, all of them at once, no save.
    static void refreshDerivedFields(HistoryItem &item);

    // A copy in `target` with the same attributes and persistentId, contents copied
    // with their bytes, and no list memberships.
    static HistoryItem *duplicate(const HistoryItem &item, ManagedObjectContext &target);
};

} // namespace qv
