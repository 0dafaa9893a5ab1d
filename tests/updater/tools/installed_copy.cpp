// Plays an installed Quorvella of version QV_COPY_VERSION for the end-to-end update tests.
// Copied to <home>/.local/lib/quorvella/<version>/bin/quorvella, it reads the feed and the
// test key from <home>/copy.json, holds the data-folder lock the way the program does (a
// second copy on the same data says so and exits with 3), checks for updates once with the
// real updater, installs what it downloaded and quits; the installed version it starts
// does the same. Each step is appended to the record file, one line each.
#include "updater/AppUpdater.h"
#include "updater/GithubReleaseProvider.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

QString recordPath;

void record(const QString &line)
{
    QFile f(recordPath);
    if (f.open(QIODevice::Append | QIODevice::Text))
        f.write((line + QLatin1Char('\n')).toUtf8());
}

template <class E> QString name(E value)
{
    return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(int(value)));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString version = QStringLiteral(QV_COPY_VERSION);
    QFile configFile(QDir::homePath() + QStringLiteral("/copy.json"));
    if (!configFile.open(QIODevice::ReadOnly))
        return 4;
    const QJsonObject config = QJsonDocument::fromJson(configFile.readAll()).object();
    recordPath = config.value(QLatin1String("record")).toString();

    QDir().mkpath(QDir::homePath() + QStringLiteral("/data"));
    const int lock = ::open(QFile::encodeName(QDir::homePath() + QStringLiteral("/data/lock")).constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        record(QStringLiteral("locked %1").arg(version));
        return 3;
    }
    record(QStringLiteral("start %1").arg(version));

    qv::AppUpdater::Config c;
    c.owner = QStringLiteral("Quorvella");
    c.repo = QStringLiteral("QuorvellaApp");
    c.releasePrefix = QStringLiteral("Quorvella");
    c.runningVersion = qv::SemanticVersion::parseLenient(version);
    c.executablePath = QCoreApplication::applicationFilePath();
    c.provider = std::make_unique<qv::GithubReleaseProvider>(QUrl(config.value(QLatin1String("api")).toString()), true);
    c.proxy = std::make_unique<qv::GithubProxy>(QUrl(config.value(QLatin1String("proxy")).toString()));
    // Quitting takes a while, as the program's does (it saves its store): the new
    // version must not start while this one still holds the data lock.
    c.quit = [version] {
        record(QStringLiteral("quit %1").arg(version));
        QTimer::singleShot(700, [] { QCoreApplication::quit(); });
    };
    c.testing.loopbackHttp = true;
    c.testing.releaseKey = QByteArray::fromHex(config.value(QLatin1String("key")).toString().toLatin1());
    qv::AppUpdater updater(std::move(c));

    QObject::connect(&updater, &qv::AppUpdater::stateChanged, [&updater] {
        record(QStringLiteral("state %1 %2").arg(name(updater.stateKind())).arg(updater.progressPercent()));
    });
    QObject::connect(&updater, &qv::AppUpdater::checkFinished, [&updater](qv::AppUpdater::Outcome outcome) {
        const auto error = updater.lastError();
        record(QStringLiteral("outcome %1%2").arg(name(outcome),
                                                  outcome == qv::AppUpdater::Outcome::failed && error ? QLatin1Char(' ') + qv::UpdateError::kindName(error->kind()) : QString()));
        if (outcome != qv::AppUpdater::Outcome::downloaded) {
            QCoreApplication::exit(outcome == qv::AppUpdater::Outcome::failed ? 2 : 0);
            return;
        }
        if (const auto e = updater.installDownloaded()) {
            record(QStringLiteral("install-error %1").arg(qv::UpdateError::kindName(e->kind())));
            QCoreApplication::exit(1);
        }
    });
    updater.start();
    const int status = app.exec();
    // The program lets go of its data folder on its way out (its lock's destructor), not
    // when the kernel tears the process down: at the end of a process the files are
    // released in no set order, and the relauncher's pipe may go before the lock does.
    ::close(lock);
    record(QStringLiteral("exit %1").arg(version));
    return status;
}
