#include "platform/LoadableModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>

#include <mutex>

#include <dlfcn.h>

namespace qv {

namespace {

std::mutex &modulesMutex()
{
    static std::mutex m;
    return m;
}

// Loaded modules by name; never unloaded.
QHash<QString, void *> &loaded()
{
    static QHash<QString, void *> modules;
    return modules;
}

} // namespace

QString LoadableModule::path(const QString &name)
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/quorvella/") + name + QStringLiteral(".so"));
}

bool LoadableModule::isLoaded(const QString &name)
{
    std::lock_guard lock(modulesMutex());
    return loaded().contains(name);
}

void *LoadableModule::entry(const QString &name, const char *symbol, QString *error)
{
    std::lock_guard lock(modulesMutex());
    void *handle = loaded().value(name);
    if (!handle) {
        const QString file = path(name);
        // Its own names stay its own (RTLD_LOCAL); every library it needs is bound now, so
        // that a missing one is told here rather than at a later call.
        handle = ::dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            if (error)
                *error = QString::fromLocal8Bit(::dlerror());
            return nullptr;
        }
        loaded().insert(name, handle);
    }
    ::dlerror();
    void *f = ::dlsym(handle, symbol);
    if (!f && error)
        *error = QStringLiteral("%1 has no entry %2").arg(path(name), QLatin1String(symbol));
    return f;
}

} // namespace qv
