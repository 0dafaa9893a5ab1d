#pragma once

namespace qv {

class CoreDataManager;
class Migrations;
class UserDefaults;

// The dated one-time settings migrations. Each step acts once and is then recorded under
// its name in "migrations" (MigrationFlags); a name stored as false counts as pending.
//
// run() at launch, before the store loads, does the steps that touch settings only:
// default ignored types, the password-manager type, the enabled-types list, JPEG, the
// clear-alert key, HTML and RTF, the search-mode key. runAfterStoreLoad() does the two
// that need the store: it removes contents of the dropped "dyn." types (recorded only
// when that worked, so a store that was not there yet is purged at the next launch) and
// starts the title migration when the data migrations that would run it are done.
// On a fresh profile: "ignoredPasteboardTypes" holds the four default identifiers and
// "net.antelle.keeweb"; "enabledPasteboardTypes" the file URL, PNG, UTF-8 text, TIFF,
// JPEG, HTML and RTF types; eight names are recorded.
class DefaultsMigrations {
public:
    DefaultsMigrations() = delete;

    static void run(UserDefaults &defaults);
    static void runAfterStoreLoad(UserDefaults &defaults, CoreDataManager &store, Migrations *migrations);
};

} // namespace qv
