/*
 * Brings the stored settings up to date by walking a fixed list of named steps and skipping those
 * whose name is already marked true in the stored map. The order of the list matters: the later
 * steps extend the set of types that the first one writes.
 */
#include "app/DefaultsMigrations.h"

#include "foundation/UserDefaults.h"
#include "foundation/UserDefaultsProperties.h"

#include <functional>

namespace qv {

void DefaultsMigrations::run(UserDefaults &defaults)
{
    UserDefaultsProperties props(defaults);
    const QString fileURL = QStringLiteral("public.file-url"), png = QStringLiteral("public.png"),
                  string = QStringLiteral("public.utf8-plain-text"), tiff = QStringLiteral("public.tiff"),
                  html = QStringLiteral("public.html"), rtf = QStringLiteral("public.rtf"), jpeg = QStringLiteral("public.jpeg");
    const std::pair<const char *, std::function<void()>> steps[] = {
        {"2021-02-20-enabled-types-list", [&] { props.setEnabledPasteboardTypes({fileURL, png, string, tiff}); }},
        {"2022-11-14-enable-html-rtf",
         [&] {
             QSet<QString> types = props.enabledPasteboardTypes();
             // Only a set that still holds plain text grows: {string, png} becomes {string, png,
             // html, rtf}, while {png} stays as it is.
             if (types.contains(string)) {
                 types << html << rtf;
                 props.setEnabledPasteboardTypes(types);
             }
         }},
        {"2025-12-21-enable-jpeg-pasteboard-type",
         [&] {
             QSet<QString> types = props.enabledPasteboardTypes();
             if (types.contains(png) || types.contains(tiff)) {
                 types << jpeg;
                 props.setEnabledPasteboardTypes(types);
             }
         }},
    };
    for (const auto &[name, step] : steps) {
        const QString key = QString::fromLatin1(name);
        QMap<QString, bool> done = props.migrations();
        if (done.value(key, false))
            continue;
        step();
        // Marked only after the step has run, so a run cut short in between repeats the step,
        // which then gives the same set again.
        done = props.migrations();
        done.insert(key, true);
        props.setMigrations(done);
    }
}

} // namespace qv
