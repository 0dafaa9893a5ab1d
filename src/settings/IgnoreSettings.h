#pragma once

#include "foundation/IgnoreDataHelper.h"
#include "settings/SettingsPages.h"

#include <QList>
#include <QSet>
#include <QWidget>

#include <memory>

class QTableWidget;
class QTabWidget;

namespace qv {

class ManagedObjectContext;
class UserDefaults;

// The ignore page: which source applications and which pasteboard types are never
// captured. The applications table lists "ignoreListedApps" (every application a copy
// came from, and those the user added by picking their .desktop file); a ticked row is
// in "ignoredApps". A row without a desktop entry is named by its identifier when its
// program is present, else "uninstalled", once ProgramPresence has told (the processes
// are read on a worker, within a deadline: the page never waits for them). The types table lists the types stored in the history with their
// counts (ContentFileDataStorage::allTypes, run off the GUI thread: spellings that differ
// only in case or surrounding blanks are one row, named by the commonest); a ticked row
// is in "ignoredPasteTypes" with every exact spelling. The capture reads both lists at every copy.
class IgnoreSettings : public QWidget {
    Q_OBJECT
public:
    explicit IgnoreSettings(const SettingsPageHost &host, QWidget *parent = nullptr);
    ~IgnoreSettings() override;

    void reload();
    // What the "plus" button does with the files the user picked.
    void addApplications(const QStringList &desktopFiles);
    void removeSelectedApplications();
    void ignoreAllListed();
    void ignoreNone();

    const QList<ListedApp> &applications() const { return applications_; }
    // Whether the rows without a desktop entry still wait to be told whether their
    // program is present (their name cell stays empty meanwhile).
    bool presencePending() const { return !presencePending_.isEmpty(); }
    const QList<PasteType> &pasteTypes() const { return pasteTypes_; }
    bool pasteTypesLoaded() const { return typesLoaded_; }
    QTabWidget *tabs() const { return tabs_; }
    QTableWidget *applicationTable() const { return appTable_; }
    QTableWidget *typeTable() const { return typeTable_; }
    // The identifier a .desktop file stands for: its desktop-file id under an XDG
    // applications folder, else its file name without ".desktop"; empty when the file is
    // no application entry.
    static QString bundleIdForDesktopFile(const QString &path);
    // How the types tab names a stored type: by its MIME name on this desktop, the
    // program's own marks in words.
    static QString mimeName(const QString &type);

signals:
    void pasteTypesReady();
    // The applications' rows know whether their programs are present.
    void presenceKnown();

private:
    void fillApplications();
    void loadApplications();
    QString applicationName(const ListedApp &app) const;
    void fillTypes();
    void refreshChecks();
    void pickApplications();
    void loadTypes();

    const SettingsServices &services_;
    UserDefaults &defaults_;
    QTabWidget *tabs_;
    QTableWidget *appTable_;
    QTableWidget *typeTable_;
    QList<ListedApp> applications_;
    // Rows whose presence is being asked, and which asking is the current one.
    QSet<QString> presencePending_;
    quint64 presenceQuery_ = 0;
    QList<PasteType> pasteTypes_;
    bool typesLoaded_ = false;
    bool filling_ = false;
    std::unique_ptr<ManagedObjectContext> worker_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qv
