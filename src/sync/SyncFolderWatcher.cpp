#include "sync/SyncFolderWatcher.h"

#include "sync/SyncFolder.h"
#include "sync/SyncSchema.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>

namespace qv {

SyncFolderWatcher::SyncFolderWatcher(QObject *parent) : QObject(parent)
{
    debounce_.setSingleShot(true);
    debounce_.setInterval(200);
    connect(&debounce_, &QTimer::timeout, this, [this] {
        QStringList folders = std::exchange(pending_, {});
        folders.removeDuplicates();
        folders.sort();
        addDeviceFolders();
        emit changed(folders);
    });
}

SyncFolderWatcher::~SyncFolderWatcher() = default;

bool SyncFolderWatcher::isWatching() const { return watcher_ != nullptr; }

void SyncFolderWatcher::stop()
{
    debounce_.stop();
    pending_.clear();
    delete watcher_;
    watcher_ = nullptr;
}

bool SyncFolderWatcher::watch(const QString &folder, const QString &ownDevice, QString *detail)
{
    stop();
    ownDevice_ = ownDevice;
    base_ = folder + QLatin1Char('/') + QLatin1String(SyncFolder::kBaseName) + QLatin1Char('/') + QLatin1String(SyncFolder::kVersionName);
    const QString devices = base_ + QStringLiteral("/devices");
    if (!QFileInfo(devices).isDir()) {
        if (detail)
            *detail = QStringLiteral("no devices folder in ") + folder;
        return false;
    }
    watcher_ = new QFileSystemWatcher(this);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this](const QString &path) { onDirectoryChanged(path); });
    if (!watcher_->addPath(devices)) {
        stop();
        if (detail)
            *detail = QStringLiteral("cannot watch ") + devices;
        return false;
    }
    addDeviceFolders();
    if (detail)
        *detail = devices;
    return true;
}

void SyncFolderWatcher::addDeviceFolders()
{
    if (!watcher_)
        return;
    const QStringList watched = watcher_->directories();
    const QDir devices(base_ + QStringLiteral("/devices"));
    QStringList add;
    for (const QString &name : devices.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        if (!SyncSchema::isUuid(name) || name.compare(ownDevice_, Qt::CaseInsensitive) == 0)
            continue;
        for (const QString &path : {devices.filePath(name), devices.filePath(name) + QStringLiteral("/changes")})
            if (!watched.contains(path) && QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
                add << path;
    }
    if (!add.isEmpty())
        watcher_->addPaths(add);
}

void SyncFolderWatcher::onDirectoryChanged(const QString &path)
{
    if (pending_.isEmpty())
        sinceFirst_.start();
    pending_ << QDir(base_).relativeFilePath(path);
    if (sinceFirst_.elapsed() < 1000 || !debounce_.isActive())
        debounce_.start();
}

} // namespace qv
