#pragma once

#include "settings/SettingsPages.h"

#include <QHash>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace qv {

class AppUpdater;
class FloatingDiagnostics;
class LocalizedChangelogView;
class ReleaseRow;
class Scheduler;
class UserDefaults;

// The update page of the settings window: the "Beta Updates" switch, what the updater
// is doing (nothing to offer; a new version found, downloading with its percentage,
// ready with "Update Now"; a failed check with its reason), the offered release's notes
// and web page, and the other releases of the feed, each with notes that open and
// close. Ten quick taps on the switch's row reveal the diagnostics button; the taps are
// timed on `clock`'s monotonic time.
class AppUpdateSettings : public QWidget {
    Q_OBJECT
public:
    AppUpdateSettings(AppUpdater &updater, UserDefaults &defaults, Scheduler &clock, QWidget *parent = nullptr);
    AppUpdateSettings(AppUpdater &updater, UserDefaults &defaults, QWidget *parent = nullptr);
    ~AppUpdateSettings() override;

    // The page as the settings window builds it: over the host's updater, none without one.
    static SettingsPages::Factory factory();

    // Taps closer together than this count as one gesture.
    static constexpr int kTapIntervalMs = 600;
    static constexpr int kDiagnosticsTaps = 10;

    // Who opens web pages (release pages, links in notes); the desktop's browser by
    // default. Only https release pages and http(s) links in notes ever reach it.
    void setLinkOpener(std::function<void(const QUrl &)> opener);

    QCheckBox *betaToggle() const { return beta_; }
    QWidget *betaRow() const { return betaRow_; }
    QLabel *statusTitle() const { return title_; }
    QProgressBar *spinner() const { return spinner_; }
    QPushButton *progressButton() const { return progress_; }
    QPushButton *updateNowButton() const { return updateNow_; }
    QPushButton *moreInfoButton() const { return moreInfo_; }
    QLabel *errorLabel() const { return error_; }
    LocalizedChangelogView *statusNotes() const { return notes_; }
    QList<ReleaseRow *> releaseRows() const;
    // Null until the diagnostics button has been revealed.
    FloatingDiagnostics *diagnostics() const { return diagnostics_; }

    // The gesture's count so far (the row's taps end up here).
    void tapBetaRow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void betaChanged(bool on);
    void refreshStatus();
    void refreshReleases();

    QPointer<AppUpdater> updater_;
    UserDefaults &defaults_;
    std::function<void(const QUrl &)> opener_;
    bool beta_value_ = false;
    QCheckBox *beta_ = nullptr;
    QWidget *betaRow_ = nullptr;
    QLabel *title_ = nullptr;
    LocalizedChangelogView *notes_ = nullptr;
    QProgressBar *spinner_ = nullptr;
    QPushButton *progress_ = nullptr;
    QPushButton *updateNow_ = nullptr;
    QPushButton *moreInfo_ = nullptr;
    QLabel *error_ = nullptr;
    QWidget *controlRow_ = nullptr;
    QVBoxLayout *rows_ = nullptr;
    // Rows by version text, kept while their release is listed so that open notes stay open.
    QHash<QString, ReleaseRow *> rowByVersion_;
    QStringList shownVersions_;
    Scheduler &clock_;
    int taps_ = 0;
    std::optional<std::chrono::milliseconds> lastTap_;
    FloatingDiagnostics *diagnostics_ = nullptr;
};

} // namespace qv
