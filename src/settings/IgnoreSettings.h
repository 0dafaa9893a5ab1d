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
// in "ignoredApps". The types table lists the types stored in the history with their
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

private:
    void fillApplications();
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
    QList<PasteType> pasteTypes_;
    bool typesLoaded_ = false;
    bool filling_ = false;
    std::unique_ptr<ManagedObjectContext> worker_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qv
