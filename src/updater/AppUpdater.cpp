/*
 * Looks for a newer release, downloads and verifies it, and on request puts it in place of the
 * running version. A check goes from check() through onReleases, startDownload, onSignature,
 * onDownloaded and onUnpacked, each started by the answer to the one before, and ends in finish(),
 * directly or by way of failDownload(). checking_ allows one check at a time, checkSerial_ drops
 * late answers to an ended one, and job_ holds the download under way. Installing is a separate
 * call that needs the downloaded state.
 */
#include "updater/AppUpdater.h"

#include "foundation/AULog.h"
#include "foundation/WorkerPool.h"
#include "updater/ArchiveExtractor.h"
#include "updater/Changelog.h"
#include "updater/Relauncher.h"
#include "updater/ReleaseSignature.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLocale>
#include <QTemporaryDir>
#include <QtConcurrent>

namespace qv {

namespace {

constexpr std::chrono::milliseconds kProgressInterval(500);
constexpr const char kArchiveName[] = "download";
constexpr const char kTreeName[] = "tree";

// Checking, unpacking and removing downloads: one at a time, off the GUI thread.
QThreadPool *updateFiles()
{
    static WorkerPool pool("update-files", 1, WorkerShutdown::Jobs::reads);
    return pool.get();
}

// The worker's answer: either the path of the unpacked program folder, or an error with an empty
// path.
struct Unpacked {
    QString bundle;
    std::optional<UpdateError> error;
};

// Runs off the GUI thread: the signature is checked over the archive's bytes before a
// single entry is unpacked.
Unpacked verifyAndUnpack(const QString &work, const QByteArray &signature, const QByteArray &key, const QString &topName)
{
    const QString archive = work + QLatin1Char('/') + QLatin1String(kArchiveName);
    if (!ReleaseSignature::verifyFile(archive, signature, key))
        return {{}, UpdateError(UpdateError::Kind::codeSigningIdentity, QStringLiteral("(the signature does not match the archive)"))};
    const QString tree = work + QLatin1Char('/') + QLatin1String(kTreeName);
    // mkdir() fails when the folder exists already, so unpacking starts in an empty tree that only
    // the owner can enter.
    if (!QDir().mkdir(tree) || !QFile::setPermissions(tree, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return {{}, UpdateError(UpdateError::Kind::fileSystem, QStringLiteral("(cannot make %1)").arg(tree))};
    if (const std::optional<QString> reason = ArchiveExtractor::extract(archive, tree))
        return {{}, UpdateError(UpdateError::Kind::unzipFailed, QStringLiteral("(%1)").arg(*reason))};
    // Exactly one folder, named like the archive, holding the program.
    const QFileInfoList top = QDir(tree).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const QString bundle = tree + QLatin1Char('/') + topName;
    const QFileInfo exe(bundle + QLatin1Char('/') + QLatin1String(InstalledTree::kExecutable));
    // The link tests stand beside isDir() and isFile() because those two follow links: a link to a
    // folder elsewhere would pass as a folder.
    if (top.size() != 1 || top.first().fileName() != topName || top.first().isSymLink() || !top.first().isDir()
        || exe.isSymLink() || !exe.isFile() || !exe.isExecutable())
        return {{}, UpdateError(UpdateError::Kind::unzipFailed,
                                QStringLiteral("(the archive does not hold %1/%2)").arg(topName, QLatin1String(InstalledTree::kExecutable)))};
    return {bundle, std::nullopt};
}

QString outcomeName(AppUpdater::Outcome outcome)
{
    return QString::fromLatin1(QMetaEnum::fromType<AppUpdater::Outcome>().valueToKey(int(outcome)));
}

} // namespace

// One download, from startDownload() until onUnpacked() or failDownload() moves it out of job_.
// Outside that span job_ is null, which is how onDeadline() and the progress code tell whether a
// download is running.
struct AppUpdater::Job {
    Release release;
    ReleaseAsset asset;
    ReleaseAsset signatureAsset;
    QString work;
    QByteArray signature;
    qint64 received = 0;
    // Stays -1 until the provider reports progress. A total of 0 or less counts as unknown and
    // shows as 0 percent.
    qint64 total = -1;
    // What the state was before this download; a failed download puts it back.
    State before;
    // The archive is being verified and unpacked: local work that a deadline lets end.
    bool unpacking = false;
};

AppUpdater::AppUpdater(Config config, QObject *parent) : QObject(parent), config_(std::move(config))
{
    if (config_.releasePrefix.isEmpty())
        config_.releasePrefix = config_.repo;
    if (config_.testing.releaseKey.isEmpty())
        config_.testing.releaseKey = ReleaseSignature::releasePublicKey();
    // The exit is queued, so installDownloaded() can return to its caller before the event loop
    // ends.
    if (!config_.quit)
        config_.quit = [] { QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection); };
    if (!config_.relaunch)
        config_.relaunch = Relauncher::startAfterExit;
    languages_ = config_.preferredChangelogLanguages.isEmpty() ? QLocale::system().uiLanguages() : config_.preferredChangelogLanguages;
    // May come out empty when the program does not run from an installed tree. Checks then only
    // report an available release, and installDownloaded() refuses with notInstalled.
    tree_ = InstalledTree::locate(config_.executablePath);
}

AppUpdater::~AppUpdater()
{
    // Answers that arrive from here on find the updater gone; the provider goes first,
    // while everything it might call back into still exists.
    alive_.reset();
    config_.provider.reset();
    if (scheduled_)
        scheduler().cancel(scheduled_);
    if (deadline_)
        scheduler().cancel(deadline_);
    stopProgressTimer();
}

// Wraps a callback so that it runs only while the updater lives and the check that made it is
// still the current one. The serial is copied at wrapping time: a callback made in check 3 does
// nothing once checkSerial_ is 4. The alive test must come first, because reading checkSerial_
// goes through this.
template <class F> auto AppUpdater::forThisCheck(F f)
{
    return [this, alive = weak(), serial = checkSerial_, f = std::move(f)](auto &&...args) {
        if (!alive.expired() && serial == checkSerial_)
            f(std::forward<decltype(args)>(args)...);
    };
}

Scheduler &AppUpdater::scheduler() const
{
    return config_.scheduler ? *config_.scheduler : Scheduler::main();
}

void AppUpdater::trace(const QStringList &items)
{
    AULog::logItems(__FILE__, "trace(_:)", items);
    // The log gets every trace; the list shown to the user grows only while debug info is switched
    // on.
    if (!enableDebugInfo_)
        return;
    debugInfo_ << items.join(QLatin1Char(' '));
    emit debugInfoChanged();
}

void AppUpdater::start()
{
    // The timer is armed before the first check, so the interval runs from the start of the
    // program and does not depend on how that check goes.
    scheduleNext();
    if (!tree_) {
        check();
        return;
    }
    // The previous version stayed until this one started; now it goes, with whatever
    // unpacked updates an earlier run left. The first check waits for that, so that it
    // never makes a work folder the clean-up would take.
    const InstalledTree tree = *tree_;
    // The watcher delivers the result back on the updater's thread, where check() may touch
    // members. As a child of the updater it goes away with it, and the lambda is then not called.
    auto *watcher = new QFutureWatcher<int>(this);
    connect(watcher, &QFutureWatcher<int>::finished, this, [this, watcher] {
        watcher->deleteLater();
        trace({QStringLiteral("removed superseded entries:"), QString::number(watcher->result())});
        check();
    });
    watcher->setFuture(QtConcurrent::run(updateFiles(), [tree] { return tree.removeSuperseded(); }));
}

void AppUpdater::scheduleNext()
{
    scheduled_ = scheduler().schedule(config_.interval, [this, alive = weak()] {
        if (alive.expired())
            return;
        // The timer has fired, so its id is cleared and the destructor will not cancel it. The
        // next one is armed without waiting for the check to end; if that check is still running
        // when it fires, check() simply returns.
        scheduled_ = 0;
        check();
        scheduleNext();
    });
}

void AppUpdater::check(CheckHandler done)
{
    // A handler is queued even when a check is already running, and gets the outcome of that check
    // instead of starting a second one.
    if (done)
        waiting_ << std::move(done);
    if (checking_)
        return;
    checking_ = true;
    // Must change before forThisCheck() below copies it, or the callbacks would carry the number
    // of the previous check.
    ++checkSerial_;
    emit checkingChanged();
    deadline_ = scheduler().schedule(config_.checkDeadline, [this, alive = weak()] {
        if (!alive.expired())
            onDeadline();
    });
    trace({QStringLiteral("begin check for"), config_.owner + QLatin1Char('/') + config_.repo});
    trace({QStringLiteral("fetch releases")});
    config_.provider->fetchReleases(config_.owner, config_.repo, config_.proxy.get(),
                                    forThisCheck([this](Result<QList<Release>> r) { onReleases(r); }));
}

void AppUpdater::onDeadline()
{
    deadline_ = 0;
    // While the worker unpacks, the deadline passes without effect and onUnpacked() ends the check
    // as usual. Ending it here would take job_ away from under that result.
    if (!checking_ || (job_ && job_->unpacking))
        return;
    trace({QStringLiteral("check deadline passed")});
    // Whatever the provider still answers belongs to a check that is over.
    ++checkSerial_;
    // The serial is raised first, so an answer given from inside cancelAll() is dropped as well.
    // Otherwise it could end the check a second time, next to the call below.
    config_.provider->cancelAll();
    // The limit is given in minutes with up to three digits: 150000 ms reads as 2.5.
    const UpdateError error(UpdateError::Kind::timedOut, QStringLiteral("(the check took longer than %1 minutes)")
                                                             .arg(double(config_.checkDeadline.count()) / 60000.0, 0, 'g', 3));
    // With a download under way its files and state have to be undone first; failDownload() does
    // that and then calls finish().
    if (job_)
        failDownload(error);
    else
        finish(Outcome::failed, error);
}

void AppUpdater::onReleases(const Result<QList<Release>> &result)
{
    if (!result.ok()) {
        finish(Outcome::failed, result.error());
        return;
    }
    trace({QStringLiteral("fetched releases count:"), QString::number(result.value().size())});
    releases_ = result.value();
    emit releasesChanged();

    const AssetRule rule{config_.releasePrefix, config_.platformSuffix};
    const ReleaseChoice choice = findViableUpdate(releases_, config_.runningVersion, rule, allowPrereleases_);
    // No newer version is a normal end, upToDate. Finding nothing usable counts as a failure and
    // logs the rule that was applied.
    switch (choice.result) {
    case ReleaseChoice::Result::notNewer:
        finish(Outcome::upToDate);
        return;
    case ReleaseChoice::Result::nothing:
        trace({QStringLiteral("no viable update for"), config_.runningVersion.text(), QStringLiteral("prefix"),
               config_.releasePrefix, QStringLiteral("prerelease"), allowPrereleases_ ? QStringLiteral("true") : QStringLiteral("false")});
        finish(Outcome::failed, UpdateError(UpdateError::Kind::noValidUpdate));
        return;
    case ReleaseChoice::Result::found:
        break;
    }
    trace({QStringLiteral("viable release:"), choice.release.versionText(), QStringLiteral("asset:"), choice.asset.name});
    // Without an installed tree there is nowhere to unpack to, so the release is only announced.
    if (!tree_) {
        setState({StateKind::available, choice.release, choice.asset, 0.0, {}});
        finish(Outcome::available);
        return;
    }
    // A version that is downloaded already is not fetched again.
    if (state_.kind == StateKind::downloaded && state_.release.versionText() == choice.release.versionText()
        && QFileInfo::exists(state_.bundle)) {
        trace({QStringLiteral("already downloaded"), choice.release.versionText()});
        finish(Outcome::downloaded);
        return;
    }
    // The signature's asset is looked up before anything is fetched, so a release without one
    // fails before a work folder is made.
    const std::optional<ReleaseAsset> signature = signatureAsset(choice.release, choice.asset);
    if (!signature) {
        finish(Outcome::failed, UpdateError(UpdateError::Kind::codeSigningIdentity,
                                            QStringLiteral("(the release has no %1.sig)").arg(choice.asset.name)));
        return;
    }
    // Both addresses must pass, the archive's and the signature's, before either is requested.
    if (!isAllowedUpdateURL(choice.asset.browser_download_url, config_.testing.loopbackHttp)
        || !isAllowedUpdateURL(signature->browser_download_url, config_.testing.loopbackHttp)) {
        finish(Outcome::failed, UpdateError(UpdateError::Kind::insecureURL));
        return;
    }
    startDownload(choice.release, choice.asset, *signature);
}

void AppUpdater::startDownload(const Release &release, const ReleaseAsset &asset, const ReleaseAsset &signature)
{
    trace({QStringLiteral("update start:"), release.versionText(), asset.name});
    const QString workRoot = tree_->workRoot();
    if (!QDir().mkpath(workRoot) || !QFile::setPermissions(workRoot, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        finish(Outcome::failed, UpdateError(UpdateError::Kind::fileSystem, QStringLiteral("(cannot make %1)").arg(workRoot)));
        return;
    }
    // A fresh folder only we can enter (QTemporaryDir makes it 0700).
    QTemporaryDir work(workRoot + QLatin1Char('/') + release.versionText() + QStringLiteral("-XXXXXX"));
    if (!work.isValid()) {
        finish(Outcome::failed, UpdateError(UpdateError::Kind::fileSystem, QStringLiteral("(%1)").arg(work.errorString())));
        return;
    }
    // The folder must outlive this local object. From here on removeWorkFolders() has to delete
    // it.
    work.setAutoRemove(false);
    job_ = std::make_unique<Job>();
    job_->release = release;
    job_->asset = asset;
    job_->signatureAsset = signature;
    job_->work = work.path();
    // Taken before setState() below changes it, so a failure can bring back, for example, an
    // earlier version that is downloaded and waiting.
    job_->before = state_;
    // Every earlier work folder goes, but the one of a version downloaded and not yet
    // installed.
    QStringList older;
    for (const QString &name : tree_->workFolders())
        if (name != QFileInfo(job_->work).fileName() && name != QFileInfo(pendingWork_).fileName())
            older << tree_->workRoot() + QLatin1Char('/') + name;
    removeWorkFolders(older);
    setState({StateKind::newVersionDetected, release, asset, 0.0, {}});

    // The small signature file is fetched first; the archive follows only once it has arrived with
    // the right length.
    config_.provider->fetchAssetData(signature, config_.proxy.get(), forThisCheck([this](Result<QByteArray> r) { onSignature(r); }));
}

void AppUpdater::onSignature(const Result<QByteArray> &result)
{
    if (!result.ok()) {
        failDownload(result.error());
        return;
    }
    // A wrong length, such as an error page sent in place of the file, ends the check before the
    // large download starts.
    if (result.value().size() != ReleaseSignature::kSignatureBytes) {
        failDownload(UpdateError(UpdateError::Kind::codeSigningIdentity, QStringLiteral("(the signature file is not an Ed25519 signature)")));
        return;
    }
    job_->signature = result.value();
    ReleaseProvider::DownloadHandlers handlers;
    handlers.progress = forThisCheck([this](qint64 received, qint64 total) {
        if (!job_)
            return;
        job_->received = received;
        job_->total = total;
        // Only the first report gets in here, as the timer id stays set until the download ends.
        // Later reports just update the numbers, and publishProgress() passes them on every 500
        // ms, however often the provider calls.
        if (!progressTimer_) {
            trace({QStringLiteral("downloading"), QString::number(total > 0 ? received * 100 / total : 0), QStringLiteral("%")});
            progressTimer_ = scheduler().schedule(kProgressInterval, [this, alive = weak()] {
                if (!alive.expired())
                    publishProgress();
            });
        }
    });
    handlers.finished = forThisCheck([this](std::optional<UpdateError> error) { onDownloaded(error); });
    config_.provider->download(job_->asset, job_->work + QLatin1Char('/') + QLatin1String(kArchiveName), config_.proxy.get(),
                               std::move(handlers));
}

void AppUpdater::publishProgress()
{
    progressTimer_ = 0;
    if (!job_)
        return;
    // The fraction is kept within 0 to 1 even if more arrives than was announced: 512 of 2048
    // bytes gives 0.25, and 2100 of 2048 gives 1.
    const double fraction = job_->total > 0 ? std::clamp(double(job_->received) / double(job_->total), 0.0, 1.0) : 0.0;
    setState({StateKind::downloading, job_->release, job_->asset, fraction, {}});
    // Arms itself again after each run, so it goes on until stopProgressTimer() is called or job_
    // is gone.
    progressTimer_ = scheduler().schedule(kProgressInterval, [this, alive = weak()] {
        if (!alive.expired())
            publishProgress();
    });
}

void AppUpdater::stopProgressTimer()
{
    if (progressTimer_)
        scheduler().cancel(progressTimer_);
    progressTimer_ = 0;
}

void AppUpdater::onDownloaded(const std::optional<UpdateError> &error)
{
    // Stopped before anything else, or a late tick would set the state back to downloading during
    // or after unpacking.
    stopProgressTimer();
    if (error) {
        failDownload(*error);
        return;
    }
    trace({QStringLiteral("download finished at"), job_->work + QLatin1Char('/') + QLatin1String(kArchiveName)});
    // From here on onDeadline() leaves the check alone. That is why the watcher below needs no
    // forThisCheck(): job_ is still the same one when the result comes.
    job_->unpacking = true;
    // The folder name expected in the archive: prefix Tool and version text 1.2.0 give tool-1.2.0.
    const QString topName = config_.releasePrefix.toLower() + QLatin1Char('-') + job_->release.versionText();
    auto *watcher = new QFutureWatcher<Unpacked>(this);
    connect(watcher, &QFutureWatcher<Unpacked>::finished, this, [this, watcher] {
        watcher->deleteLater();
        const Unpacked u = watcher->result();
        onUnpacked(u.bundle, u.error);
    });
    watcher->setFuture(QtConcurrent::run(updateFiles(), verifyAndUnpack, job_->work, job_->signature, config_.testing.releaseKey, topName));
}

void AppUpdater::onUnpacked(const QString &bundle, const std::optional<UpdateError> &error)
{
    if (error) {
        failDownload(*error);
        return;
    }
    trace({QStringLiteral("codesign validated ok")});
    const std::unique_ptr<Job> job = std::move(job_);
    // The new folder becomes the pending one and the state points into it before the old folder is
    // removed, so the state never names a folder that is being deleted.
    const QString replaced = pendingWork_;
    pendingWork_ = job->work;
    setState({StateKind::downloaded, job->release, job->asset, 1.0, bundle});
    removeWorkFolders({replaced});
    finish(Outcome::downloaded);
}

void AppUpdater::failDownload(const UpdateError &error)
{
    stopProgressTimer();
    // Needs a job. It is moved out of job_ before the state changes, so slots of stateChanged
    // already find no download running, while the local copy still supplies the path and the old
    // state.
    const std::unique_ptr<Job> job = std::move(job_);
    // Nothing of a failed download stays: not its files, not its state.
    removeWorkFolders({job->work});
    setState(job->before);
    finish(Outcome::failed, error);
}

void AppUpdater::removeWorkFolders(const QStringList &paths)
{
    QStringList names;
    // Empty paths are skipped, such as the replaced folder when no download was pending. Only the
    // last part of each path is passed on, and the tree looks for it among its own work folders.
    for (const QString &p : paths)
        if (!p.isEmpty())
            names << QFileInfo(p).fileName();
    if (!tree_ || names.isEmpty())
        return;
    // The job gets its own copy of the tree, so it does not depend on the updater still being
    // there when it runs.
    const InstalledTree tree = *tree_;
    (void)QtConcurrent::run(updateFiles(), [tree, names] { tree.removeWorkFolders(names); });
}

void AppUpdater::finish(Outcome outcome, std::optional<UpdateError> error)
{
    // Cleared before the signals and handlers run, so that one of them can start a new check at
    // once.
    checking_ = false;
    if (deadline_)
        scheduler().cancel(deadline_);
    deadline_ = 0;
    lastOutcome_ = outcome;
    // A success leaves lastError_ as it was.
    if (error) {
        trace({QStringLiteral("check failed:"), error->debugDescription()});
        lastError_ = error;
        emit lastErrorChanged();
    } else {
        trace({QStringLiteral("check finished:"), outcomeName(outcome)});
    }
    emit checkingChanged();
    emit checkFinished(outcome);
    // The list is emptied before the handlers run. One that calls check() again adds to the new
    // list and is answered by the new check, not by this loop.
    const QList<CheckHandler> waiting = std::exchange(waiting_, {});
    for (const CheckHandler &h : waiting)
        h(outcome, error);
}

void AppUpdater::setState(State state)
{
    // Compared before and after, so badgeVisibleChanged is sent only when the value flips, while
    // stateChanged goes out on every call, progress ticks included.
    const bool badge = badgeVisible();
    state_ = std::move(state);
    emit stateChanged();
    if (badgeVisible() != badge)
        emit badgeVisibleChanged(badgeVisible());
}

std::optional<UpdateError> AppUpdater::installDownloaded()
{
    trace({QStringLiteral("install start")});
    auto fail = [this](const UpdateError &e) {
        emit installFailed(e);
        return std::optional<UpdateError>(e);
    };
    if (!tree_)
        return fail(UpdateError(UpdateError::Kind::notInstalled));
    // The program file is tested again because time may have passed since unpacking and the folder
    // can have changed on disk.
    const QFileInfo exe(state_.bundle + QLatin1Char('/') + QLatin1String(InstalledTree::kExecutable));
    if (state_.kind != StateKind::downloaded || exe.isSymLink() || !exe.isFile() || !exe.isExecutable()) {
        trace({QStringLiteral("invalid downloaded bundle")});
        return fail(UpdateError(UpdateError::Kind::invalidDownloadedBundle));
    }
    const QString version = state_.release.versionText();
    // Filled in by install() and handed to restore() if the new version cannot be started.
    QString previous;
    if (std::optional<UpdateError> e = tree_->install(state_.bundle, version, &previous))
        return fail(*e);
    trace({QStringLiteral("bundle replaced")});
    QString why;
    // The new version has to be launched successfully before this one quits. If that fails, the
    // swap is undone and this version goes on running.
    if (!config_.relaunch(tree_->executableOf(version), &why)) {
        tree_->restore(previous, version, state_.bundle);
        return fail(UpdateError(UpdateError::Kind::launchFailed, QStringLiteral("(%1)").arg(why)));
    }
    trace({QStringLiteral("launched new app")});
    config_.quit();
    return std::nullopt;
}

int AppUpdater::progressPercent() const
{
    // Cuts off instead of rounding: 0.4567 becomes 4567, then 45. So 100 appears only at a
    // progress of 1.
    return int(qint64(state_.progress * 10000.0) / 100);
}

QUrl AppUpdater::releasePageUrl(const Release &release)
{
    const QUrl url(release.html_url, QUrl::StrictMode);
    // A malformed address or one that is not allowed gives an empty URL.
    return isAllowedUpdateURL(url) ? url : QUrl();
}

QUrl AppUpdater::moreInfoUrl() const
{
    return state_.kind == StateKind::none ? QUrl() : releasePageUrl(state_.release);
}

QList<Release> AppUpdater::listedReleases() const
{
    if (state_.kind == StateKind::none)
        return releases_;
    QList<Release> listed;
    // The release the state is about is left out.
    for (const Release &r : releases_)
        if (!(r == state_.release))
            listed << r;
    return listed;
}

void AppUpdater::setAllowPrereleases(bool on)
{
    if (on == allowPrereleases_)
        return;
    // Starts no check. onReleases() reads the flag when it chooses, so a change made during a
    // fetch already counts for that check.
    allowPrereleases_ = on;
    emit allowPrereleasesChanged();
}

void AppUpdater::setEnableDebugInfo(bool on)
{
    if (on == enableDebugInfo_)
        return;
    enableDebugInfo_ = on;
    emit enableDebugInfoChanged();
}

void AppUpdater::clearDebugInfo()
{
    if (debugInfo_.isEmpty())
        return;
    debugInfo_.clear();
    emit debugInfoChanged();
}

void AppUpdater::setPreferredChangelogLanguages(const QStringList &languages)
{
    // The order counts in this comparison: the same languages in another order are a change.
    if (languages == languages_)
        return;
    languages_ = languages;
    emit preferredChangelogLanguagesChanged();
}

void AppUpdater::localizedChangelog(const Release &release, std::function<void(QString)> done)
{
    // Refused and failed fetches both answer with nullopt, so the changelog code always gets a
    // reply to go on with. forThisCheck() is not used, since a changelog can be asked for outside
    // a check. The inner callback holds only got and does not touch the updater.
    Changelog::AssetFetcher fetch = [this, alive = weak()](const ReleaseAsset &asset, std::function<void(std::optional<QByteArray>)> got) {
        if (alive.expired() || !isAllowedUpdateURL(asset.browser_download_url, config_.testing.loopbackHttp)) {
            got(std::nullopt);
            return;
        }
        config_.provider->fetchAssetData(asset, config_.proxy.get(), [got](Result<QByteArray> r) {
            got(r.ok() ? std::optional<QByteArray>(r.value()) : std::nullopt);
        });
    };
    Changelog::localized(release, languages_, fetch, std::move(done));
}

} // namespace qv
