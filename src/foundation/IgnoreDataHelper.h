#pragma once

#include "foundation/UserDefaults.h"

#include <QList>
#include <QLocale>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>
#include <utility>

namespace qv {

// A row of the ignore settings' list of pasteboard types. Stored types that differ
// only in case are one row: it is named by the spelling with the most contents and
// counts them all; ignoring the row ignores every spelling exactly as stored, because
// the capture compares a copy's types by their exact text.
struct PasteType {
    QString id;   // the pasteboard type identifier, exactly as stored
    QString name; // display name; empty for store rows until a preset names them
    qint64 count = 0;
    QStringList otherSpellings; // the same type in other cases, as stored
    QStringList spellings() const { return QStringList{id} + otherSpellings; }
    bool operator==(const PasteType &) const = default;
};

// A row of the ignore settings' list of applications.
struct ListedApp {
    QString bundleId;
    QString appName; // empty when no installed application has that identifier
    bool operator==(const ListedApp &) const = default;
};

// The types always offered for ignoring, with the localisation key of their names.
const QList<std::pair<QString, QString>> &presetPasteTypes();

// The data behind the ignore settings: the applications the user can choose to ignore
// ("ignoreListedApps": every source application of a copy, and those added by hand)
// and the rows of pasteboard types. The stored lists are read and written at each call.
class IgnoreDataHelper {
public:
    using NameLookup = std::function<std::optional<QString>(const QString &bundleId)>;

    // Names the first row of type `type` (compared without case) with the localised
    // text of `key`; when there is none, puts (type, name, 0) at the front.
    static void setDisplayName(const QString &type, const QString &key, QList<PasteType> &rows,
                               const QLocale &locale = QLocale());
    // Applies every preset, in table order.
    static void applyPresets(QList<PasteType> &rows, const QLocale &locale = QLocale());

    // Appends each identifier of a new copy that "ignoreListedApps" lacks (empty ones
    // are skipped); writes only when something was added.
    static void recordApplications(const QStringList &bundleIds, UserDefaults &defaults = UserDefaults::standard());
    // One row per entry of "ignoreListedApps", in its order; names from the desktop
    // entries unless `lookup` is given. A row without one may still stand for a program
    // without a desktop file, called by its window class: ProgramPresence tells, off the
    // asking thread.
    static QList<ListedApp> listedApplications(UserDefaults &defaults = UserDefaults::standard(), NameLookup lookup = {});
    // "ignoreListedApps" without the given identifiers (written also when none was there).
    static void removeListedApplications(const QStringList &bundleIds, UserDefaults &defaults = UserDefaults::standard());
    // Adds one identifier to "ignoreListedApps" unless it is there. False when it was.
    static bool addListedApplication(const QString &bundleId, UserDefaults &defaults = UserDefaults::standard());

    // A stored list with `texts` switched on (each appended unless present, in order) or
    // off (every equal entry removed). The rest keeps its order.
    static QStringList withEntries(QStringList stored, const QStringList &texts, bool on);
};

} // namespace qv
