/*
 * Keeps one opener per identifier and sends direct requests and program URLs through the same open
 * call, which announces the window, runs its opener and then reports the outcome.
 */
#include "app/WindowManager.h"

#include "foundation/Trace.h"

#include <QSet>

namespace qv {

void WindowManager::registerWindow(const QString &identifier, Opener opener)
{
    // A second registration under the same identifier replaces the first.
    openers_.insert(identifier, std::move(opener));
}

bool WindowManager::open(const QString &identifier, const QString &route)
{
    const auto it = openers_.constFind(identifier);
    // An empty function counts as unregistered, since calling it would throw.
    const bool handled = it != openers_.constEnd() && *it;
    if (handled) {
        emit aboutToOpen(identifier);
        (*it)(route);
    } else if (!reportedMissing_.contains(identifier)) {
        reportedMissing_.insert(identifier);
        printTrace(QStringLiteral("[WindowManager] no window registered for ") + identifier);
    }
    emit openRequested(identifier, route, handled);
    return handled;
}

bool WindowManager::openURL(const QUrl &url, const QString &scheme)
{
    // An empty scheme is refused first, as it would equal that of a relative URL.
    if (scheme.isEmpty() || url.scheme() != scheme || url.host().isEmpty())
        return false;
    QString route = url.path();
    // "/general" becomes "general"; a query is not passed on.
    while (route.startsWith(QLatin1Char('/')))
        route.remove(0, 1);
    return open(url.host(), route);
}

QUrl WindowManager::url(const QString &scheme, const QString &identifier, const QString &route)
{
    QUrl u;
    u.setScheme(scheme);
    u.setHost(identifier);
    if (!route.isEmpty())
        u.setPath(QLatin1Char('/') + route);
    return u;
}

} // namespace qv
