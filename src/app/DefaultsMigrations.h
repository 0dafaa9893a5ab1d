#pragma once

namespace qv {

class UserDefaults;

// The dated one-time settings steps that the capture depends on: they fill
// "enabledPasteboardTypes", which nothing else writes. Each step runs at most once,
// recorded under its name in "migrations". (The full set of dated steps belongs to the
// migrations work; these three are the ones a first start cannot do without.)
class DefaultsMigrations {
public:
    static void run(UserDefaults &defaults);
};

} // namespace qv
