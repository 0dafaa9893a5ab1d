/*
 * Plays the source of releases from local files. The list is decoded from a feed file, archives
 * are packed with tar when first asked for, and signatures are computed over those same archives
 * with the given secret key. Results are posted to the scheduler instead of being given inside the
 * call, and a download moves on in delayed steps. While holding_ is set, feed answers queue up
 * until release() lets them go.
 */
#include "MockReleaseProvider.h"

#include "UpdaterTestSupport.h"
#include "updater/ProcessRunner.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

using namespace qv;

namespace MockAppArchive {

namespace {

struct Kind {
    const char *extension;
    const char *flags;
};
constexpr Kind kKinds[] = {{".tar.xz", "-cJf"}, {".tar.gz", "-czf"}, {".tar.bz2", "-cjf"}, {".tar", "-cf"}};

} // namespace

// "quorvella-2.0.0-linux-x86_64.tar.xz" becomes "quorvella-2.0.0", the name of the top folder in
// the archive. A name without a known ending keeps it.
QString treeName(const QString &fileName)
{
    QString name = QFileInfo(fileName).fileName();
    for (const Kind &k : kKinds)
        if (name.endsWith(QLatin1String(k.extension))) {
            name.chop(qsizetype(strlen(k.extension)));
            break;
        }
    for (const char *suffix : {"-linux-x86_64", "-linux-aarch64"})
        if (name.endsWith(QLatin1String(suffix)))
            name.chop(qsizetype(strlen(suffix)));
    return name;
}

// Returns nothing on success and otherwise the reason as text.
std::optional<QString> make(const QString &destination, const QString &fileName)
{
    const char *flags = nullptr;
    for (const Kind &k : kKinds)
        if (fileName.endsWith(QLatin1String(k.extension))) {
            flags = k.flags;
            break;
        }
    if (!flags)
        return QStringLiteral("only tar archives are made");
    // A random folder beside the destination, so that two archives made in the same place do not
    // mix.
    const QString staging = QFileInfo(destination).absolutePath() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString name = treeName(fileName);
    const QString bin = staging + QLatin1Char('/') + name + QStringLiteral("/bin");
    if (!QDir().mkpath(bin))
        return QStringLiteral("cannot make %1").arg(bin);
    const QString exe = bin + QStringLiteral("/quorvella");
    if (!updatertest::writeFile(exe, "#!/bin/sh\necho Mock app launched\nsleep 3\n")
        || !QFile::setPermissions(exe, QFile::Permissions(0x7755)))
        return QStringLiteral("cannot write %1").arg(exe);
    ProcessRunner::Error error;
    // Running in the staging folder makes the paths in the archive begin with the tree name. The
    // destination has to be absolute, because a relative one would be taken from that folder.
    if (!ProcessRunner(QStringLiteral("/usr/bin/tar"), {QLatin1String(flags), QFileInfo(destination).absoluteFilePath(), name}, staging)
             .runAndWait(&error))
        return error.description();
    QDir(staging).removeRecursively();
    return std::nullopt;
}

} // namespace MockAppArchive

MockReleaseProvider::MockReleaseProvider(QString feedFile, QByteArray secretKey, Scheduler &scheduler, int simulatedSteps,
                                         std::chrono::milliseconds simulatedDelay)
    : feedFile_(std::move(feedFile)), secretKey_(std::move(secretKey)), scheduler_(scheduler),
      steps_(std::max(1, simulatedSteps)), delay_(simulatedDelay)
{
}

void MockReleaseProvider::release()
{
    // Cleared before the queue is run, so a fetch made from one of the answers goes ahead at once.
    // The exchange empties held_ first, which keeps the list from changing while it is walked.
    holding_ = false;
    for (const auto &f : std::exchange(held_, {}))
        f();
}

void MockReleaseProvider::fetchReleases(const QString &, const QString &, const URLRequestProxy *,
                                        std::function<void(Result<QList<Release>>)> done)
{
    ++feedRequests;
    // The feed file is opened only when the posted task runs, so a test can still change it after
    // the call or while the answer is held.
    auto answer = [this, done] {
        scheduler_.post([this, done] {
            QFile f(feedFile_);
            if (!f.open(QIODevice::ReadOnly)) {
                done(UpdateError(UpdateError::Kind::badInput));
                return;
            }
            QString why;
            if (auto releases = decodeReleases(f.readAll(), &why))
                done(*releases);
            else
                done(UpdateError(UpdateError::Kind::decoding, why));
        });
    };
    if (holding_)
        held_ << answer;
    else
        answer();
}

std::optional<QString> MockReleaseProvider::archiveFor(const QString &name, QString *error)
{
    // Download and signature must refer to the same bytes. Packing again could give other bytes,
    // since tar stores file times, and the signature would no longer match.
    if (archives_.contains(name))
        return archives_.value(name);
    const QString path = cache_.filePath(name);
    if (auto e = MockAppArchive::make(path, name)) {
        *error = *e;
        return std::nullopt;
    }
    archives_.insert(name, path);
    return path;
}

void MockReleaseProvider::download(const ReleaseAsset &asset, const QString &destination, const URLRequestProxy *,
                                   DownloadHandlers handlers)
{
    ++downloads;
    QString error;
    const std::optional<QString> archive = archiveFor(asset.name, &error);
    if (!archive) {
        scheduler_.post([handlers, error] { handlers.finished(UpdateError(UpdateError::Kind::badInput, error)); });
        return;
    }
    scheduler_.post(delay_, [this, destination, path = *archive, handlers] { step(1, destination, path, handlers); });
}

void MockReleaseProvider::step(int n, QString destination, QString archive, DownloadHandlers handlers)
{
    // With 1000 bytes and 4 steps the progress is 250, 500, 750 and 1000. The constructor keeps
    // steps_ at 1 or more, so the division holds.
    const qint64 size = QFileInfo(archive).size();
    if (handlers.progress)
        handlers.progress(size * n / steps_, size);
    if (n < steps_) {
        scheduler_.post(delay_, [this, n, destination, archive, handlers] { step(n + 1, destination, archive, handlers); });
        return;
    }
    // The file appears in one go after the last step. QFile::copy does not overwrite, so an
    // existing destination ends in a fileSystem error.
    if (!QFile::copy(archive, destination)) {
        handlers.finished(UpdateError(UpdateError::Kind::fileSystem));
        return;
    }
    handlers.finished(std::nullopt);
}

void MockReleaseProvider::fetchAssetData(const ReleaseAsset &asset, const URLRequestProxy *,
                                         std::function<void(Result<QByteArray>)> done)
{
    if (asset.name.endsWith(QLatin1String(".sig"))) {
        QString error;
        // Dropping the four characters of ".sig" gives the archive's name. If that archive cannot
        // be made the signature stays empty, and the caller gets badInput with the reason.
        const std::optional<QString> archive = archiveFor(asset.name.chopped(4), &error);
        const QByteArray signature = archive ? updatertest::sign(updatertest::readFile(*archive), secretKey_) : QByteArray();
        scheduler_.post([done, signature, error] {
            if (signature.isEmpty())
                done(UpdateError(UpdateError::Kind::badInput, error));
            else
                done(signature);
        });
        return;
    }
    // Other assets are searched for by name at any depth below the feed file's folder, ignoring
    // case, and the first match is taken.
    QString found;
    QDirIterator it(QFileInfo(feedFile_).absolutePath(), QDir::Files, QDirIterator::Subdirectories);
    while (found.isEmpty() && it.hasNext())
        if (it.next(), it.fileName().compare(asset.name, Qt::CaseInsensitive) == 0)
            found = it.filePath();
    scheduler_.post([done, found] {
        if (found.isEmpty())
            done(UpdateError(UpdateError::Kind::badInput));
        else
            done(updatertest::readFile(found));
    });
}
