/*
 * Creates the two preset lists and runs the first seeding, whose texts go into the store through
 * the clipboard.
 */
#include "app/StartupData.h"

#include "capture/Clipboard.h"
#include "history/PresetLists.h"
#include "history/Seeding.h"

namespace qv::StartupData {

void ensurePresetLists(CoreDataManager &store)
{
    PresetLists presets(store);
    presets.ensurePresetLists(false, 1, ListsColors::blue);
    presets.ensurePresetLists(true, 2, ListsColors::orange);
}

void initCoreData(CoreDataManager &store, UserDefaults &defaults, Clipboard &clipboard)
{
    // The callback keeps this plain pointer, so the clipboard must outlive every call of it. Note
    // that splitAndStore takes the completion before the application.
    Clipboard *c = &clipboard;
    Seeding(store, defaults,
            [c](const QString &text, const QString &application, std::function<void(const QList<HistoryItem *> &)> done) {
                c->splitAndStore(text, std::move(done), application);
            })
        .initCoreData();
}

} // namespace qv::StartupData
