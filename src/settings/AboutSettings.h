#pragma once

#include "settings/Acknowledgements.h"
#include "settings/SettingsPages.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace qv {

// The program's About box (the tray menu's About item): name, version and a short
// credits text with the maker's two links.
class About {
public:
    About() = delete;
    // The credits: "Social Support", "Social" linking the maker's web site and
    // "Support" its support mail; built anew at each call.
    static QString credits();
    static void openAbout(QWidget *parent = nullptr);
};

// The About page: icon, name, version, the update check (when the program has an
// updater), the acknowledgements of the free software it is built on (with their
// licences), and the links to the manual (when the tutorial exists), the web site and
// the support mail. A check tells "up to date", "found" and a failure apart.
class AboutSettings : public QWidget {
    Q_OBJECT
public:
    explicit AboutSettings(const SettingsPageHost &host, QWidget *parent = nullptr);

    QPushButton *checkButton() const { return check_; }
    QPushButton *manualButton() const { return manual_; }
    QLabel *checkResult() const { return result_; }
    QPushButton *acknowledgementsButton() const { return acknowledgements_; }
    void checkForUpdates();
    void showAcknowledgements();
    AcknowledgementsView *acknowledgementsView() const { return acknowledgementsView_; }

private:
    const SettingsServices &services_;
    QPushButton *check_ = nullptr;
    QPushButton *manual_ = nullptr;
    QLabel *result_ = nullptr;
    QPushButton *acknowledgements_ = nullptr;
    QPointer<AcknowledgementsView> acknowledgementsView_;
};

} // namespace qv
