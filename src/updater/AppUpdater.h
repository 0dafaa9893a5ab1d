#pragma once

#include "updater/InstalledTree.h"
#include "updater/Release.h"
#include "updater/ReleaseChoice.h"
#include "updater/ReleaseProvider.h"
#include "updater/UpdateError.h"
#include "updater/URLRequestProxy.h"

#include "foundation/Scheduler.h"

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qv {

// The self-updater: checks the release feed at start and then every hour, downloads the
// newest suitable release, accepts it only when its detached Ed25519 signature verifies
// against the release key built into the program (before anything is unpacked), unpacks
// it into a private work folder, and on request switches the installed tree to it,
// starts it and asks this process to quit. A copy that scripts/install did not install
// (the build tree) only reports that a newer release exists.
//
// Lives on the GUI thread; its properties change there, and only there. The views bind
// to the properties and signals below.
class AppUpdater : public QObject {
    Q_OBJECT
    Q_PROPERTY(StateKind state READ stateKind NOTIFY stateChanged)
    Q_PROPERTY(qv::Release offeredRelease READ offeredRelease NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY stateChanged)
    Q_PROPERTY(int progressPercent READ progressPercent NOTIFY stateChanged)
    Q_PROPERTY(bool badgeVisible READ badgeVisible NOTIFY badgeVisibleChanged)
    Q_PROPERTY(QUrl moreInfoUrl READ moreInfoUrl NOTIFY stateChanged)
    Q_PROPERTY(QList<qv::Release> releases READ releases NOTIFY releasesChanged)
    Q_PROPERTY(bool checking READ isChecking NOTIFY checkingChanged)
    Q_PROPERTY(Outcome lastOutcome READ lastOutcome NOTIFY checkFinished)
    Q_PROPERTY(bool hasLastError READ hasLastError NOTIFY lastErrorChanged)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)
    Q_PROPERTY(bool allowPrereleases READ allowPrereleases WRITE setAllowPrereleases NOTIFY allowPrereleasesChanged)
    Q_PROPERTY(bool enableDebugInfo READ enableDebugInfo WRITE setEnableDebugInfo NOTIFY enableDebugInfoChanged)
    Q_PROPERTY(QStringList debugInfo READ debugInfo NOTIFY debugInfoChanged)
    Q_PROPERTY(bool canInstall READ canInstall CONSTANT)
    Q_PROPERTY(QStringList preferredChangelogLanguages READ preferredChangelogLanguages WRITE
                   setPreferredChangelogLanguages NOTIFY preferredChangelogLanguagesChanged)

public:
    enum class StateKind {
        // Nothing found yet.
        none,
        // A newer release with an archive was found; its download is starting.
        newVersionDetected,
        // The download runs; progress() tells how far.
        downloading,
        // Downloaded, verified and unpacked: ready to install.
        downloaded,
        // A newer release exists, but this copy cannot replace itself (not installed).
        available,
    };
    Q_ENUM(StateKind)

    // How the last check ended. Up to date is not a failure.
    enum class Outcome { notChecked, upToDate, available, downloaded, failed };
    Q_ENUM(Outcome)

    struct State {
        StateKind kind = StateKind::none;
        Release release;
        ReleaseAsset asset;
        double progress = 0.0;
        // The unpacked tree, while downloaded.
        QString bundle;
    };

    using CheckHandler = std::function<void(Outcome, std::optional<UpdateError>)>;

    struct Config {
        QString owner;
        QString repo;
        // The first word of every archive's name; the repository name when empty.
        QString releasePrefix;
        std::chrono::milliseconds interval = std::chrono::hours(1);
        // A check that has not ended by then (feed, signature and download) is given up,
        // its requests cancelled: no server holds back the next hourly check. Unpacking
        // a downloaded archive is local work and always runs to its end.
        std::chrono::milliseconds checkDeadline = std::chrono::minutes(30);
        SemanticVersion runningVersion;
        // The running program's executable; whether it lies in an installed tree decides
        // whether this copy can update itself.
        QString executablePath;
        std::unique_ptr<ReleaseProvider> provider;
        std::unique_ptr<URLRequestProxy> proxy;
        Scheduler *scheduler = nullptr; // none: the main queue
        // Asked after a successful installation; the program then quits the normal way.
        std::function<void()> quit;
        // Starts the installed version once this process has ended (Relauncher's).
        std::function<bool(const QString &program, QString *error)> relaunch;
        QString platformSuffix = AssetRule::currentPlatformSuffix();
        // The system's preferred languages when empty.
        QStringList preferredChangelogLanguages;

        // Test seams. The program never sets them, and no setting, environment variable
        // or command-line argument reaches them.
        struct Testing {
            // Verify with this public key instead of the release key.
            QByteArray releaseKey;
            // Accept plain http to 127.0.0.1 for feed-supplied addresses.
            bool loopbackHttp = false;
        } testing;
    };

    explicit AppUpdater(Config config, QObject *parent = nullptr);
    ~AppUpdater() override;

    // Removes what earlier versions and updates left behind (in an installed copy),
    // checks now and then every interval.
    void start();
    // Starts a check unless one runs; a running check absorbs the request, and done is
    // called with its outcome.
    void check(CheckHandler done = {});
    // Replaces the installed copy with the downloaded version, starts it and asks the
    // program to quit. Nothing on success; an error leaves the installed copy as it was.
    std::optional<UpdateError> installDownloaded();

    // The notes of a release in the preferred languages (changelog files of the release
    // or sections of its body). done runs on this thread, possibly before this returns.
    void localizedChangelog(const Release &release, std::function<void(QString)> done);

    const State &state() const { return state_; }
    StateKind stateKind() const { return state_.kind; }
    Release offeredRelease() const { return state_.release; }
    double progress() const { return state_.progress; }
    // The percentage a progress label shows: whole percents, rounded down.
    int progressPercent() const;
    // The update badge of the gear menu and the pinned window: a downloaded version waits
    // to be installed. badgeVisibleChanged tells when it comes and goes.
    bool badgeVisible() const { return state_.kind == StateKind::downloaded; }
    // The offered release's web page, when it is an https address; empty otherwise.
    QUrl moreInfoUrl() const;
    static QUrl releasePageUrl(const Release &release);

    QList<Release> releases() const { return releases_; }
    // The releases to list under the status: every release but the offered one.
    QList<Release> listedReleases() const;
    bool isChecking() const { return checking_; }
    Outcome lastOutcome() const { return lastOutcome_; }
    std::optional<UpdateError> lastError() const { return lastError_; }
    bool hasLastError() const { return lastError_.has_value(); }
    QString lastErrorText() const { return lastError_ ? lastError_->description() : QString(); }
    bool allowPrereleases() const { return allowPrereleases_; }
    void setAllowPrereleases(bool on);
    bool enableDebugInfo() const { return enableDebugInfo_; }
    void setEnableDebugInfo(bool on);
    QStringList debugInfo() const { return debugInfo_; }
    Q_INVOKABLE void clearDebugInfo();
    bool canInstall() const { return tree_.has_value(); }
    std::optional<InstalledTree> installedTree() const { return tree_; }
    QStringList preferredChangelogLanguages() const { return languages_; }
    void setPreferredChangelogLanguages(const QStringList &languages);
    QString releasePrefix() const { return config_.releasePrefix; }

signals:
    void stateChanged();
    void badgeVisibleChanged(bool visible);
    void releasesChanged();
    void checkingChanged();
    void checkFinished(qv::AppUpdater::Outcome outcome);
    void lastErrorChanged();
    void allowPrereleasesChanged();
    void enableDebugInfoChanged();
    void debugInfoChanged();
    void preferredChangelogLanguagesChanged();
    void installFailed(const qv::UpdateError &error);

private:
    struct Job;
    void scheduleNext();
    void onDeadline();
    // Wraps a provider answer so that it is dropped once the updater is gone or the check
    // that asked has been given up.
    template <class F> auto forThisCheck(F f);
    void onReleases(const Result<QList<Release>> &result);
    void startDownload(const Release &release, const ReleaseAsset &asset, const ReleaseAsset &signature);
    void onSignature(const Result<QByteArray> &result);
    void onDownloaded(const std::optional<UpdateError> &error);
    void onUnpacked(const QString &bundle, const std::optional<UpdateError> &error);
    void publishProgress();
    void stopProgressTimer();
    void failDownload(const UpdateError &error);
    void finish(Outcome outcome, std::optional<UpdateError> error = std::nullopt);
    void setState(State state);
    void removeWorkFolders(const QStringList &paths);
    Scheduler &scheduler() const;
    // Held by every callback that may arrive after the updater is gone.
    std::weak_ptr<bool> weak() const { return alive_; }
    void trace(const QStringList &items);

    Config config_;
    std::optional<InstalledTree> tree_;
    State state_;
    QList<Release> releases_;
    std::optional<UpdateError> lastError_;
    Outcome lastOutcome_ = Outcome::notChecked;
    bool allowPrereleases_ = false;
    bool enableDebugInfo_ = false;
    QStringList debugInfo_;
    QStringList languages_;
    bool checking_ = false;
    QList<CheckHandler> waiting_;
    std::unique_ptr<Job> job_;
    // The work folder of the downloaded version, kept until it is installed or replaced.
    QString pendingWork_;
    Scheduler::Handle scheduled_ = 0;
    Scheduler::Handle progressTimer_ = 0;
    Scheduler::Handle deadline_ = 0;
    // Counts checks; answers carry the number of the check that asked.
    quint64 checkSerial_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qv
