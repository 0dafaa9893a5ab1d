#include "FakeContentMirror.h"
#include "StoreFixture.h"

#include "store/ContentFileDataStorage.h"
#include "store/ContentFileName.h"
#include "testmain/TestImages.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>

#include <future>
#include <mutex>

using namespace qv;
using qvtest::StoreFixture;

namespace {

const QString kText = QStringLiteral("public.utf8-plain-text");

// A store whose contents keep their bytes in files under the test's profile, mirrored to a
// fake sync folder when asked.
struct ContentStore : StoreFixture {
    explicit ContentStore(bool mirrored = false, bool inFile = false)
        : StoreFixture(!inFile)
        , mirror(std::make_shared<qvtest::FakeContentMirror>(profile.path() + QStringLiteral("/sync"), mirrored))
        , storage(std::make_shared<ContentFileDataStorage>(ContentFileStorage(ContentFileStorage::defaultDirectory(), mirror)))
    {
        container->setContentDataStorage(storage);
    }

    // Held: save() lets the event loop run, after which unheld objects are released.
    ObjectRef<HistoryItemContent> content(const QString &type, const std::optional<QByteArray> &bytes)
    {
        HistoryItem *item = addItem(view(), 0, {});
        auto *c = view()->insert<HistoryItemContent>();
        c->setType(type);
        item->addContentsObject(c);
        if (bytes)
            c->setCachingData(*bytes);
        return c;
    }
    void save()
    {
        const SaveResult r = view()->save(QStringLiteral("view-context-save"));
        EXPECT_FALSE(r.failed()) << r.error.toString().toStdString();
        ContentFileStorage::waitForBackgroundWork();
        QCoreApplication::processEvents();
    }
    std::optional<QByteArray> fileOf(const HistoryItemContent *c) const
    {
        const auto name = ContentFileDataStorage::fileName(*c);
        return name ? storage->files().read(*name) : std::nullopt;
    }

    std::shared_ptr<qvtest::FakeContentMirror> mirror;
    std::shared_ptr<ContentFileDataStorage> storage;
};

} // namespace

TEST(ContentFileDataStorage, SavesWriteTheFileAndASavedDeletionRemovesIt)
{
    ContentStore s;
    ObjectRef<HistoryItemContent> c = s.content(kText, QByteArray("hello"));
    // Bytes arrived without an identifier: one is given at once, and it stays.
    ASSERT_TRUE(ContentFileName::isUuidShaped(c->persistentId()));
    const auto name = ContentFileDataStorage::fileName(*c);
    EXPECT_EQ(name, ContentFileDataStorage::fileName(*c));
    EXPECT_EQ(*name, c->persistentId() + QStringLiteral(".public.utf8-plain-text"));
    s.save();
    EXPECT_EQ(s.fileOf(c), QByteArray("hello"));

    c->setCachingData(QByteArray("changed"));
    s.save();
    EXPECT_EQ(s.fileOf(c), QByteArray("changed"));

    s.view()->deleteObject(c);
    s.save();
    EXPECT_FALSE(s.storage->files().exists(*name));
}

TEST(ContentFileDataStorage, ReadsFallBackInOrderAndNeverChangeTheObject)
{
    struct Case {
        const char *name;
        bool mirrored, localFile, syncedCopy;
        QString metadata;
        bool metadataFull;
        std::optional<QByteArray> expected;
    };
    const Case cases[] = {
        {"local file", false, true, false, QString(), false, QByteArray("file bytes")},
        {"whole summary", false, false, false, QStringLiteral("hello"), true, QByteArray("hello")},
        {"cut summary", false, false, false, QString(2000, QLatin1Char('x')), false, std::nullopt},
        {"sync copy", true, false, true, QString(), false, QByteArray("synced bytes")},
        {"sync copy missing", true, false, false, QStringLiteral("hello"), true, QByteArray("hello")},
    };
    for (const Case &k : cases) {
        ContentStore s(k.mirrored);
        auto c = s.content(kText, std::nullopt);
        c->setPersistentId(ContentFileName::newPersistentId());
        c->setMetadata(k.metadata);
        c->setIsMetadataFull(k.metadataFull);
        s.save();
        const QString name = *ContentFileDataStorage::fileName(*c);
        if (k.localFile)
            s.storage->files().write(name, "file bytes");
        if (k.syncedCopy) {
            QFile copy(s.mirror->pathOf(name));
            copy.open(QIODevice::WriteOnly);
            copy.write("synced bytes");
        }
        EXPECT_EQ(c->data(), k.expected) << k.name;
        QCoreApplication::processEvents();
        EXPECT_FALSE(c->hasChanges()) << k.name;
        EXPECT_FALSE(s.view()->hasChanges()) << k.name;
        if (k.syncedCopy) {
            EXPECT_EQ(s.storage->files().read(name), QByteArray("synced bytes")) << k.name;
        }
    }
}

TEST(ContentFileDataStorage, NewBytesDeriveSummaryAndThumbnail)
{
    ContentStore s;
    int itemUpdates = 0;
    ContentFileDataStorage::setItemUpdateHook([&](HistoryItem &) { ++itemUpdates; });
    ObjectRef<HistoryItemContent> text = s.content(kText, QByteArray(2001, 'x'));
    const QByteArray png = qvtest::solidImageBytes(400, 200, Qt::green);
    ObjectRef<HistoryItemContent> picture = s.content(QStringLiteral("public.png"), png);
    // The thumbnail at once, the summary as a later step on the content's queue.
    EXPECT_FALSE(picture->previewData().isEmpty());
    EXPECT_TRUE(text->metadata().isNull());
    ASSERT_TRUE(qvtest::waitUntil([&] { return !text->metadata().isNull(); }));
    EXPECT_EQ(text->metadata().size(), 2000);
    EXPECT_FALSE(text->isMetadataFull());
    EXPECT_EQ(itemUpdates, 1);
    EXPECT_TRUE(picture->metadata().isNull());

    // A content deleted before its summary step runs is left alone.
    ObjectRef<HistoryItemContent> gone = s.content(kText, QByteArray("bye"));
    s.view()->deleteObject(gone);
    QCoreApplication::processEvents();
    EXPECT_EQ(itemUpdates, 1);
    ContentFileDataStorage::setItemUpdateHook(nullptr);
}

TEST(ContentFileDataStorage, DeletedContentLosesItsSyncCopyByTheNameTakenAtTheDelete)
{
    ContentStore s(true);
    ObjectRef<HistoryItemContent> c = s.content(QStringLiteral("text/html"), QByteArray("<b>x</b>"));
    s.save();
    const QString name = *ContentFileDataStorage::fileName(*c);
    ASSERT_TRUE(QFileInfo::exists(s.mirror->pathOf(name)));
    s.view()->deleteObject(c);
    s.save();
    EXPECT_TRUE(s.mirror->calls().contains(QStringLiteral("remove ") + name));
    EXPECT_FALSE(QFileInfo::exists(s.mirror->pathOf(name)));
    EXPECT_FALSE(s.storage->files().exists(name));
}

TEST(ContentFileDataStorage, SyncDataReconcilesOnlyWhenMirrored)
{
    for (bool mirrored : {false, true}) {
        ContentStore s(mirrored);
        ObjectRef<HistoryItemContent> c = s.content(kText, QByteArray("x"));
        s.save();
        s.mirror->failSync = true; // the pass ignores what the mirror reports
        const int before = int(s.mirror->calls().size());
        s.storage->syncData(*c);
        ContentFileStorage::waitForBackgroundWork();
        const QStringList calls = s.mirror->calls().mid(before);
        EXPECT_EQ(calls, mirrored ? QStringList{QStringLiteral("sync %1 down=1 up=1").arg(*ContentFileDataStorage::fileName(*c))}
                                  : QStringList{});
    }
}

namespace {
QStringList gWarnings;
void keepWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg)
        gWarnings << message;
}
} // namespace

// A file in neither place: the read says why in the user's words, and finds no bytes. The
// line names neither the internal file nor a cloud service.
TEST(ContentFileDataStorage, AFileMissingEverywhereIsReportedInTheUsersWords)
{
    ContentStore s(true);
    ObjectRef<HistoryItemContent> c = s.content(QStringLiteral("public.png"), QByteArray("png"));
    s.save();
    const QString name = *ContentFileDataStorage::fileName(*c);
    ASSERT_TRUE(QFile::remove(s.storage->files().pathFor(name)));
    ASSERT_TRUE(QFile::remove(s.mirror->pathOf(name)));
    c->setCachingData(std::nullopt);
    gWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepWarnings);
    const std::optional<QByteArray> bytes = s.storage->readData(*c);
    qInstallMessageHandler(previous);
    EXPECT_FALSE(bytes);
    ASSERT_EQ(gWarnings.size(), 1);
    EXPECT_EQ(gWarnings.first(), QStringLiteral("A content's file is missing: The file could not be read from the sync folder: fileNotFound"));
    EXPECT_FALSE(gWarnings.first().contains(name));
    EXPECT_FALSE(gWarnings.first().contains(QLatin1String("iCloud")));
}

TEST(ContentFileDataStorage, InlineBytesMoveToFilesOnceAndNeverOverANewerFile)
{
    ContentStore s;
    ObjectRef<HistoryItemContent> none = s.content(kText, std::nullopt);
    ObjectRef<HistoryItemContent> fresh = s.content(kText, std::nullopt);
    fresh->setValue(QByteArray("inline"));
    ObjectRef<HistoryItemContent> stale = s.content(kText, std::nullopt);
    stale->setPersistentId(ContentFileName::newPersistentId());
    stale->setValue(QByteArray("old inline"));
    s.save();
    s.storage->files().write(*ContentFileDataStorage::fileName(*stale), "newer file");
    // Newer bytes in memory whose write is still to come when the move runs.
    ObjectRef<HistoryItemContent> edited = s.content(kText, std::nullopt);
    edited->setValue(QByteArray("old inline"));
    s.view()->save(QStringLiteral("view-context-save"));
    edited->setCachingData(QByteArray("edited"));
    const QString editedName = *ContentFileDataStorage::fileName(*edited);
    const auto pendingTurn = s.storage->files().reserve(editedName);

    EXPECT_EQ(s.storage->migrateToLocalFile(*none), ContentFileDataStorage::MigrationOutcome::nothingInline);
    EXPECT_EQ(s.storage->migrateToLocalFile(*fresh), ContentFileDataStorage::MigrationOutcome::movedToFile);
    EXPECT_EQ(s.storage->migrateToLocalFile(*stale), ContentFileDataStorage::MigrationOutcome::fileAlreadyNewer);
    EXPECT_EQ(s.storage->migrateToLocalFile(*edited), ContentFileDataStorage::MigrationOutcome::fileAlreadyNewer);
    // A write asked for before the move comes too late to undo it.
    EXPECT_EQ(s.storage->files().write(pendingTurn, "older pending"), ContentFileStorage::WriteOutcome::superseded);
    s.save();
    EXPECT_EQ(s.fileOf(edited), QByteArray("edited"));

    // The identifier given on the way was saved, and the file is named after it.
    EXPECT_TRUE(ContentFileName::isUuidShaped(fresh->persistentId()));
    EXPECT_EQ(fresh->committedAttributeValue(HistoryItemContent::PersistentId).toString(), fresh->persistentId());
    EXPECT_EQ(s.fileOf(fresh), QByteArray("inline"));
    EXPECT_EQ(s.fileOf(stale), QByteArray("newer file"));
    for (HistoryItemContent *c : {fresh, stale, edited}) {
        EXPECT_TRUE(c->value().isNull());
        EXPECT_FALSE(c->committedAttributeValue(HistoryItemContent::Value).isValid());
    }
    // Once moved, there is nothing more to move.
    EXPECT_EQ(s.storage->migrateToLocalFile(*fresh), ContentFileDataStorage::MigrationOutcome::nothingInline);
}

TEST(ContentFileDataStorage, AllTypesMergesCaseAndBlanks)
{
    ContentStore s;
    EXPECT_TRUE(ContentFileDataStorage::allTypes(*s.view()).isEmpty());
    for (int i = 0; i < 3; ++i)
        s.content(QStringLiteral("public.utf8-plain-text"), std::nullopt);
    for (int i = 0; i < 2; ++i)
        s.content(QStringLiteral("Public.UTF8-Plain-Text"), std::nullopt);
    s.content(QStringLiteral(" public.png\t"), std::nullopt);
    s.save();
    const QList<ContentFileDataStorage::PasteboardTypeCount> expected = {
        {QStringLiteral("public.utf8-plain-text"), 5,
         {QStringLiteral("public.utf8-plain-text"), QStringLiteral("Public.UTF8-Plain-Text")}}, // the commonest first
        {QStringLiteral("public.png"), 1, {QStringLiteral(" public.png\t")}}};
    EXPECT_EQ(ContentFileDataStorage::allTypes(*s.view()), expected);
}

TEST(ContentFileDataStorage, AsyncReadsServeAWholeSummaryFirstThenTheFile)
{
    ContentStore s;
    ObjectRef<HistoryItemContent> text = s.content(kText, std::nullopt);
    ObjectRef<HistoryItemContent> html = s.content(QStringLiteral("public.html"), std::nullopt);
    for (HistoryItemContent *c : {text, html})
        c->setPersistentId(ContentFileName::newPersistentId());
    text->setMetadata(QStringLiteral("hello"));
    text->setIsMetadataFull(true);
    s.save();
    s.storage->files().write(*ContentFileDataStorage::fileName(*text), "file bytes");
    s.storage->files().write(*ContentFileDataStorage::fileName(*html), "<p>x</p>");

    auto summary = s.storage->dataAsync(*text);
    ASSERT_TRUE(summary.isFinished());
    EXPECT_EQ(summary.result(), QByteArray("hello"));
    EXPECT_FALSE(text->cachingData().has_value());

    auto file = s.storage->dataAsync(*html);
    file.waitForFinished();
    EXPECT_EQ(file.result(), QByteArray("<p>x</p>"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return html->cachingData().has_value(); }));
    EXPECT_EQ(html->cachingData(), QByteArray("<p>x</p>"));
    EXPECT_FALSE(s.view()->hasChanges());

    // The path comes back even when there is no file behind it.
    ObjectRef<HistoryItemContent> missing = s.content(QStringLiteral("public.rtf"), std::nullopt);
    missing->setPersistentId(ContentFileName::newPersistentId());
    auto path = s.storage->localFilePathAsync(*missing);
    path.waitForFinished();
    EXPECT_EQ(path.result(), s.storage->files().pathFor(*ContentFileDataStorage::fileName(*missing)));
    EXPECT_FALSE(QFileInfo::exists(path.result()));
}

// The lines of a split text, made ready together: a line its summary holds whole gets no
// file and is read from the summary, without asking the sync folder for a copy; a longer
// one gets its file, held until a row names it.
TEST(ContentFileDataStorage, TextsMadeReadyTogetherHaveAFileOnlyWhenTheSummaryCannotHoldThem)
{
    ContentStore s(true);
    const QByteArray longLine(ContentMetadata::kSummaryLimit + 10, 'x');
    const QList<ContentFileDataStorage::PreparedContent> prepared =
        s.storage->prepareTexts(kText, {QByteArray("a short line"), longLine, QByteArray("caf\xc3\xa9")});
    ASSERT_EQ(prepared.size(), 3);
    for (int i : {0, 2}) {
        EXPECT_TRUE(prepared[i].summaryHoldsBytes) << i;
        EXPECT_FALSE(prepared[i].written) << i;
        EXPECT_FALSE(s.storage->files().exists(*ContentFileName::make(prepared[i].persistentId, kText))) << i;
    }
    EXPECT_FALSE(prepared[1].summaryHoldsBytes);
    EXPECT_TRUE(prepared[1].written);
    const QString longName = *ContentFileName::make(prepared[1].persistentId, kText);
    EXPECT_EQ(s.storage->files().read(longName), longLine);
    EXPECT_TRUE(ContentFileDataStorage::isWrittenAhead(longName));

    // A content made of the short line, as the split makes it: its summary, no bytes.
    HistoryItem *item = s.addItem(s.view(), 0, {});
    ObjectRef<HistoryItemContent> c = s.view()->insert<HistoryItemContent>();
    c->setType(kText);
    c->setPersistentId(prepared[0].persistentId);
    c->setMetadata(*prepared[0].summary.metadata);
    c->setIsMetadataFull(prepared[0].summary.isFull);
    item->addContentsObject(c);
    s.save();
    EXPECT_FALSE(s.storage->files().exists(*ContentFileDataStorage::fileName(*c)));
    const qsizetype callsBefore = s.mirror->calls().size();
    gWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepWarnings);
    EXPECT_TRUE(s.storage->hasData(*c));
    EXPECT_EQ(s.storage->readData(*c), QByteArray("a short line"));
    qInstallMessageHandler(previous);
    EXPECT_TRUE(gWarnings.isEmpty()) << gWarnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(s.mirror->calls().size(), callsBefore);
    s.storage->contentDidDelete(ContentSnapshot{ObjectId(), prepared[1].persistentId, kText, std::nullopt});
    EXPECT_FALSE(s.storage->files().exists(longName));
}

// A save writes its content files without waiting for the disk (it runs on the GUI thread
// for every small copy, and a sync there waited for whatever else was being written); a
// worker syncs them soon after, and a checkpoint, which makes their rows durable, syncs
// those still waiting first: the store's worker's, and the one a long commit runs itself.
TEST(ContentFileDataStorage, ASaveLeavesTheSyncToAWorkerAndACheckpointSyncsFirst)
{
    ContentStore s(false, true);
    const QString wal = s.container->storePath() + QStringLiteral("-wal");
    struct Synced {
        QString path;
        bool onGui = false;
        qint64 walBytes = 0;
    };
    std::mutex mutex;
    std::vector<Synced> synced;
    ContentFileStorage::setSyncObserver([&](const QString &path) {
        const bool onGui = QThread::currentThread() == QCoreApplication::instance()->thread();
        std::lock_guard lock(mutex);
        synced.push_back({path, onGui, QFileInfo(wal).size()});
    });
    auto syncsOf = [&](const QString &path) {
        std::lock_guard lock(mutex);
        std::vector<Synced> out;
        for (const Synced &e : synced)
            if (e.path == path)
                out.push_back(e);
        return out;
    };
    // The worker's sync waits behind a job that holds its pool's thread, so that the
    // checkpoints below meet the files not yet synced.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    QThreadPool &pool = ContentFileStorage::syncPool();
    for (int i = 0; i < pool.maxThreadCount(); ++i)
        pool.start([released] { released.wait(); });
    bool let = false;
    auto letGo = [&] {
        if (!std::exchange(let, true))
            release.set_value();
        ContentFileStorage::waitForBackgroundWork();
    };
    auto cleanup = qScopeGuard([&] {
        letGo();
        ContentFileStorage::setSyncObserver({});
    });
    auto saveCopy = [&](const QByteArray &bytes) {
        ObjectRef<HistoryItemContent> c = s.content(kText, bytes);
        const SaveResult r = s.view()->save(QStringLiteral("view-context-save"));
        EXPECT_TRUE(r.saved) << r.error.toString().toStdString();
        EXPECT_EQ(s.fileOf(c), bytes); // there at once for every reader
        return s.storage->localFilePath(*c).value_or(QString());
    };

    struct Case {
        const char *checkpoint;
        std::function<void()> run;
        bool truncates;
    } cases[] = {
        {"the store's worker", [&] { s.container->requestCheckpoint(); s.container->waitForCheckpoints(); }, true},
        {"a long commit's own",
         [&] {
             auto bg = s.container->newBackgroundContext();
             bg->performAndWait([&] {
                 const QString page(4000, QLatin1Char('x'));
                 for (int i = 0; i < 1200; ++i) // past the 1,000 pages at which a commit checkpoints
                     s.addItem(bg.get(), i, {})->setTitle(page);
                 EXPECT_TRUE(bg->save().saved);
             });
         },
         false},
    };
    for (const Case &c : cases) {
        const QString path = saveCopy(QByteArray("copied before ") + c.checkpoint);
        EXPECT_TRUE(syncsOf(path).empty()) << c.checkpoint;
        c.run();
        const std::vector<Synced> once = syncsOf(path);
        ASSERT_EQ(once.size(), 1u) << c.checkpoint;
        EXPECT_FALSE(once[0].onGui) << c.checkpoint;
        if (c.truncates) { // synced while the log still held its row, which the checkpoint then took
            EXPECT_GT(once[0].walBytes, 0) << c.checkpoint;
            EXPECT_EQ(QFileInfo(wal).size(), 0) << c.checkpoint;
        }
    }

    // With no checkpoint to come, the worker syncs the file soon after.
    letGo();
    const QString later = saveCopy("copied with the worker free");
    ContentFileStorage::waitForBackgroundWork();
    const std::vector<Synced> byWorker = syncsOf(later);
    ASSERT_EQ(byWorker.size(), 1u);
    EXPECT_FALSE(byWorker[0].onGui);
    std::lock_guard lock(mutex);
    EXPECT_TRUE(std::none_of(synced.begin(), synced.end(), [](const Synced &e) { return e.onGui; }));
}
