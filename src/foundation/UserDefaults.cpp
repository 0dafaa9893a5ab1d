#include "foundation/UserDefaults.h"

#include "platform/AppIdentity.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>

#include <atomic>
#include <memory>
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
} // namespace

QString UserDefaults::defaultFilePath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return base + QLatin1Char('/') + QString::fromLatin1(kBundleIdentifier) +
           QStringLiteral("/settings.ini");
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
    if (old)
        gRetired.emplace_back(old);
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
    settings_->sync();
}

QString UserDefaults::filePath() const
{
    return settings_->fileName();
}

QVariant UserDefaults::object(const QString &name) const
{
    QMutexLocker lock(&mutex_);
    if (settings_->contains(name))
        return settings_->value(name);
    return registered_.value(name);
}

QVariant UserDefaults::storedObject(const QString &name) const
{
    QMutexLocker lock(&mutex_);
    return settings_->value(name);
}

bool UserDefaults::hasStoredValue(const QString &name) const
{
    QMutexLocker lock(&mutex_);
    return settings_->contains(name);
}

QVariant UserDefaults::registeredDefault(const QString &name) const
{
    QMutexLocker lock(&mutex_);
    return registered_.value(name);
}

void UserDefaults::set(const QString &name, const QVariant &value)
{
    {
        QMutexLocker lock(&mutex_);
        // The settings file writes an empty list as "@Invalid()", which reads back as no
        // value at all (and so as the default). An empty text is what it writes for a
        // list of one empty text, which no list of ours holds: it stands for the empty list.
        const bool emptyList = value.typeId() == QMetaType::QStringList && value.toStringList().isEmpty();
        settings_->setValue(name, emptyList ? QVariant(QString()) : value);
        settings_->sync();
    }
    emit changed(name);
}

void UserDefaults::remove(const QString &name)
{
    {
        QMutexLocker lock(&mutex_);
        settings_->remove(name);
        settings_->sync();
    }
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
        const bool visibleChange = !settings_->contains(it.key()) && registered_.value(it.key()) != it.value();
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
    QMutexLocker lock(&mutex_);
    settings_->sync();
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
