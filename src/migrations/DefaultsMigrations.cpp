/*
 * Carries settings over to their current form in named steps, and records each name so that the
 * step is not repeated. run() works through a table in order and touches settings only.
 * runAfterStoreLoad() handles the title migration and the purge of stored contents, and leaves the
 * purge unrecorded when it could not be carried out.
 */
#include "migrations/DefaultsMigrations.h"

#include "foundation/UserDefaults.h"
#include "foundation/UserDefaultsProperties.h"
#include "migrations/MigrationFlags.h"
#include "migrations/Migrations.h"
#include "store/CoreDataManager.h"
#include "store/ManagedObjectContext.h"

#include <functional>

namespace qv {

namespace {

const QString kFileURL = QStringLiteral("public.file-url");
const QString kPNG = QStringLiteral("public.png");
const QString kString = QStringLiteral("public.utf8-plain-text");
const QString kTIFF = QStringLiteral("public.tiff");
const QString kHTML = QStringLiteral("public.html");
const QString kRTF = QStringLiteral("public.rtf");
const QString kJPEG = QStringLiteral("public.jpeg");

// Adds `more` to the enabled types when they hold one of `when`.
void enableWith(UserDefaultsProperties &props, const QStringList &when, const QStringList &more)
{
    // The condition respects what the user turned off. With PNG as a trigger for JPEG, a set
    // holding PNG gains JPEG, while a set with plain text alone stays as it is.
    QSet<QString> types = props.enabledPasteboardTypes();
    if (std::none_of(when.begin(), when.end(), [&](const QString &t) { return types.contains(t); }))
        return;
    for (const QString &t : more)
        types.insert(t);
    props.setEnabledPasteboardTypes(types);
}

} // namespace

void DefaultsMigrations::run(UserDefaults &defaults)
{
    UserDefaultsProperties props(defaults);
    MigrationFlags flags(defaults);
    // The steps run in table order, which is not strictly the order of their dates. The two steps
    // that replace a whole set must come before those that add to it, or the additions would be
    // lost. A fresh profile gets four enabled types, then JPEG because PNG is there, then HTML and
    // RTF because plain text is there: seven in all.
    const std::pair<const char *, std::function<void()>> steps[] = {
        {"2020-04-25-default-ignored-types",
         [&] {
             props.setIgnoredPasteboardTypes({QStringLiteral("de.petermaurer.TransientPasteboardType"),
                                              QStringLiteral("com.typeit4me.clipping"), QStringLiteral("Pasteboard generator type"),
                                              QStringLiteral("com.agilebits.onepassword")});
         }},
        {"2020-09-01-ignore-password-manager-type",
         [&] {
             // Adds to the present set, so the defaults from the step before and the user's own
             // entries stay.
             QSet<QString> ignored = props.ignoredPasteboardTypes();
             ignored.insert(QStringLiteral("net.antelle.keeweb"));
             props.setIgnoredPasteboardTypes(ignored);
         }},
        {"2021-02-20-enabled-types-list", [&] { props.setEnabledPasteboardTypes({kFileURL, kPNG, kString, kTIFF}); }},
        {"2025-12-21-enable-jpeg-pasteboard-type", [&] { enableWith(props, {kPNG, kTIFF}, {kJPEG}); }},
        {"2022-08-01-clear-alert-key",
         [&] {
             const QString legacy = QStringLiteral("legacySuppressClearAlert");
             bool ok = false;
             // `ok` tells a stored false, which is carried over, from a value that is missing or
             // of another kind.
             const bool value = variantToBool(defaults.storedObject(legacy), &ok);
             if (!ok)
                 return; // missing, or not a Boolean: left where it is
             // The new key is written before the old one goes, so an interruption between the two
             // lines does not lose the value.
             defaults.set(QStringLiteral("suppressClearAlert"), value);
             defaults.remove(legacy);
         }},
        {"2022-11-14-enable-html-rtf", [&] { enableWith(props, {kString}, {kHTML, kRTF}); }},
        {"2023-01-22-search-mode-key",
         [&] {
             const QString fuzzy = QStringLiteral("fuzzySearch");
             // Only a true value is carried over; otherwise "searchMode" is left untouched. The
             // old key goes in both cases.
             if (defaults.boolValue(fuzzy))
                 defaults.set(QStringLiteral("searchMode"), QStringLiteral("fuzzy"));
             defaults.remove(fuzzy);
         }},
    };
    for (const auto &[name, step] : steps) {
        const QString key = QString::fromLatin1(name);
        if (flags.isDone(key))
            continue;
        // The name is recorded after the step has run, so a step that was cut short runs again at
        // the next launch. A new step must therefore bear being repeated.
        step();
        flags.markDone(key);
    }
}

void DefaultsMigrations::runAfterStoreLoad(UserDefaults &defaults, CoreDataManager &store, Migrations *migrations)
{
    MigrationFlags flags(defaults);

    const QString titles = QString::fromLatin1(MigrationFlags::kItemTitles);
    // The title migration starts here only when the earlier data migration is already recorded.
    if (!flags.isDone(titles) && flags.isDone(QStringLiteral("2024-01-19-lists-titles-apps")) && migrations)
        migrations->startTitleMigration(); // it records its own name when it completes

    const QString dynamic = QStringLiteral("2021-10-16-drop-dynamic-types");
    ManagedObjectContext *ctx = store.viewContext();
    if (flags.isDone(dynamic) || !ctx)
        return;
    FetchRequest r(EntityKind::HistoryItemContent);
    r.predicate = Predicate::beginsWith(QStringLiteral("type"), QStringLiteral("dyn."));
    StoreError error;
    // A count that failed says nothing about the store, so the purge stays pending. A count of
    // zero is recorded as done without a delete.
    const qint64 count = ctx->count(r, &error);
    if (!error.isNull())
        return;
    // Set-based: no content object is loaded for the purge.
    if (count == 0 || store.batchDeleteInViewContext(r, CoreDataManager::kViewContextSaveReason))
        flags.markDone(dynamic);
}

} // namespace qv
