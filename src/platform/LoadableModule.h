#pragma once

#include <QString>

namespace qv {

// A part of the program that lives in a shared object of its own, so that a start never
// loads it (nor the libraries it needs) and the first use does: <prefix>/lib/quorvella/
// <name>.so beside the program's <prefix>/libexec/quorvella, in the build tree and in an
// installed version alike. Loaded once, kept for the life of the process.
//
// A module exports one plain C function, its entry, which hands out the part behind an
// interface the program knows (TextRecognizer, ...).
class LoadableModule {
public:
    // <prefix>/lib/quorvella/<name>.so for the running program.
    static QString path(const QString &name);
    // The entry `symbol` of the module `name`, loading the module first when needed;
    // null when the module or the entry cannot be found, with the reason in *error.
    // Safe on any thread.
    static void *entry(const QString &name, const char *symbol, QString *error = nullptr);
    // Whether the module has been loaded in this process.
    static bool isLoaded(const QString &name);
};

} // namespace qv
