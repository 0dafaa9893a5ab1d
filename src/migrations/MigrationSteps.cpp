/*
 * Upgrades a stored history in place, one method per migration step: it fills in ids, digests,
 * pinyin and titles, moves inline bytes to content files, and derives metadata, clip text and
 * recognised image text. Most steps pass a page function to forEachPage, which fetches a page,
 * calls the function, saves and resets the context, so item pointers die with their page. Lists
 * and titles are walked differently, and the storage size touches only settings. The steps share
 * one background context and one cancel flag. Apart from the title step they mark nothing as done;
 * that is left to the caller, going by the returned bool.
 */
#include "migrations/MigrationSteps.h"

#include "capture/FCPPlugin.h"
#include "capture/OCRPlugin.h"
#include "foundation/AULog.h"
#include "foundation/CoreUtils.h"
#include "foundation/Defaults.h"
#include "foundation/FCPCustomDataTransformer.h"
#include "history/DedupeKey.h"
#include "history/HistoryItems.h"
#include "history/ItemContents.h"
#include "history/ItemFetches.h"
#include "history/ItemMatcher.h"
#include "history/ItemText.h"
#include "migrations/MigrationFlags.h"
#include "history/PasteboardType.h"
#include "platform/CrashReporter.h"
#include "platform/RegularFile.h"
#include "platform/ThreadPriority.h"
#include "store/ContentFileDataStorage.h"
#include "store/ContentFileName.h"
#include "store/ContentMetadata.h"
#include "store/CoreDataManager.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace qv {

namespace {

constexpr const char kFcpPasteboardType[] = "com.apple.flexo.proFFPasteboardUTI";

// The bytes of a content: its cache or file, else what an older store still keeps inline.
std::optional<QByteArray> bytesOf(HistoryItemContent &content)
{
    // Empty bytes count as missing when inline ones exist. The result can still be an empty array,
    // so a set optional does not prove that there is content.
    std::optional<QByteArray> bytes = content.data();
    if ((!bytes || bytes->isEmpty()) && !content.value().isEmpty())
        bytes = content.value();
    return bytes;
}

// Gives the item's content of `type` new text (a new content when it has none); bytes an
// older store still keeps inline for it are dropped, so they never shadow the new ones.
void replaceText(HistoryItem &item, const QString &text, const QString &type)
{
    ItemContents::addContent(item, text, type);
    // Looked up again by type, because addContent may just have created the content. One without
    // inline bytes is left untouched.
    if (HistoryItemContent *c = ItemContents::firstContent(item, {type}); c && !c->value().isNull())
        c->setValue(QByteArray());
}

// One content file to be made from bytes an older store keeps inline.
struct NewFile {
    QString name;
    QByteArray bytes;
    // Stays false until a file is known to be in place under its final name; the caller drops the
    // inline copy only when this is true.
    bool ok = false;
};

// Writes files that do not exist yet into `directory`, never replacing one that does (a
// file already there holds newer bytes), then makes them all durable with one sync of
// the file system rather than one flush per file. Each file appears whole: it is written
// under a hidden name and then given its own without replacing anything.
void writeNewFiles(const QString &directory, QList<NewFile> &files)
{
    // This handle serves every openat, rename and unlink and the final syncfs. If the directory
    // cannot be opened, each ok stays false and all bytes remain inline.
    const int dir = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return;
    for (NewFile &f : files) {
        // A name with a path in it could lead outside the directory, so such an entry is passed
        // over with ok still false.
        if (!ContentFileStorage::isPlainFileName(f.name))
            continue;
        const QByteArray name = QFile::encodeName(f.name);
        const QByteArray temp = "." + name + ".migrating";
        // The hidden name for a.txt is .a.txt.migrating on every run, so O_TRUNC empties whatever
        // an interrupted run left there. O_NOFOLLOW makes the open fail when that name is a
        // symbolic link.
        const int fd = ::openat(dir, temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            continue;
        // A write may take fewer bytes than asked, so this is the offset of the next one: when 6
        // of 10 bytes are taken, the next call offers 4 from offset 6.
        qsizetype done = 0;
        while (done < f.bytes.size()) {
            const ssize_t n = ::write(fd, f.bytes.constData() + done, size_t(f.bytes.size() - done));
            if (n <= 0 && errno != EINTR)
                break;
            done += n > 0 ? n : 0;
        }
        ::close(fd);
        // An incomplete file, for example on a full disk, must not get the final name: the hidden
        // file is removed and the bytes stay inline.
        if (done != f.bytes.size()) {
            ::unlinkat(dir, temp.constData(), 0);
            continue;
        }
        // The test for an existing file and the rename are one atomic step, so a file that appears
        // at the last moment is not overwritten either. After success the hidden name is gone and
        // needs no unlink.
        if (::renameat2(dir, temp.constData(), dir, name.constData(), RENAME_NOREPLACE) == 0) {
            f.ok = true;
        } else if (errno == EEXIST) {
            ::unlinkat(dir, temp.constData(), 0);
            f.ok = true; // kept: the existing file is the newer one
        } else if (errno == EINVAL || errno == ENOSYS) {
            // A file system without the flag: a hard link does not replace either.
            f.ok = ::linkat(dir, temp.constData(), dir, name.constData(), 0) == 0 || errno == EEXIST;
            ::unlinkat(dir, temp.constData(), 0);
        } else {
            ::unlinkat(dir, temp.constData(), 0);
        }
    }
    // Durable before the save that lets the store forget the bytes.
    if (::syncfs(dir) != 0)
        for (NewFile &f : files)
            f.ok = false;
    ::close(dir);
}

// Gives null when the store has no container or its contents live in another kind of storage; the
// steps that ask take this as nothing to do and succeed.
std::shared_ptr<ContentFileDataStorage> contentStorage(CoreDataManager &store)
{
    PersistentContainer *c = store.persistentContainer();
    return c ? std::dynamic_pointer_cast<ContentFileDataStorage>(c->contentDataStorage()) : nullptr;
}

} // namespace

MigrationSteps::MigrationSteps(Services services) : s_(std::move(services))
{
    ctx_ = s_.store.newBackgroundContext(QStringLiteral("migrations"));
    // Lowered from inside performAndWait, so that it applies to the thread that runs the context's
    // work.
    if (ctx_)
        ctx_->performAndWait([] { lowerCurrentThreadPriority(); });
}

// Defined here because the header only forward-declares ManagedObjectContext, and unique_ptr needs
// the complete type to delete it.
MigrationSteps::~MigrationSteps() = default;

void MigrationSteps::logStart(const char *function)
{
    qint64 count = 0;
    ctx_->performAndWait([&] { count = ItemFetches::count(*ctx_); });
    AULog::log("Migrations", function, LogLevel::info, QStringLiteral("start"), count);
}

// A failed fetch leaves the page count at 0 and so ends the walk. A failed save is only remembered
// and the walk goes on, so later pages still get their upgrade. Both make the result false, which
// keeps the whole step pending.
bool MigrationSteps::forEachPage(const char *step, const Predicate &filter, const QString &reason, const PageWork &work)
{
    if (!ctx_) {
        failure_ = QStringLiteral("store not loaded");
        return false;
    }
    bool complete = true;
    // The row id of the last item seen. With a batchSize of 200 and 450 items the fetches give
    // 200, 200, 50 and then 0 items, and the empty page ends the loop.
    qint64 after = 0;
    for (;;) {
        // Looked at between pages, so a page that has begun is still saved before the walk stops.
        if (s_.cancelled.load())
            return false;
        int count = 0;
        ctx_->performAndWait([&] {
            FetchRequest r(EntityKind::HistoryItem);
            r.predicate = filter && Predicate::sql(QStringLiteral("\"HistoryItem\".id > ?"), {after});
            r.fetchLimit = s_.batchSize;
            // Loads the contents together with the page, so that the work need not query the store
            // item by item.
            r.relationshipKeyPathsForPrefetching = {QStringLiteral("contents")};
            StoreError error;
            const QList<HistoryItem *> page = ctx_->fetch<HistoryItem>(r, &error);
            if (!error.isNull()) {
                failure_ = QStringLiteral("fetch failed: ") + error.toString();
                complete = false;
                return;
            }
            count = int(page.size());
            if (page.isEmpty())
                return;
            // This relies on the page being in ascending row id order: a last item with a smaller
            // id than others on the page would bring those back in the next fetch.
            after = page.last()->objectId().rowId();
            work(page);
            // A page whose items were all deleted meanwhile (a clear) saves nothing, and
            // needs nothing more: only a save that failed or lost changes leaves the step
            // to be run again.
            SaveResult saved;
            if (ctx_->hasChanges() && !s_.store.save(ctx_.get(), reason, &saved) && (saved.failed() || saved.discarded)) {
                failure_ = QStringLiteral("save failed");
                complete = false;
            }
            // Keeps memory bounded over a long history. It also follows a failed save, so that the
            // changes of that page do not slip into the save of the next. No item pointer may be
            // used after this.
            ctx_->reset();
        });
        if (count == 0)
            break;
        if (s_.pageDone)
            s_.pageDone(QString::fromLatin1(step), count);
        QThread::yieldCurrentThread();
    }
    // A cancel that arrives during the last page still gives false, so the step runs again even if
    // each page was saved.
    return complete && !s_.cancelled.load();
}

// Fills only empty fields, so a second run leaves finished items alone. An item for which no
// digest can be made keeps an empty contentsMd5 and does not fail the step.
bool MigrationSteps::migrateAddMd5PersistentId()
{
    logStart("migrateAddMd5PersistentId()");
    return forEachPage("migrateAddMd5PersistentId()", {}, CoreDataManager::kViewContextSaveReason, [](const QList<HistoryItem *> &page) {
        for (HistoryItem *item : page) {
            if (item->persistentId().isEmpty())
                item->setPersistentId(ContentFileName::newPersistentId());
            if (item->contentsMd5().isEmpty())
                if (const std::optional<QString> digest = DedupeKey::digest(*item))
                    item->setContentsMd5(*digest);
        }
    });
}

std::optional<QString> MigrationSteps::pinyinText(HistoryItem &item)
{
    // A full summary holds the entire text, so no bytes need reading. If it is null the answer is
    // none, and the other text types are not tried.
    if (HistoryItemContent *text = ItemContents::textContent(item); text && text->isMetadataFull())
        return text->metadata().isNull() ? std::nullopt : std::optional<QString>(text->metadata());
    const QList<HistoryItemContent *> contents = item.contents();
    // The outer loop goes over the types, so their order in textTypeIdentifiers decides which text
    // wins, not the order of the item's contents. A type that is absent or has empty bytes gives
    // way to the next.
    for (const QString &type : ItemContents::textTypeIdentifiers()) {
        const auto c = std::find_if(contents.begin(), contents.end(), [&](HistoryItemContent *x) { return x->type() == type; });
        if (c == contents.end())
            continue;
        const std::optional<QByteArray> bytes = bytesOf(**c);
        if (bytes && !bytes->isEmpty())
            return CoreUtils::decodeUtf8(*bytes);
    }
    return std::nullopt;
}

// Unlike the ids, pinyin is made again for each item, also where one is already present.
bool MigrationSteps::migrateAddPinyin()
{
    logStart("migrateAddPinyin()");
    return forEachPage("migrateAddPinyin()", {}, CoreDataManager::kViewContextSaveReason, [](const QList<HistoryItem *> &page) {
        for (HistoryItem *item : page) {
            const std::optional<QString> text = pinyinText(*item);
            const QString pinyin = text ? CoreUtils::latinized(*text) : QString();
            item->setPinyin(pinyin.isNull() ? QString(QLatin1String("")) : pinyin); // empty, not absent, without text
        }
    });
}

// Takes the lists in a single fetch and a single save, without pages. Lists whose presetId begins
// with ign_ and soft-deleted ones are left out, and an existing id is kept.
bool MigrationSteps::migrateListsAddPersistentId()
{
    if (!ctx_)
        return false;
    // Stays true when no list needed an id, since nothing is saved then.
    bool saved = true;
    ctx_->performAndWait([&] {
        FetchRequest r(EntityKind::GroupItem);
        r.predicate = !Predicate::beginsWith(QStringLiteral("presetId"), QStringLiteral("ign_"))
                      && Predicate::notEquals(QStringLiteral("softDeleted"), true);
        StoreError error;
        const QList<GroupItem *> lists = ctx_->fetch<GroupItem>(r, &error);
        AULog::log("Migrations", "migrateListsAddPersistentId()", LogLevel::info, QStringLiteral("start"), lists.size());
        if (!error.isNull()) {
            saved = false;
            return;
        }
        for (GroupItem *list : lists)
            if (list->persistentId().isEmpty())
                list->setPersistentId(ContentFileName::newPersistentId());
        SaveResult result;
        if (ctx_->hasChanges())
            saved = s_.store.save(ctx_.get(), CoreDataManager::kViewContextSaveReason, &result)
                    || !(result.failed() || result.discarded); // lists deleted meanwhile need nothing
        ctx_->reset();
    });
    return saved;
}

// A failed run could read: completed=false scanned=400 updated=390 skipped=10 elapsedMs=1200
// failure=save failed. The reason is appended with + and not through arg, so a percent sign in it
// is kept as it is.
QString MigrationSteps::titleReportMessage(const TitleReport &r)
{
    QString m = QStringLiteral("migration_update_title completed=%1 scanned=%2 updated=%3 skipped=%4 elapsedMs=%5")
                    .arg(r.completed ? QStringLiteral("true") : QStringLiteral("false"))
                    .arg(r.scanned)
                    .arg(r.updated)
                    .arg(r.skipped)
                    .arg(r.elapsedMs);
    if (r.failureReason)
        m += QStringLiteral(" failure=") + *r.failureReason;
    return m;
}

// The backfill does its own paging and saving; this method adds timing, cancellation and the
// report. The mark set at the end stands for the titles alone and is separate from the row
// 2024-01-19-lists-titles-apps, which also needs the lists and the applications.
bool MigrationSteps::migrateUpdateTitle()
{
    QElapsedTimer timer;
    timer.start();
    AULog::log("Migrations", "migrateUpdateTitle()", LogLevel::info, QStringLiteral("start title migration"));
    TitleReport report;
    failure_.clear();
    ItemMatcher::BackfillRun run;
    run.cancelled = &s_.cancelled;
    if (s_.pageDone)
        run.batchDone = [this](int items) { s_.pageDone(QStringLiteral("migrateUpdateTitle()"), items); };
    ItemMatcher::TitleBackfillStats stats;
    if (ctx_) {
        stats = ItemMatcher::backfillMissingTitles(s_.store, *ctx_, s_.batchSize, run);
    } else {
        stats.failed = true;
        stats.failureReason = QStringLiteral("store not loaded");
    }
    report.scanned = stats.scanned;
    report.updated = stats.updated;
    report.skipped = stats.skipped;
    failure_ = stats.failureReason;
    const bool complete = !stats.failed;
    // Comes before the report and the mark, so a run cancelled at the last moment records nothing,
    // even if the backfill had got through.
    if (s_.cancelled.load())
        return false; // ended by the program, not by the store: nothing to report
    report.completed = complete;
    report.elapsedMs = timer.elapsed();
    if (!complete)
        report.failureReason = failure_;
    const QString message = titleReportMessage(report);
    AULog::logMessage("Migrations", "recordTitleMigration(scanned:updated:skipped:startedAt:completed:failureReason:)",
                      complete ? LogLevel::info : LogLevel::error, message);
    CrashReporter::log(message);
    // Set for failed runs as well; the completed value tells the two apart.
    CrashReporter::setCustomValue(QStringLiteral("migration_update_title_last_ms"), report.elapsedMs);
    CrashReporter::setCustomValue(QStringLiteral("migration_update_title_updated"), report.updated);
    CrashReporter::setCustomValue(QStringLiteral("migration_update_title_completed"), report.completed);
    if (complete)
        MigrationFlags(s_.defaults).markDone(QLatin1String(MigrationFlags::kItemTitles));
    return complete;
}

bool MigrationSteps::migrateUpdateApplicationLists()
{
    logStart("migrateUpdateApplicationLists()");
    // Collected over the whole history and handed over once: the list is kept in the
    // settings, whose every write reaches the disk.
    QStringList ids;
    // Answers the duplicate test by hash, while ids keeps the order in which the applications were
    // first met.
    QSet<QString> seen;
    // The page function only reads, so forEachPage finds no changes to save and serves as a plain
    // walk over the items.
    const bool complete = forEachPage("migrateUpdateApplicationLists()", {}, CoreDataManager::kViewContextSaveReason, [&](const QList<HistoryItem *> &page) {
        for (HistoryItem *item : page)
            if (const QString app = item->application(); !app.isEmpty() && !seen.contains(app)) {
                seen.insert(app);
                ids << app;
            }
    });
    // Nothing collected, or no receiver, counts as success. After an incomplete pass the
    // identifiers found so far are still handed over, and the step stays pending.
    const bool added = ids.isEmpty() || !s_.addApplications || s_.addApplications(ids);
    return complete && added;
}

// For each page the order is: fix the names, write the files, clear the inline values, save. If
// the program ends before the save, the store still holds the inline bytes and the step can start
// over.
bool MigrationSteps::migrateDataToFiles()
{
    const std::shared_ptr<ContentFileDataStorage> storage = contentStorage(s_.store);
    if (!storage)
        return true; // a store without content files keeps its bytes where they are
    const ContentFileStorage files = storage->files();
    if (!files.ensureDirectory()) {
        failure_ = QStringLiteral("no content folder");
        return false;
    }
    bool written = true;
    const bool complete = forEachPage("migrateDataToFiles()", {}, CoreDataManager::kViewContextSaveReason, [&](const QList<HistoryItem *> &page) {
        // These lists run in parallel: contents[i] belongs to newFiles[i], so both grow together
        // and only for a content that got a name. One without a name keeps its bytes inline and
        // does not fail the step.
        QList<HistoryItemContent *> contents;
        QList<NewFile> newFiles;
        for (HistoryItem *item : page)
            for (HistoryItemContent *c : item->contents()) {
                // Null means there are no inline bytes, as in a content moved by an earlier run.
                // An empty but non-null value does get a file, an empty one.
                if (c->value().isNull())
                    continue;
                // The name is fixed before the file is written.
                if (!ContentFileName::isUuidShaped(c->persistentId()))
                    c->setPersistentId(ContentFileName::newPersistentId());
                if (const std::optional<QString> name = ContentFileName::make(c->persistentId(), c->type())) {
                    contents << c;
                    newFiles.append({*name, c->value()});
                }
            }
        // Every file is on disk before the save that stops the store from holding its bytes.
        writeNewFiles(files.directory(), newFiles);
        for (int i = 0; i < contents.size(); ++i) {
            HistoryItemContent *c = contents.at(i);
            if (!newFiles.at(i).ok) {
                written = false; // the bytes stay inline, for the next launch
                continue;
            }
            // Made from the copy in newFiles, while the bytes are still in memory. The last
            // argument tells whether the content has a preview already.
            if (const auto preview = ContentMetadata::previewFor(c->type(), newFiles.at(i).bytes, !c->previewData().isEmpty()))
                c->setPreviewData(*preview);
            c->setValue(QByteArray());
        }
        // Runs before forEachPage saves the page, and only for names whose file is known to be in
        // place.
        if (files.isMirrored())
            for (const NewFile &f : std::as_const(newFiles))
                if (f.ok)
                    files.syncWithCloud(f.name, false, true);
    });
    return complete && written;
}

// Reads the item's content of one pasteboard type and turns it into custom data and a plain text
// content. Items without that content, or whose bytes give no update, are left as they are.
bool MigrationSteps::migrateFCPPlugin()
{
    FCPCustomDataTransformer::registerTransformer();
    const FCPPlugin plugin{QString::fromLatin1(kFcpPasteboardType)};
    return forEachPage("migrateFCPPlugin()", {}, CoreDataManager::kViewContextSaveReason, [&](const QList<HistoryItem *> &page) {
        for (HistoryItem *item : page) {
            HistoryItemContent *c = ItemContents::firstContent(*item, {plugin.pasteboardType()});
            if (!c)
                continue;
            const std::optional<QByteArray> bytes = bytesOf(*c);
            const std::optional<FCPPlugin::ClipUpdate> update = bytes ? FCPPlugin::clipUpdate(*bytes) : std::nullopt;
            if (!update)
                continue;
            item->setCustomDataValue(QVariant::fromValue(update->customData));
            replaceText(*item, update->plainText, QString::fromLatin1(FCPPlugin::plainTextType));
            // Comes last, because replaceText has just changed the contents that these fields are
            // derived from.
            HistoryItems::refreshDerivedFields(*item);
        }
    });
}

// Works on settings only: with storageUnlimited on, historySize becomes -1, otherwise the stored
// size is left alone. It gives true in both cases.
bool MigrationSteps::migrateStorageSize()
{
    const bool unlimited = Defaults::storageUnlimited.value(s_.defaults);
    AULog::log("Migrations", "migrationInternal()", LogLevel::node, QStringLiteral("storageUnlimited = ") + (unlimited ? QStringLiteral("true") : QStringLiteral("false")));
    if (unlimited)
        Defaults::historySize.set(s_.defaults, -1);
    return true;
}

bool MigrationSteps::migrateMetadata()
{
    logStart("migrateMetadata()");
    const std::shared_ptr<ContentFileDataStorage> storage = contentStorage(s_.store);
    if (!storage)
        return true;
    const QStringList textTypes = ItemContents::textTypeIdentifiers();
    return forEachPage("migrateMetadata()", {}, CoreDataManager::kViewContextSaveReason, [&](const QList<HistoryItem *> &page) {
        for (HistoryItem *item : page) {
            bool refreshed = false;
            for (HistoryItemContent *c : item->contents()) {
                if (!textTypes.contains(c->type()))
                    continue;
                // Only content files are read here, not inline bytes, so this step has to come
                // after migrateDataToFiles.
                const std::optional<QString> path = storage->localFilePath(*c);
                const std::optional<QByteArray> bytes =
                    path ? RegularFile::read(*path, ContentFileStorage::kMaxFileBytes) : std::nullopt;
                if (!bytes)
                    continue; // a missing, unreadable or irregular file keeps what the content has
                const ContentMetadata::Summary summary = ContentMetadata::summarize(c->type(), *bytes);
                // Kept for the comparison below. The item is refreshed when the metadata differs
                // from this, and also when there was none before, even if the new summary gives
                // none either; both only if the summary asks for an update.
                const QString before = c->metadata();
                c->setMetadata(summary.metadata.value_or(QString()));
                c->setIsMetadataFull(summary.isFull);
                // The item's derived fields follow a text that changed.
                refreshed = refreshed || (summary.itemNeedsUpdate && (before != c->metadata() || before.isNull()));
            }
            // Done once per item, however many of its text contents changed.
            if (refreshed)
                HistoryItems::refreshDerivedFields(*item);
        }
    });
}

// Without a recogniser the result is false and the count 0. An image in which no text is found
// keeps the text of an earlier pass, if it has one.
bool MigrationSteps::migrateOCRImages(int *recognised)
{
    logStart("migrateOCRImages()");
    if (recognised)
        *recognised = 0;
    if (!s_.recognizeText)
        return false;
    const QStringList imageTypes = OCRPlugin::imageTypes();
    return forEachPage("migrateOCRImages()", {}, CoreDataManager::kViewContextSaveReason, [&](const QList<HistoryItem *> &page) {
        for (HistoryItem *item : page) {
            // Recognition blocks on each image, so the flag is looked at between items too.
            // Returning early loses nothing: forEachPage saves the images done so far and then
            // gives false.
            if (s_.cancelled.load())
                return;
            HistoryItemContent *image = ItemContents::firstContent(*item, imageTypes);
            const std::optional<QByteArray> bytes = image ? bytesOf(*image) : std::nullopt;
            if (!bytes || bytes->isEmpty())
                continue;
            const std::optional<QByteArray> text = s_.recognizeText(*bytes);
            if (!text)
                continue;
            // Replaces the text of an earlier pass: one recognised text per item.
            replaceText(*item, QString::fromUtf8(*text), QString::fromLatin1(OCRPlugin::ocrTextType));
            HistoryItems::refreshDerivedFields(*item);
            // Counts texts as they are set on the items, ahead of the save of their page.
            if (recognised)
                ++*recognised;
        }
    });
}

} // namespace qv
