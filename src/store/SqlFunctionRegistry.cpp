/*
 * Keeps a process-wide list of installer functions and runs them, in the order they were added, on
 * a connection's handle. Readers share the lock, so several connections can be set up at once.
 */
#include "store/SqlFunctionRegistry.h"

#include <QReadWriteLock>

#include <algorithm>
#include <vector>

namespace qv {

namespace {

QReadWriteLock &registryLock()
{
    static QReadWriteLock lock;
    return lock;
}

std::vector<SqlFunctionRegistry::Installer> &installers()
{
    static std::vector<SqlFunctionRegistry::Installer> list;
    return list;
}

} // namespace

void SqlFunctionRegistry::add(Installer installer)
{
    if (!installer)
        return;
    QWriteLocker lock(&registryLock());
    auto &list = installers();
    if (std::find(list.begin(), list.end(), installer) == list.end())
        list.push_back(installer);
}

void SqlFunctionRegistry::applyTo(sqlite3 *db)
{
    // An installer must not call add(), which would wait for this read lock to go.
    QReadLocker lock(&registryLock());
    for (Installer installer : installers())
        installer(db);
}

} // namespace qv
