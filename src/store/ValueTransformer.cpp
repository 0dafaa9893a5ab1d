/*
 * Keeps named transformers and one start-up hook in a single registry behind one mutex. The hook
 * is stored first and run later, and can fill the table through registerOnce(); readers then look
 * transformers up by name.
 */
#include "store/ValueTransformer.h"

#include <QHash>
#include <QMutex>

#include <cstdio>

namespace qv {

namespace {
struct Registry {
    QMutex mutex;
    QHash<QString, std::shared_ptr<const ValueTransformer>> byName;
    std::function<void()> startup;
};
Registry &registry()
{
    // Built on first use, so it is ready even for calls made during static initialization.
    static Registry r;
    return r;
}
} // namespace

bool ValueTransformerRegistry::registerOnce(const QString &name, const std::function<std::unique_ptr<ValueTransformer>()> &make,
                                            const QString &firstTimeLine)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    if (r.byName.contains(name))
        return false;
    // make() runs under the lock, so it must not call the registry itself.
    r.byName.insert(name, std::shared_ptr<const ValueTransformer>(make()));
    if (!firstTimeLine.isEmpty()) {
        std::fprintf(stdout, "%s\n", firstTimeLine.toUtf8().constData());
        std::fflush(stdout);
    }
    return true;
}

std::shared_ptr<const ValueTransformer> ValueTransformerRegistry::transformer(const QString &name)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    // Null for an unknown name; a returned pointer stays valid after resetForTesting().
    return r.byName.value(name);
}

void ValueTransformerRegistry::resetForTesting()
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    r.byName.clear();
}

void ValueTransformerRegistry::setStartupRegistration(std::function<void()> fn)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    r.startup = std::move(fn);
}

void ValueTransformerRegistry::runStartupRegistration()
{
    std::function<void()> fn;
    {
        Registry &r = registry();
        QMutexLocker lock(&r.mutex);
        // Copied out so the hook runs unlocked; registerOnce() inside it takes the same mutex.
        fn = r.startup;
    }
    if (fn)
        fn();
}

} // namespace qv
