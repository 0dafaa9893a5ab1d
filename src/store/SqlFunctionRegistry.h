#pragma once

struct sqlite3;

namespace qv {

// SQL functions that the layers above need in their queries (the smart-list rules'
// regular expressions and lengths). The store cannot know them, so a layer registers
// an installer here once, before the store loads; every connection the store opens
// afterwards runs each installer on its raw handle right after opening.
//
//   SqlFunctionRegistry::add(&installRuleFunctions); // void installRuleFunctions(sqlite3 *)
//
// Connections opened before a registration do not get the functions, so register at
// start-up, before the store loads.
class SqlFunctionRegistry {
public:
    using Installer = void (*)(sqlite3 *db);

    // Adding the same installer twice keeps one registration.
    static void add(Installer installer);
    static void applyTo(sqlite3 *db);
};

} // namespace qv
