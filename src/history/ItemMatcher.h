#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <string>

namespace qv {

class CoreDataManager;
class HistoryItem;
class ManagedObjectContext;

// The two forms a search text is matched in.
struct SearchQuery {
    QString compact; // lower-cased, every blank (" ") removed
    QString query;   // lower-cased, blanks kept
    static SearchQuery from(const QString &text);
};

// Search matching and the one-time title backfill.
class ItemMatcher {
public:
    ItemMatcher() = delete;

    // The texts of an item that a search looks into, in the order the searches keep them.
    enum Field { Pinyin, Title, Alias, AliasPinyin, Metadata, Ocr, FieldCount };
    // The form of the query a field is searched with.
    enum Form { Compact, Typed };

    // A query as UTF-8 bytes: the searches keep their texts lower-cased in UTF-8, where a
    // byte match is a character match.
    struct Needles {
        std::string compact;
        std::string typed;
        bool imageWord = false; // the word "image" holds the compact query
        explicit Needles(const SearchQuery &query);
    };

    // Whether `field` of an item is searched with `form` of the query: every field with
    // the compact query; the recognised text also with the query as typed (its blanks
    // kept), and only beside an image.
    static bool searches(Field field, Form form, bool hasImage)
    {
        if (field == Ocr)
            return hasImage;
        return form == Compact;
    }

    // Whether an item matches a query: an empty query matches every item; an image item
    // matches a piece of the word "image"; otherwise some field holds the query in a form
    // it is searched with (`searches`). Every test can only say "match", so the order in
    // which they run decides nothing but the work done. The pinyin and the query as typed
    // are compared lower-cased, like every other text: a query never fails for the case
    // of its letters.
    //
    // `texts` answers hasImage() and contains(Field, const std::string &needle) over its
    // lower-cased texts, where an absent text and the empty needle match nothing. The
    // searches over the whole history scan for the needles field by field instead and
    // decide each hit with `searches`.
    template <class Texts>
    static bool matches(const Texts &texts, const Needles &n)
    {
        if (n.typed.empty())
            return true;
        const bool image = texts.hasImage();
        if (image && n.imageWord)
            return true;
        for (int f = 0; f < FieldCount; ++f) {
            const Field field = Field(f);
            if (searches(field, Compact, image) && texts.contains(field, n.compact))
                return true;
            if (searches(field, Typed, image) && n.typed != n.compact && texts.contains(field, n.typed))
                return true;
        }
        return false;
    }

    struct TitleBackfillStats {
        int scanned = 0;
        int updated = 0;
        int skipped = 0;
        bool failed = false;
        QString failureReason; // "fetch failed: ..." / "save failed: ..." (no copied text)
    };
    // How a backfill run is watched.
    struct BackfillRun {
        const std::atomic<bool> *cancelled = nullptr; // set: stop before the next batch
        std::function<void(int items)> batchDone;     // after each batch, with its size
    };
    // Gives a title to every item whose title is absent or empty, in batches of
    // `batchSize`, newest first, each batch in a blocking block on `context`: the title
    // of the item's text (ItemText::buildText), else of bytes an older store still keeps
    // in the item's rows. One save per batch that changed something, then the sync
    // manager hears "history-title-backfill"; a failed save rolls its batch back and ends
    // the run. Items that stay untitled are stepped over, so the run always ends.
    static TitleBackfillStats backfillMissingTitles(CoreDataManager &store, ManagedObjectContext &context, int batchSize,
                                                    const BackfillRun &run);

    // The title made from bytes an older store keeps inside an item's content rows (none
    // when they give no text), made as the title of bytes in files is.
    static std::optional<QString> inlineTitle(const HistoryItem &item);
};

} // namespace qv
