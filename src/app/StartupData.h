#pragma once

namespace qv {

class Clipboard;
class CoreDataManager;
class UserDefaults;

// What the start of the services asks of the lists layer. (Kept apart: the lists
// layer's colour names and the settings layer's share a name.)
namespace StartupData {

// The preset lists "all" (pin 1, blue) and "favorite" (pin 2, orange).
void ensurePresetLists(CoreDataManager &store);
// The first-launch seeding (preset smart lists, the tutorial list and its items).
void initCoreData(CoreDataManager &store, UserDefaults &defaults, Clipboard &clipboard);

} // namespace StartupData

} // namespace qv
