/*
 * Keeps the bytes of history contents in files named from a content's persistent id and type, with
 * preview and summary kept in step on the content itself. Bytes reach a file either during a save,
 * through writeData(), or ahead of it, through prepare() and its relatives. A name written ahead
 * stays in a shared set until its row is saved or the file is given up. Managed objects are used
 * only with their context, so background work carries copies of names and bytes, and later steps
 * find the object again by identifier.
 */
#include "store/ContentFileDataStorage.h"

#include "foundation/WhenFinished.h"
#include "store/ContentFileName.h"
#include "store/ContentMetadata.h"
#include "store/CoreDataManager.h"
#include "store/HistoryItem.h"
#include "store/ManagedObjectContext.h"
#include "store/PersistentContainer.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace qv {

Q_LOGGING_CATEGORY(lcContentData, "qv.store.contentdata", QtWarningMsg)

namespace {

// Guards the hook below, which must be read or replaced only while this is locked.
std::mutex &hookMutex()
{
    static std::mutex m;
    return m;
}

ContentFileDataStorage::ItemUpdateHook &itemUpdateHook()
{
    static ContentFileDataStorage::ItemUpdateHook hook;
    return hook;
}

// Names of files prepare() wrote whose rows are not committed yet.
std::mutex &heldMutex()
{
    static std::mutex m;
    return m;
}
// Touch it only under heldMutex(). It is a set, so a name inserted twice is freed by one
// release().
QSet<QString> &heldNames()
{
    static QSet<QString> names;
    return names;
}
// Releasing a name that is not held does nothing, so callers need not ask first. It takes the lock
// itself and must not be called with heldMutex() already locked.
void release(const QString &name)
{
    std::lock_guard lock(heldMutex());
    heldNames().remove(name);
}

// A content may be deleted or lose its context between a request and the step that serves it, so
// this is asked again in each later step.
bool isAlive(const HistoryItemContent &content)
{
    return content.managedObjectContext() && !content.isDeleted();
}

// The summary can replace the file only for a plain text type, when it is marked full and is not
// empty. An empty summary gives nullopt, so an empty text is not answered from here.
std::optional<QByteArray> wholeSummary(const HistoryItemContent &content)
{
    if (ContentMetadata::isPlainTextType(content.type()) && content.isMetadataFull() && !content.metadata().isEmpty())
        return content.metadata().toUtf8();
    return std::nullopt;
}

// Saves now and tells whether the context's changes are in the store.
bool saveNow(ManagedObjectContext &ctx, CoreDataManager *manager)
{
    const QString reason = CoreDataManager::kViewContextSaveReason;
    if (manager)
        manager->save(&ctx, reason);
    else if (ctx.save(reason).failed())
        return false;
    // The manager's save reports nothing back here, so the absence of pending changes is what
    // proves that it worked.
    return !ctx.hasChanges();
}

} // namespace

ContentFileDataStorage::ContentFileDataStorage() = default;

ContentFileDataStorage::ContentFileDataStorage(ContentFileStorage files)
    : files_(std::move(files))
{
}

// The container and the caller share the storage; the one returned is the one the container uses.
std::shared_ptr<ContentFileDataStorage> ContentFileDataStorage::install(PersistentContainer &container)
{
    auto storage = std::make_shared<ContentFileDataStorage>();
    container.setContentDataStorage(storage);
    return storage;
}

void ContentFileDataStorage::setItemUpdateHook(ItemUpdateHook hook)
{
    std::lock_guard lock(hookMutex());
    itemUpdateHook() = std::move(hook);
}

std::optional<QString> ContentFileDataStorage::fileName(const HistoryItemContent &content)
{
    return ContentFileName::make(content.persistentId(), content.type());
}

// Tells where the file belongs, without checking that it is there.
std::optional<QString> ContentFileDataStorage::localFilePath(const HistoryItemContent &content) const
{
    const auto name = fileName(content);
    if (!name)
        return std::nullopt;
    return files_.pathFor(*name);
}

// Tries the local file, then a summary holding the whole text, then the sync folder. Cached bytes
// are not returned; they only switch the summary off, so a content with a cache but no file or
// copy gives nullopt.
std::optional<QByteArray> ContentFileDataStorage::readData(HistoryItemContent &content)
{
    if (!isAlive(content))
        return std::nullopt;
    // The lines say what happened in the program's words: no content file's name (an
    // internal one) and no word of a cloud service this program does not use.
    if (const auto name = fileName(content)) {
        qCInfo(lcContentData) << "Getting data of a content";
        if (auto bytes = files_.read(*name)) {
            qCInfo(lcContentData) << "Found data in local storage, size:" << bytes->size();
            return bytes;
        }
        // A text its summary holds whole needs no file (the lines of a split text have
        // none): the summary is the answer, without asking the sync folder for a copy.
        if (!content.cachingData())
            if (auto whole = wholeSummary(content))
                return whole;
        qCInfo(lcContentData) << "Local file not found, trying the sync folder...";
        if (files_.isMirrored()) {
            CloudError error;
            if (auto bytes = files_.retrieveFromCloud(*name, &error)) {
                qCInfo(lcContentData) << "Found data in the sync folder, size:" << bytes->size();
                return bytes;
            }
            qCWarning(lcContentData).noquote() << "A content's file is missing:" << error.localizedDescription();
        }
    }
    // An empty cache is the answer before the summary is.
    if (content.cachingData())
        return std::nullopt;
    return wholeSummary(content);
}

// Goes from cheap to costly: memory and row, then the local file, then the mirror. Cached bytes
// that are empty do not count as data. The mirror is only asked whether it has the copy; nothing
// is read from it here.
bool ContentFileDataStorage::hasData(const HistoryItemContent &content)
{
    if (!isAlive(content))
        return false;
    if ((content.cachingData() && !content.cachingData()->isEmpty()) || !content.value().isEmpty() || wholeSummary(content))
        return true;
    const auto name = fileName(content);
    if (!name)
        return false;
    if (files_.exists(*name))
        return true;
    return files_.isMirrored() && files_.mirror().retrieveFile(*name).ok();
}

// False means a failed write and nothing else: a content without bytes or without a name reports
// true and leaves error untouched.
bool ContentFileDataStorage::writeData(const ContentSnapshot &content, QString *error)
{
    if (!content.data) {
        qCDebug(lcContentData) << "No data to save" << content.objectId.toString();
        return true;
    }
    const auto name = ContentFileName::make(content.persistentId, content.type);
    if (!name) {
        // Never a made-up name: the bytes would be written where nothing finds them again.
        // Contents get their name when they are given bytes, so only bytes assigned outside
        // any context arrive here.
        qCWarning(lcContentData) << "No file name for content" << content.objectId.toString();
        return true;
    }
    // Not synced here: the save runs on the GUI thread for every small copy, and a sync
    // there took hundreds of milliseconds while another program filled the disk. A worker
    // syncs it soon after, and a checkpoint of the store before it makes the row durable.
    QString why;
    // reserve() takes this write's turn, so an earlier pending write cannot land after it, and
    // false lets it replace a file that is already there.
    if (files_.write(files_.reserve(*name), *content.data, false, &why, ContentFileStorage::Flush::soon)
        == ContentFileStorage::WriteOutcome::failed) {
        qCWarning(lcContentData) << "Failed to save file:" << why << *name;
        if (error)
            *error = why;
        return false;
    }
    qCInfo(lcContentData) << "Successfully saved file" << *name;
    return true;
}

// Works on plain values and uses no managed object, so it does not depend on a context's thread.
// Check written in the result: a failed write is not reported in any other way.
ContentFileDataStorage::PreparedContent ContentFileDataStorage::prepare(const QString &type,
                                                                      std::optional<QByteArray> bytes,
                                                                      const QString &persistentId,
                                                                      ContentFileStorage::Flush flush) const
{
    PreparedContent p = summarize(type, std::move(bytes), persistentId);
    writeAhead(p, flush);
    return p;
}

// Does no file work. An empty persistentId gets a new one, while a given one is kept so that the
// file name stays the same. Without bytes only type and id are filled in.
ContentFileDataStorage::PreparedContent ContentFileDataStorage::summarize(const QString &type,
                                                                        std::optional<QByteArray> bytes,
                                                                        const QString &persistentId)
{
    PreparedContent p;
    p.type = type;
    p.persistentId = persistentId.isEmpty() ? ContentFileName::newPersistentId() : persistentId;
    if (!bytes)
        return p;
    p.summary = ContentMetadata::summarize(type, bytes);
    // The last argument tells whether there is an earlier preview; a content just being prepared
    // has none.
    p.preview = ContentMetadata::previewFor(type, bytes, false);
    p.data = std::move(bytes);
    return p;
}

// Does nothing when there are no bytes or the file is already written, so a second call is
// harmless. After a failure written stays false and the name is no longer held.
void ContentFileDataStorage::writeAhead(PreparedContent &p, ContentFileStorage::Flush flush) const
{
    if (!p.data || p.written)
        return;
    const auto name = ContentFileName::make(p.persistentId, p.type);
    if (!name)
        return;
    {
        // The name is held before the file appears; the other way round, isWrittenAhead() could
        // deny a file that is already on disk.
        std::lock_guard lock(heldMutex());
        heldNames().insert(*name);
    }
    QString why;
    p.written = files_.write(files_.reserve(*name), *p.data, false, &why, flush) != ContentFileStorage::WriteOutcome::failed;
    if (!p.written) {
        qCWarning(lcContentData) << "Failed to save file ahead:" << why << *name;
        release(*name);
    }
}

// Differs from prepare() in three ways: it makes no preview, gives no file to a text its summary
// holds completely, and flushes the whole batch once at the end instead of file by file.
QList<ContentFileDataStorage::PreparedContent> ContentFileDataStorage::prepareTexts(const QString &type,
                                                                                  const QList<QByteArray> &texts) const
{
    QList<PreparedContent> out;
    out.reserve(texts.size());
    for (const QByteArray &bytes : texts) {
        PreparedContent p;
        p.type = type;
        p.persistentId = ContentFileName::newPersistentId();
        p.summary = ContentMetadata::summarize(type, bytes);
        p.data = bytes;
        // The comparison is with the exact bytes. A short "abc" whose full summary is "abc" needs
        // no file, but bytes that are not valid UTF-8 change when turned into text and back, so
        // they get one even if the summary is marked full.
        if (p.summary.isFull && p.summary.metadata && p.summary.metadata->toUtf8() == bytes) {
            p.summaryHoldsBytes = true;
        } else if (const auto name = ContentFileName::make(p.persistentId, type)) {
            {
                std::lock_guard lock(heldMutex());
                heldNames().insert(*name);
            }
            QString why;
            p.written = files_.write(files_.reserve(*name), bytes, false, &why, ContentFileStorage::Flush::later)
                        != ContentFileStorage::WriteOutcome::failed;
            if (!p.written) {
                qCWarning(lcContentData) << "Failed to save file ahead:" << why << *name;
                release(*name);
            }
        }
        out.append(std::move(p));
    }
    flushPrepared(out);
    return out;
}

// One flush covers the whole batch, and a batch without written files skips it.
void ContentFileDataStorage::flushPrepared(QList<PreparedContent> &prepared, const WorkerShutdown::StopRequested &stop) const
{
    const bool any = std::any_of(prepared.cbegin(), prepared.cend(), [](const PreparedContent &p) { return p.written; });
    QString why;
    if (!any || files_.flushFolder(&why, stop))
        return;
    // Not known to be on disk: the save writes these again, each flushed.
    qCWarning(lcContentData) << "Failed to flush files ahead:" << why;
    // A failed flush does not tell which file it concerns, so each written one is treated as
    // unwritten. The files themselves stay on disk; giveUp() still finds them because it goes by
    // the bytes and not by written.
    for (PreparedContent &p : prepared) {
        if (!p.written)
            continue;
        p.written = false;
        if (const auto name = ContentFileName::make(p.persistentId, p.type))
            release(*name);
    }
}

// The budget limits only the removals; flags and names are cleared for the whole list either way.
// If time runs out after 120 of 200 named entries, 120 are removed and 80 are counted as left. A
// budget of zero removes nothing. Time is checked between files, so one slow removal can overrun
// it.
void ContentFileDataStorage::giveUp(QList<PreparedContent> &prepared, std::chrono::milliseconds budget) const
{
    QElapsedTimer spent;
    spent.start();
    qsizetype left = 0;
    for (PreparedContent &p : prepared) {
        const auto name = p.data ? ContentFileName::make(p.persistentId, p.type) : std::nullopt;
        p.written = false;
        if (!name)
            continue;
        if (spent.elapsed() < budget.count())
            files_.remove(*name); // also one whose flush failed: it was written all the same
        else
            ++left;
        // Comes after the removal, so the name stays held while its file is being taken away. For
        // a file left behind, isWrittenAhead() answers false from here on.
        release(*name);
    }
    if (left > 0)
        qCInfo(lcContentData) << "Files of a copy given up left to the start-up repair:" << left;
}

// True from just before a file is written ahead until its row is saved, its content is deleted, or
// the write, the flush or the copy is given up.
bool ContentFileDataStorage::isWrittenAhead(const QString &fileName)
{
    std::lock_guard lock(heldMutex());
    return heldNames().contains(fileName);
}

// Must run only after the commit: from here on the row, and no longer the held set, accounts for
// the file.
void ContentFileDataStorage::contentDidSave(const ContentSnapshot &content)
{
    const auto name = ContentFileName::make(content.persistentId, content.type);
    if (!name)
        return;
    release(*name); // a committed row names it now
    if (!files_.isMirrored())
        return;
    // The local file is written; its sync copy follows in the background.
    const ContentFileStorage files = files_;
    // The task owns copies of the file storage and the name, so it does not need this object to
    // outlive it. Both directions are allowed, download and upload.
    ContentFileStorage::backgroundPool().start([files, name = *name] { files.syncWithCloud(name, true, true); });
}

// Also releases the name, which covers a content deleted while its file was still held.
void ContentFileDataStorage::contentDidDelete(const ContentSnapshot &content)
{
    if (const auto name = ContentFileName::make(content.persistentId, content.type)) {
        files_.deleteFiles(*name);
        release(*name);
    }
}

void ContentFileDataStorage::contentsDidDelete(const std::vector<ContentSnapshot> &contents)
{
    constexpr std::size_t kPerThread = 512;
    constexpr std::size_t kThreads = 8;
    // One thread per 512 contents, rounded up and capped at 8: 512 contents stay on the calling
    // thread, 513 use two threads, and 5000 would need ten but get eight.
    const std::size_t threads = std::min(kThreads, (contents.size() + kPerThread - 1) / kPerThread);
    if (threads <= 1) {
        for (const ContentSnapshot &c : contents)
            contentDidDelete(c);
        return;
    }
    // The threads draw indexes from this shared counter, so each content is deleted exactly once
    // and a slow file does not hold up a fixed share of the others.
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < contents.size(); i = next++)
            contentDidDelete(contents[i]);
    };
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    for (std::size_t t = 1; t < threads; ++t)
        helpers.emplace_back(work);
    // The calling thread takes part, which is why one helper fewer is started. The joins must come
    // before the return, because the helpers refer to this function's locals and to the caller's
    // list.
    work();
    for (std::thread &h : helpers)
        h.join();
}

// Sets the identifier and the preview at once but leaves the summary to a later step, so right
// after this call the summary may still describe the earlier bytes.
void ContentFileDataStorage::cachingDataDidChange(HistoryItemContent &content)
{
    if (!isAlive(content))
        return;
    // The file name must be fixed before the first save writes the file.
    if (!ContentFileName::isUuidShaped(content.persistentId()))
        content.setPersistentId(ContentFileName::newPersistentId());

    const std::optional<QByteArray> bytes = content.cachingData();
    // No value means the preview stays as it is; an empty value clears it.
    if (const auto preview = ContentMetadata::previewFor(content.type(), bytes, !content.previewData().isEmpty()))
        content.setPreviewData(preview->isEmpty() ? QByteArray() : *preview);

    // The summary follows on the content's own queue, as a later step; it finds the content
    // again by identifier and leaves it alone when it was deleted meanwhile.
    ManagedObjectContext *ctx = content.managedObjectContext();
    QPointer<ManagedObjectContext> weakCtx(ctx);
    const ObjectId id = content.objectId();
    // The step summarises the bytes copied at the time of the change, so it does not matter if the
    // cache has been released by then.
    ctx->perform([weakCtx, id, bytes] {
        if (!weakCtx)
            return;
        // Read again when the saved content was released since.
        auto *c = weakCtx->existing<HistoryItemContent>(id);
        if (!c || !isAlive(*c))
            return;
        const ContentMetadata::Summary summary = ContentMetadata::summarize(c->type(), bytes);
        c->setMetadata(summary.metadata.value_or(QString()));
        c->setIsMetadataFull(summary.isFull);
        if (summary.itemNeedsUpdate && c->item()) {
            // The hook is copied under the lock and called without it; a hook that itself called
            // setItemUpdateHook() would otherwise block on the same mutex.
            ItemUpdateHook hook;
            {
                std::lock_guard lock(hookMutex());
                hook = itemUpdateHook();
            }
            if (hook)
                hook(*c->item());
        }
    });
}

// Answers at once from a summary holding the whole text, or with the cached bytes when the content
// has no file name. Otherwise the file is read on the background pool, with the cached bytes as
// the last resort; unlike readData(), this does return them.
QFuture<std::optional<QByteArray>> ContentFileDataStorage::dataAsync(HistoryItemContent &content)
{
    using Result = std::optional<QByteArray>;
    if (!isAlive(content))
        return QtFuture::makeReadyFuture<Result>(std::nullopt);
    if (auto summary = wholeSummary(content))
        return QtFuture::makeReadyFuture<Result>(std::move(summary));
    const auto name = fileName(content);
    if (!name)
        return QtFuture::makeReadyFuture<Result>(Result(content.cachingData()));

    ManagedObjectContext *ctx = content.managedObjectContext();
    const ObjectId id = content.objectId();
    // Taken here because the worker must not touch the managed object.
    const Result cached = content.cachingData();
    const ContentFileStorage files = files_;
    QFuture<Result> read = QtConcurrent::run(&ContentFileStorage::backgroundPool(), [files, name = *name, cached]() -> Result {
        Result bytes = files.read(name);
        if (bytes) {
            qCInfo(lcContentData) << "Found data in local storage, size:" << bytes->size();
        } else if (files.isMirrored()) {
            // Download only: a read must not change the sync folder. The file is then read again,
            // since the sync leaves its result there.
            files.syncWithCloud(name, true, false);
            bytes = files.read(name);
            if (bytes)
                qCInfo(lcContentData) << "Downloaded from the sync folder, size:" << bytes->size();
        }
        return bytes ? bytes : cached;
    });
    // The cache is filled on the context's own thread, and not at all when the context is
    // gone by then; the content is found again by identifier.
    whenFinished(read, ctx, [ctx, id](const Result &bytes) {
        if (!bytes)
            return;
        // Looks only among the objects the context has registered, so nothing is loaded merely to
        // fill its cache.
        auto *c = dynamic_cast<HistoryItemContent *>(ctx->registeredObject(id));
        if (c && isAlive(*c) && c->cachingData() != bytes)
            c->fillCachingData(*bytes); // read, not new: nothing is derived or written
    });
    // This is the read itself and not the step that fills the cache, so a caller may have the
    // bytes before cachingData() does.
    return read;
}

// An empty path means the content has no file name. Otherwise the path is returned even when the
// download brought nothing, so the caller must still expect a missing file.
QFuture<QString> ContentFileDataStorage::localFilePathAsync(HistoryItemContent &content)
{
    const auto name = fileName(content);
    if (!name)
        return QtFuture::makeReadyFuture(QString());
    const ContentFileStorage files = files_;
    return QtConcurrent::run(&ContentFileStorage::backgroundPool(), [files, name = *name] {
        if (!files.exists(name) && files.isMirrored())
            files.syncWithCloud(name, true, false);
        return files.pathFor(name);
    });
}

// The future is false at once for a content that is gone or has no type, name or bytes; otherwise
// it comes from the background write.
QFuture<bool> ContentFileDataStorage::saveData(HistoryItemContent &content)
{
    if (!isAlive(content) || content.type().isNull())
        return QtFuture::makeReadyFuture(false);
    const auto name = fileName(content);
    if (!name)
        return QtFuture::makeReadyFuture(false);
    qCInfo(lcContentData) << "Saving data for file:" << *name;
    // Bytes in the cache go before published ones, the same order migrateToLocalFile() uses.
    std::optional<QByteArray> bytes = content.cachingData();
    if (!bytes)
        bytes = content.publishedData();
    if (!bytes) {
        qCWarning(lcContentData) << "No data to save" << *name;
        return QtFuture::makeReadyFuture(false);
    }
    return files_.saveSnapshotInBackground(*name, *bytes);
}

// The order protects the bytes: identifier saved, file written, file read back, and only then the
// inline value cleared and saved. A failure before the clearing leaves the inline value in place,
// so the move can be tried again.
ContentFileDataStorage::MigrationOutcome ContentFileDataStorage::migrateToLocalFile(HistoryItemContent &content,
                                                                                   CoreDataManager *manager)
{
    if (!isAlive(content))
        return MigrationOutcome::failed;
    const QByteArray inline_ = content.value();
    // Null means nothing is inline; an empty value that is not null still goes through the move.
    if (inline_.isNull())
        return MigrationOutcome::nothingInline;
    ManagedObjectContext &ctx = *content.managedObjectContext();

    // The name first, saved, so that the file and the store agree on it whatever follows.
    if (!ContentFileName::isUuidShaped(content.persistentId()))
        content.setPersistentId(ContentFileName::newPersistentId());
    // Saves only when the store does not know the current identifier: the row is new, or its
    // committed identifier differs. A file written first would have no row naming it if the
    // program ended in between.
    if (content.isInserted() || content.committedAttributeValue(HistoryItemContent::PersistentId).toString() != content.persistentId()) {
        if (!saveNow(ctx, manager)) {
            qCWarning(lcContentData) << "hic saveData failed, no identifier saved" << content.objectId().toString();
            return MigrationOutcome::failed;
        }
    }
    const QString name = *fileName(content);

    // The inline bytes are the oldest the content ever had (nothing writes them): bytes held
    // in memory and a file that is already there are both newer. Bytes in memory are
    // written as the newest turn of the file, so an earlier pending write cannot follow
    // them; the inline bytes only go where there is no file yet.
    std::optional<QByteArray> inMemory = content.cachingData();
    if (!inMemory)
        inMemory = content.publishedData();
    const QByteArray bytes = inMemory.value_or(inline_);
    const auto outcome = files_.write(files_.reserve(name), bytes, /*keepExisting=*/!inMemory);
    if (outcome == ContentFileStorage::WriteOutcome::failed) {
        qCWarning(lcContentData) << "hic saveData failed" << content.persistentId();
        return MigrationOutcome::failed;
    }
    const auto onDisk = files_.read(name);
    // A file just written must match its bytes exactly. One that was kept is newer and may rightly
    // differ from the inline bytes, so being readable is enough.
    const bool verified = outcome == ContentFileStorage::WriteOutcome::written ? onDisk == bytes : onDisk.has_value();
    if (!verified) {
        qCWarning(lcContentData) << "hic saveData failed" << content.persistentId();
        return MigrationOutcome::failed;
    }
    if (outcome == ContentFileStorage::WriteOutcome::written && !inMemory)
        content.setCachingData(inline_); // new bytes for this object: summary and thumbnail follow
    // Null and not merely empty, so that a later call returns nothingInline.
    content.setValue(QByteArray());
    if (!saveNow(ctx, manager)) {
        qCWarning(lcContentData) << "hic saveData failed, inline bytes kept" << content.persistentId();
        return MigrationOutcome::failed;
    }
    // Upload only, since the local file has just been checked. Unlike the sync after a save, this
    // runs on the calling thread.
    if (files_.isMirrored())
        files_.syncWithCloud(name, false, true);
    qCInfo(lcContentData) << "hic saveData success" << content.persistentId();
    // movedToFile means the inline bytes themselves became the file. If bytes in memory were
    // written, or a file was already there, the inline bytes were outdated and the answer is
    // fileAlreadyNewer.
    return outcome == ContentFileStorage::WriteOutcome::written && !inMemory ? MigrationOutcome::movedToFile
                                                                             : MigrationOutcome::fileAlreadyNewer;
}

// The mirror's result is dropped: the future tells that the attempt has ended, not that it worked.
QFuture<void> ContentFileDataStorage::syncData(HistoryItemContent &content)
{
    if (!files_.isMirrored())
        return QtFuture::makeReadyFuture();
    qCDebug(lcContentData) << "syncData";
    if (!isAlive(content))
        return QtFuture::makeReadyFuture();
    const auto name = fileName(content);
    if (!name)
        return QtFuture::makeReadyFuture();
    const ContentFileStorage files = files_;
    return QtConcurrent::run(&ContentFileStorage::backgroundPool(), [files, name = *name] {
        files.mirror().syncFileIfNeeded(files.pathFor(name), name, true, true);
    });
}

// Counts contents by type, joining spellings that differ only in case or in surrounding spaces and
// tabs. With "text/plain" on 5 rows and " Text/Plain" on 3, the result is one "text/plain" entry
// with count 8 and both spellings, the more frequent first.
QList<ContentFileDataStorage::PasteboardTypeCount> ContentFileDataStorage::allTypes(ManagedObjectContext &ctx)
{
    StoreError error;
    const auto rows = ctx.countByValue(FetchRequest(EntityKind::HistoryItemContent), QStringLiteral("type"), &error);
    // A failed query gives the same empty list as a store without contents.
    if (!error.isNull()) {
        qCDebug(lcContentData) << "empty";
        return {};
    }
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    struct Entry {
        qint64 count = 0;
        QList<QPair<qint64, QString>> spellings;
    };
    QHash<QString, Entry> counts;
    for (const auto &[value, count] : rows) {
        if (!value.isValid() || value.isNull())
            continue;
        const QString type = value.toString();
        qsizetype from = 0, to = type.size();
        while (from < to && blank(type[from]))
            ++from;
        while (to > from && blank(type[to - 1]))
            --to;
        Entry &e = counts[type.mid(from, to - from).toLower()];
        e.count += count;
        // The spelling is kept as stored, blanks included, because the merged key may equal none
        // of the stored values.
        e.spellings.append({count, type});
    }
    QList<PasteboardTypeCount> out;
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        // Spellings with equal counts keep the order in which the query returned them.
        std::stable_sort(it->spellings.begin(), it->spellings.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        QStringList spellings;
        for (const auto &sp : std::as_const(it->spellings))
            spellings << sp.second;
        out.push_back({it.key(), it->count, spellings});
    }
    // The hash has no fixed order, so ties in count are settled by type; otherwise the list could
    // change from one call to the next.
    std::sort(out.begin(), out.end(),
              [](const auto &a, const auto &b) { return a.count != b.count ? a.count > b.count : a.type < b.type; });
    return out;
}

} // namespace qv
