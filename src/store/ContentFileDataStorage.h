#pragma once

#include "store/ContentFileStorage.h"
#include "store/ContentMetadata.h"
#include "store/HistoryItemContent.h"

#include <QFuture>
#include <QList>

#include <chrono>

#include <functional>

namespace qv {

class CoreDataManager;
class HistoryItem;
class ManagedObjectContext;
class PersistentContainer;

// Where the bytes of every content live: its content file (and the sync copy), written
// by each save that inserts the content or gives it new bytes, before the rows commit, and
// removed after a saved deletion. Installed into the container with install(); the store
// then asks it for bytes it does not hold and tells it of saves, deletions and new bytes.
//
// Rules that keep a content's bytes safe:
// - a content gets a UUID persistentId as soon as it is given bytes (before its first save),
//   so its file name is fixed before any file is written, never a new random one per call;
// - reading bytes (from the file, the sync folder or the summary) never changes the stored
//   object; the summary and thumbnail are derived only when the bytes are set;
// - the name of a deleted content's files is taken when its deletion is saved.
class ContentFileDataStorage : public ContentDataStorage {
public:
    // HistoryItem.update(): the history layer recomputes an item's digest, title and
    // transliteration after one of its contents got a new summary.
    using ItemUpdateHook = std::function<void(HistoryItem &)>;

    struct PasteboardTypeCount {
        QString type; // lower-cased, without surrounding blanks and tabs
        qint64 count = 0;
        // The identifiers merged into this entry, exactly as stored, the one with the
        // most contents first: what a copy's types are compared with.
        QStringList spellings;
        friend bool operator==(const PasteboardTypeCount &, const PasteboardTypeCount &) = default;
    };

    // fileAlreadyNewer: newer bytes (a file, or bytes in memory) were kept instead.
    enum class MigrationOutcome { nothingInline, movedToFile, fileAlreadyNewer, failed };

    ContentFileDataStorage();
    explicit ContentFileDataStorage(ContentFileStorage files);

    // Installs a new storage for the default folder and the registered sync mirror.
    static std::shared_ptr<ContentFileDataStorage> install(PersistentContainer &container);
    static void setItemUpdateHook(ItemUpdateHook hook);

    const ContentFileStorage &files() const { return files_; }

    // The content's file name; nothing when it has no UUID-shaped persistentId.
    static std::optional<QString> fileName(const HistoryItemContent &content);
    std::optional<QString> localFilePath(const HistoryItemContent &content) const;

    // --- the store's seam ---
    std::optional<QByteArray> readData(HistoryItemContent &content) override;
    // Bytes in memory, inline, as a whole text summary, in the content file or its sync copy.
    bool hasData(const HistoryItemContent &content) override;
    // Writes the content file now (temporary file renamed into place), synced to disk soon
    // after on a worker (ContentFileStorage::Flush::soon).
    bool writeData(const ContentSnapshot &content, QString *error) override;
    // Reconciles the written file with its sync copy, in the background, when mirrored.
    void contentDidSave(const ContentSnapshot &content) override;
    void contentDidDelete(const ContentSnapshot &content) override;
    // The files removed on a few threads at once: a clear removes hundreds of thousands,
    // and one removal after another waited for the disk each time.
    void contentsDidDelete(const std::vector<ContentSnapshot> &contents) override;
    void cachingDataDidChange(HistoryItemContent &content) override;

    // The bytes without blocking: a whole-text summary at once, else the file (fetched from
    // the sync folder when missing) read in the background. The cache is filled afterwards
    // on the GUI thread. For contents of the view context, on the GUI thread.
    QFuture<std::optional<QByteArray>> dataAsync(HistoryItemContent &content);
    // The file's path after trying to fetch a missing file from the sync folder; the path
    // even when there is still no file there.
    QFuture<QString> localFilePathAsync(HistoryItemContent &content);

    // Writes the content's file from its bytes at hand; false without a context, type,
    // persistentId or bytes.
    QFuture<bool> saveData(HistoryItemContent &content);

    // Moves bytes kept inline in the store (`value`) into the content's file, on the
    // content's thread: assigns and saves a persistentId first when it has none, never
    // replaces an existing (newer) file or bytes held in memory with the inline ones, reads
    // the file back, and then clears `value` and saves. The inline bytes stay when anything fails. Saves go through `manager` (so they
    // count as local changes) when given, else straight to the content's context.
    MigrationOutcome migrateToLocalFile(HistoryItemContent &content, CoreDataManager *manager = nullptr);

    // Reconciles the content's file with its sync copy in both directions, in the
    // background; nothing when the store is not mirrored. The future ends when the files
    // are in step (at once when there is nothing to do); it never fails.
    QFuture<void> syncData(HistoryItemContent &content);

    // A copy's representation made ready before any object holds it, so that the thread of
    // the context does nothing slow with its bytes: a new persistentId, the summary and
    // thumbnail, and the file written (`written`; false when it could not be, and the save
    // then writes it and reports the failure). Runs on any thread. The file stays held
    // (isWrittenAhead) until a save commits a row naming it (contentDidSave) or it is
    // dropped (contentDidDelete), so that the start-up repair never takes it for a left-over.
    // With a `persistentId` (the late bytes of an existing content), the file is written
    // under that one instead of a new one.
    struct PreparedContent {
        QString type;
        std::optional<QByteArray> data;
        QString persistentId;
        ContentMetadata::Summary summary;
        std::optional<QByteArray> preview;
        bool written = false;
        // A text its summary holds exactly: it has no file, the summary is its bytes (as
        // every reader of a content takes a whole text summary).
        bool summaryHoldsBytes = false;
    };
    // Writes the content's file ahead of the save, flushed to disk before it is renamed in
    // place, or (Flush::later) with the next flushPrepared().
    PreparedContent prepare(const QString &type, std::optional<QByteArray> bytes, const QString &persistentId = {},
                            ContentFileStorage::Flush flush = ContentFileStorage::Flush::now) const;
    // prepare() in two steps: the summary and thumbnail first (no file yet), so that the
    // copy can be judged before anything is written; then its file, held the same way
    // (nothing for one written already or without bytes).
    static PreparedContent summarize(const QString &type, std::optional<QByteArray> bytes, const QString &persistentId = {});
    void writeAhead(PreparedContent &prepared, ContentFileStorage::Flush flush = ContentFileStorage::Flush::now) const;
    // Makes the files that prepare() wrote with Flush::later durable in one step; when that
    // fails they are left to the save (no longer `written`).
    // With `stop`, the flush is given up once it says so (ContentFileStorage::flushFolder).
    void flushPrepared(QList<PreparedContent> &prepared, const WorkerShutdown::StopRequested &stop = {}) const;
    // Many short texts of one type made ready together (the lines of a split text): a text
    // its summary holds exactly gets no file at all, and the files of the others are
    // flushed to disk together once all are written, not one by one. A file that could
    // not be made durable is left to the save (not `written`).
    QList<PreparedContent> prepareTexts(const QString &type, const QList<QByteArray> &texts) const;
    // Whether a file was written by prepare() and no row names it yet.
    static bool isWrittenAhead(const QString &fileName);
    // The files of prepared contents that will never be saved (the copy is given up as the
    // program quits): removed for as long as `budget` allows (on a disk that discards the
    // blocks of every file as it goes, a removal can take tens of milliseconds while other
    // programs write); the others are no longer held, and the start-up repair of the next
    // start removes them. None of them is `written` afterwards.
    void giveUp(QList<PreparedContent> &prepared, std::chrono::milliseconds budget) const;

    // Saved contents per pasteboard type, types compared in lower case without surrounding
    // blanks and tabs, most frequent first, equal counts by type (for the ignore settings,
    // on a context of theirs).
    static QList<PasteboardTypeCount> allTypes(ManagedObjectContext &ctx);

private:
    ContentFileStorage files_;
};

} // namespace qv
