#pragma once

#include "store/Predicate.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace qv {

class CoreDataManager;
class HistoryItem;
class HistoryItemContent;
class ManagedObjectContext;
class UserDefaults;

// The work of the dated data migrations, each a pass over the history on a background
// context of its own, run on the migrations' worker thread (never the GUI thread).
//
// A pass walks the items in pages of batchSize by row id (each page starts after the last
// row of the one before, so items added or removed while it runs never make it skip one),
// changes the page's items and saves them in one save, then lets go of the objects and
// yields before the next page. A pass gives true only when it went through to the end and
// every page was saved: a cancelled pass or a failed fetch or save leaves its migration
// pending, to run again at the next launch (every pass only fills in what is missing or
// derives values again, so running it twice is harmless).
class MigrationSteps {
public:
    struct Services {
        CoreDataManager &store;
        UserDefaults &defaults;
        const std::atomic<bool> &cancelled;
        int batchSize = 200;
        // Adds the source applications of items to the seen applications of the running
        // program; false when it could not (the run is ending).
        std::function<bool(const QStringList &bundleIds)> addApplications;
        // The text of an image (blocking); none when it holds no readable text.
        std::function<std::optional<QByteArray>(const QByteArray &image)> recognizeText;
        // After each saved page (progress), on the worker.
        std::function<void(const QString &step, int items)> pageDone;
    };

    explicit MigrationSteps(Services services);
    ~MigrationSteps();

    bool migrateAddMd5PersistentId();
    bool migrateAddPinyin();
    bool migrateListsAddPersistentId();
    // Gives the items without a title one (the history's title backfill, newest first,
    // in batches of batchSize); marks "2021-06-28-item-titles" and writes its
    // report (log, crash-report keys) when it completed.
    bool migrateUpdateTitle();
    bool migrateUpdateApplicationLists();
    bool migrateDataToFiles();
    bool migrateFCPPlugin();
    bool migrateStorageSize();
    bool migrateMetadata();
    // `recognised`, when given, learns how many images got a recognised text.
    bool migrateOCRImages(int *recognised = nullptr);

    // The text an item's pinyin is made from: a whole summary of its plain text, else the
    // first text type whose bytes (also bytes still kept inside the store) are not empty.
    static std::optional<QString> pinyinText(HistoryItem &item);
    // The message of the title report.
    struct TitleReport {
        bool completed = false;
        int scanned = 0;
        int updated = 0;
        int skipped = 0;
        qint64 elapsedMs = 0;
        std::optional<QString> failureReason;
    };
    static QString titleReportMessage(const TitleReport &report);

private:
    using PageWork = std::function<void(const QList<HistoryItem *> &page)>;
    bool forEachPage(const char *step, const Predicate &filter, const QString &reason, const PageWork &work);
    void logStart(const char *function);

    Services s_;
    std::unique_ptr<ManagedObjectContext> ctx_;
    QString failure_;
};

} // namespace qv
