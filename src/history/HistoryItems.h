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
class HistoryItems {
public:
    HistoryItems() = delete;

    static HistoryItem *insertNew(ManagedObjectContext &ctx, const QList<HistoryItemContent *> &contents,
                                  const std::optional<QString> &application);
    // Convenience for callers holding (type, bytes) pairs.
    static HistoryItem *insertNew(ManagedObjectContext &ctx, const QList<QPair<QString, QByteArray>> &contents,
                                  const std::optional<QString> &application);

    // Deletes the contents, takes the item out of its lists, deletes it; no save.
    static void removeWithoutSave(HistoryItem &item);
    // The same, then saves with "view-context-save".
    static void deleteWithContents(HistoryItem &item, CoreDataManager &store);

    // Recomputes contentsMd5 (DedupeKey::assignDigest), pinyin (none without text) and
    // title, then saves the view context with "view-context-save".
    static void update(HistoryItem &item, CoreDataManager &store);
    // The derived fields only, no save.
    static void refreshDerivedFields(HistoryItem &item);

    // A copy in `target` with the same attributes and persistentId, contents copied
    // with their bytes, and no list memberships.
    static HistoryItem *duplicate(const HistoryItem &item, ManagedObjectContext &target);
};

} // namespace qv
