#include "foundation/UserDefaults.h"

#include "platform/AppIdentity.h"
#include "platform/RegularFile.h"
#include "foundation/WorkerShutdown.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <algorithm>
#include <vector>

namespace qv {

namespace {
QMutex gStandardMutex;
UserDefaults *gStandard = nullptr;
// Stores replaced by useFile stay alive: services made earlier keep a reference to the
// store they were given and may still be writing to it from a worker.
std::vector<std::unique_ptr<UserDefaults>> gRetired;
QStringList gLaunchArguments;
QMutex gArgsMutex;

// One thread: the writes of setSoon and removeSoon reach the file in the order asked.
QThreadPool &writerPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool; // lives as long as the process, as WorkerShutdown needs
        p->setMaxThreadCount(1);
        p->setObjectName(QStringLiteral("defaults-writer"));
        WorkerShutdown::add(*p, WorkerShutdown::Jobs::writes);
        return p;
    }();
    return *pool;
}
} // namespace

QString UserDefaults::defaultFilePath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return base + QLatin1Char('/') + QString::fromLatin1(kBundleIdentifier) +
           QStringLiteral("/settings.ini");
}

QString UserDefaults::fileProblem(const QString &path)
{
    // QSettings takes "<file>.lock" around every read and write and reads it when it is there.
    for (const QString &file : {path, path + QStringLiteral(".lock")})
        if (const std::optional<QString> kind = RegularFile::irregularKind(file))
            return QStringLiteral("the settings file %1 is %2, not a regular file").arg(file, *kind);
    return {};
}

UserDefaults &UserDefaults::standard()
{
    QMutexLocker lock(&gStandardMutex);
    if (!gStandard)
        gStandard = new UserDefaults(defaultFilePath());
    return *gStandard;
}

void UserDefaults::useFile(const QString &path)
{
    QMutexLocker lock(&gStandardMutex);
    UserDefaults *old = gStandard;
    if (old) {
        // The new store reads the file as the old one left it, with every write it was asked.
        old->waitForWrites();
        gRetired.emplace_back(old);
    }
    gStandard = new UserDefaults(path);
    lock.unlock();
    if (old)
        emit old->retired();
}

QStringList UserDefaults::launchArguments()
{
    QMutexLocker lock(&gArgsMutex);
    return gLaunchArguments;
}

void UserDefaults::setLaunchArguments(const QStringList &args)
{
    QMutexLocker lock(&gArgsMutex);
    gLaunchArguments = args;
}

UserDefaults::UserDefaults(const QString &path, QObject *parent) : QObject(parent)
{
    static std::atomic<quint64> counter{0};
    serial_ = ++counter;
    const QFileInfo info(path);
    QDir().mkpath(info.absolutePath());
    QFile::setPermissions(info.absolutePath(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    settings_ = std::make_unique<QSettings>(path, QSettings::IniFormat);
    settings_->installEventFilter(this);
    stored_ = readStored();
}

bool UserDefaults::eventFilter(QObject *watched, QEvent *event)
{
    // Every write is synced at once, on the writer's thread. The settings object would
    // also sync again later on its own thread (the GUI thread), taking the file lock and
    // flushing it to disk there: a stall of the windows for every write from anywhere.
    if (watched == settings_.get() && event->type() == QEvent::UpdateRequest)
        return true;
    return QObject::eventFilter(watched, event);
}

UserDefaults::~UserDefaults()
{
    waitForWrites();
    QMutexLocker lock(&fileMutex_);
    settings_->sync();
}

QString UserDefaults::filePath() const
{
    QMutexLocker lock(&fileMutex_);
    return settings_->fileName();
}

QString UserDefaults::normalizedName(const QString &name)
{
    // The settings file's own spelling of a name: '/' separates groups, and empty
    // groups do not count.
    if (!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')))
        return name;
    QString n = name;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return n.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

QVariantHash UserDefaults::readStored() const
{
    QVariantHash values;
    const QStringList names = settings_->allKeys();
    values.reserve(names.size());
    for (const QString &name : names)
        values.insert(name, settings_->value(name));
    return values;
}

void UserDefaults::store(const QString &name, const std::optional<QVariant> &value)
{
    // Writers take turns on the file; readers only ever look at the values in memory, so
    // that a write flushing the file to disk on a worker never holds up a read on the GUI
    // thread. The values are in memory before the flush and, once the file is synced, are
    // read again from it: a value another process wrote shows then, as it would have.
    QMutexLocker file(&fileMutex_);
    {
        QMutexLocker lock(&mutex_);
        if (value)
            stored_.insert(normalizedName(name), *value);
        else
            stored_.remove(normalizedName(name));
    }
    if (value)
        settings_->setValue(name, *value);
    else
        settings_->remove(name);
    settings_->sync();
    QVariantHash synced = readStored();
    QMutexLocker lock(&mutex_);
    pending_.remove(normalizedName(name)); // this write wins over one still waiting
    overlayPending(synced);
    stored_.swap(synced);
}

void UserDefaults::storeSoon(const QString &name, const std::optional<QVariant> &value)
{
    const QString key = normalizedName(name);
    {
        QMutexLocker lock(&mutex_);
        if (value)
            stored_.insert(key, *value);
        else
            removeWithGroup(stored_, key);
        pending_.insert(key, Pending{value, ++pendingNumber_});
        ++writesQueued_;
    }
    writerPool().start([this] {
        // Every write still waiting goes into the file with one sync, in the order asked:
        // a first start asks for a dozen, and each sync flushes twice, which on a busy disk
        // would keep a write asked after them (a clear's record) waiting for seconds.
        QMutexLocker file(&fileMutex_);
        std::vector<std::pair<QString, Pending>> batch;
        {
            QMutexLocker lock(&mutex_);
            batch.reserve(pending_.size());
            for (auto it = pending_.cbegin(); it != pending_.cend(); ++it)
                batch.emplace_back(it.key(), it.value());
        }
        QVariantHash synced;
        if (!batch.empty()) {
            std::sort(batch.begin(), batch.end(), [](const auto &a, const auto &b) { return a.second.number < b.second.number; });
            for (const auto &[key, write] : batch) {
                if (write.value)
                    settings_->setValue(key, *write.value);
                else
                    settings_->remove(key);
            }
            settings_->sync();
            synced = readStored();
        }
        QMutexLocker lock(&mutex_);
        if (!batch.empty()) {
            for (const auto &[key, write] : batch)
                if (const auto it = pending_.constFind(key); it != pending_.cend() && it->number == write.number)
                    pending_.erase(it);
            overlayPending(synced);
            stored_.swap(synced);
        }
        if (--writesQueued_ == 0)
            writesDone_.wakeAll();
    });
}

void UserDefaults::overlayPending(QVariantHash &values) const
{
    for (auto it = pending_.cbegin(); it != pending_.cend(); ++it) {
        if (it->value)
            values.insert(it.key(), *it->value);
        else
            removeWithGroup(values, it.key());
    }
}

void UserDefaults::removeWithGroup(QVariantHash &values, const QString &name)
{
    // As the settings file removes a name: with every name in its group.
    values.remove(name);
    const QString group = name + QLatin1Char('/');
    values.removeIf([&](const QVariantHash::iterator &it) { return it.key().startsWith(group); });
}

void UserDefaults::waitForWrites()
{
    QMutexLocker lock(&mutex_);
    while (writesQueued_ > 0)
        writesDone_.wait(&mutex_);
}

QVariant UserDefaults::storedForm(const QVariant &value)
{
    // The settings file writes an empty list as "@Invalid()", which reads back as no
    // value at all (and so as the default). An empty text is what it writes for a list
    // of one empty text, which no list of ours holds: it stands for the empty list.
    const bool emptyList = value.typeId() == QMetaType::QStringList && value.toStringList().isEmpty();
    return emptyList ? QVariant(QString()) : value;
}

QVariant UserDefaults::object(const QString &name) const
{
    QMutexLocker lock(&mutex_);
    const auto it = stored_.constFind(normalizedName(name));
    if (it != stored_.cend())
        return *it;
    return registered_.value(name);
}

QVariant UserDefaults::storedObject(const QString &name) const
{
    QMutexLocker lock(&mutex_);
    return stored_.value(normalizedName(name));
}

bool UserDefaults::hasStoredValue(const QString &name) const
{
    QMutexLocker lock(&mutex_);
    return stored_.contains(normalizedName(name));
}

QVariant UserDefaults::registeredDefault(const QString &name) const
{
    QMutexLocker lock(&mutex_);
    return registered_.value(name);
}

void UserDefaults::write(const QString &name, const std::optional<QVariant> &value)
{
    // The GUI thread never waits for the disk: a sync of the file takes Qt's lock file and
    // saves through a temporary file, each flushed to disk, which takes up to a second
    // while another program fills the disk; at a first start that is a dozen writes.
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        storeSoon(name, value);
    else
        store(name, value);
}

void UserDefaults::set(const QString &name, const QVariant &value)
{
    write(name, storedForm(value));
    emit changed(name);
}

void UserDefaults::remove(const QString &name)
{
    write(name, std::nullopt);
    emit changed(name);
}

void UserDefaults::setDurably(const QString &name, const QVariant &value)
{
    store(name, storedForm(value));
    emit changed(name);
}

void UserDefaults::setSoon(const QString &name, const QVariant &value)
{
    storeSoon(name, storedForm(value));
    emit changed(name);
}

void UserDefaults::removeSoon(const QString &name)
{
    storeSoon(name, std::nullopt);
    emit changed(name);
}

void UserDefaults::registerDefaults(const QVariantMap &defaults)
{
    for (const QString &name : registerDefaultsQuietly(defaults))
        emit changed(name);
}

QStringList UserDefaults::registerDefaultsQuietly(const QVariantMap &defaults)
{
    QStringList newlyVisible;
    QMutexLocker lock(&mutex_);
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        const bool visibleChange = !stored_.contains(normalizedName(it.key())) && registered_.value(it.key()) != it.value();
        registered_.insert(it.key(), it.value());
        if (visibleChange)
            newlyVisible << it.key();
    }
    return newlyVisible;
}

bool UserDefaults::boolValue(const QString &name) const
{
    bool ok = false;
    const bool v = variantToBool(object(name), &ok);
    return ok && v;
}

qint64 UserDefaults::integerValue(const QString &name) const
{
    bool ok = false;
    const qint64 v = variantToInteger(object(name), &ok);
    return ok ? v : 0;
}

double UserDefaults::doubleValue(const QString &name) const
{
    bool ok = false;
    const double v = variantToDouble(object(name), &ok);
    return ok ? v : 0.0;
}

QString UserDefaults::stringValue(const QString &name) const
{
    const QVariant v = object(name);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    return {};
}

void UserDefaults::sync()
{
    QMutexLocker file(&fileMutex_);
    settings_->sync();
    QVariantHash synced = readStored();
    QMutexLocker lock(&mutex_);
    overlayPending(synced);
    stored_.swap(synced);
}

bool variantToBool(const QVariant &v, bool *ok)
{
    *ok = true;
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return v.toDouble() != 0.0;
    case QMetaType::QString: {
        const QString s = v.toString().trimmed().toLower();
        if (s == QLatin1String("true") || s == QLatin1String("yes") || s == QLatin1String("1"))
            return true;
        if (s == QLatin1String("false") || s == QLatin1String("no") || s == QLatin1String("0"))
            return false;
        break;
    }
    default:
        break;
    }
    *ok = false;
    return false;
}

qint64 variantToInteger(const QVariant &v, bool *ok)
{
    *ok = true;
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return v.toLongLong();
    case QMetaType::Double:
        return static_cast<qint64>(v.toDouble());
    case QMetaType::QString: {
        bool good = false;
        const QString s = v.toString().trimmed();
        qint64 n = s.toLongLong(&good);
        if (good)
            return n;
        const double d = s.toDouble(&good);
        if (good)
            return static_cast<qint64>(d);
        break;
    }
    default:
        break;
    }
    *ok = false;
    return 0;
}

double variantToDouble(const QVariant &v, bool *ok)
{
    *ok = true;
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? 1.0 : 0.0;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return v.toDouble();
    case QMetaType::QString: {
        bool good = false;
        const double d = v.toString().trimmed().toDouble(&good);
        if (good)
            return d;
        break;
    }
    default:
        break;
    }
    *ok = false;
    return 0.0;
}

} // namespace qv
