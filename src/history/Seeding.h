#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace qv {

class CoreDataManager;
class HistoryItem;
class UserDefaults;

// What a store gets at start-up: the presets "all" and "favorite" every time; on the very
// first start (while "firstlaunched" is not set) also six preset smart lists (images,
// files, remote copies, notes, links, e-mail addresses) and a tutorial list filled with
// sample items, so that a new user sees working lists at once.
//
//   Seeding seeding(store, UserDefaults::standard(), splitAndStore);
//   seeding.initCoreData();   // on the GUI thread, once the store has loaded
class Seeding {
public:
    static constexpr const char kFirstLaunchedKey[] = "firstlaunched";
    // The desktop-file id of the notes program the "notes" list selects.
    static constexpr const char kNotesApplication[] = "org.gnome.Notes";

    // Stores each non-empty line of a text as an item of its own, from the given source
    // application, and calls back with the new items in order (the capture's
    // split-and-store).
    using SplitAndStore = std::function<void(const QString &text, const QString &application,
                                             std::function<void(const QList<HistoryItem *> &)> done)>;

    Seeding(CoreDataManager &store, UserDefaults &defaults, SplitAndStore splitAndStore);

    // Ensures the presets; on the first start also seeds. "firstlaunched" is in the
    // settings file before the seeding, so an interrupted first start never seeds twice.
    void initCoreData();
    // The preset smart lists that do not exist yet (active), in order, each with its rule.
    void createPresetSmartLists();
    // The tutorial list when missing, then the sample items ("preset_resources"), which
    // join the tutorial list. The program wrote them: they are filed under its own
    // identifier, whatever application was active at the first start.
    void createPresetLists();

private:
    CoreDataManager &store_;
    UserDefaults &defaults_;
    SplitAndStore splitAndStore_;
};

} // namespace qv
