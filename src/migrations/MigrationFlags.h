#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace qv {

class UserDefaults;

// The record of dated one-time migrations: the user default "migrations", a dictionary
// from a migration name to a Boolean. A name is done when its value reads as true; an
// absent name, false or any other value means pending.
//
// Reading is lenient: a value that is no Boolean leaves the other names as they are (it
// never makes every migration run again). Marking reads the dictionary, sets the name
// and writes it back keeping every other entry as stored, under one process-wide lock,
// so that marks made from several threads (the data migrations' worker, the settings
// migrations on the GUI thread) never lose each other. Nothing writes false or removes
// a name.
class MigrationFlags {
public:
    explicit MigrationFlags(UserDefaults &defaults);

    static constexpr const char kKey[] = "migrations";
    // Marked by the title backfill when it completes, whoever started it.
    static constexpr const char kItemTitles[] = "2021-06-28-item-titles";

    bool isDone(const QString &name) const;
    // The names whose value reads as a Boolean.
    QMap<QString, bool> read() const;
    void markDone(const QString &name);
    // Several names in one write.
    void markDone(const QStringList &names);
    // In the file before it returns: for marks that stand for work done on the store.
    void markDoneDurably(const QStringList &names);

private:
    // The stored marks with `names` added.
    QVariantMap withDone(const QStringList &names) const;

    UserDefaults &d_;
};

} // namespace qv
