#include "capture/CSoundManager.h"

#include <QCoreApplication>
#include <QPointer>

#include "foundation/Defaults.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QSoundEffect>
#include <QStandardPaths>
#include <QUrl>

namespace qv {

CSoundManager &CSoundManager::shared()
{
    // Owned by the application object, so its sound effect goes before the
    // application's audio does; a static would be destroyed after it.
    static QPointer<CSoundManager> instance;
    if (!instance)
        instance = new CSoundManager(QCoreApplication::instance());
    return *instance;
}

CSoundManager::CSoundManager(QObject *parent) : QObject(parent) {}

CSoundManager::~CSoundManager() = default;

void CSoundManager::play()
{
    play(Defaults::soundsSelection.value());
}

void CSoundManager::play(const QString &name)
{
    if (lastSound_)
        lastSound_->stop();
    lastSound_.reset();
    const QString path = soundPath(name);
    if (path.isEmpty())
        return;
    lastSound_ = std::make_unique<QSoundEffect>();
    lastSound_->setSource(path.startsWith(QLatin1Char(':')) ? QUrl(QStringLiteral("qrc") + path) : QUrl::fromLocalFile(path));
    lastSound_->play();
}

QStringList CSoundManager::defaultSystemDirs()
{
    QStringList dirs;
    for (const QString &d : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        dirs.append(d + QStringLiteral("/sounds"));
    return dirs;
}

QString CSoundManager::soundPath(const QString &name, const QStringList &systemDirs)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.startsWith(QLatin1Char('.')))
        return QString();
    const QString file = name + QStringLiteral(".wav");
    const QString own = QStringLiteral(":/qv/sounds/") + file;
    if (QFileInfo::exists(own))
        return own;
    for (const QString &dir : systemDirs) {
        QDirIterator it(dir, {file}, QDir::Files, QDirIterator::Subdirectories);
        if (it.hasNext())
            return it.next();
    }
    return QString();
}

} // namespace qv
