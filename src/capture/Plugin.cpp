/*
 * Supplies the neutral answers a plug-in gives for calls it does not override.
 */
#include "capture/Plugin.h"

#include "store/HistoryItem.h"

#include <QHash>

namespace qv {

Plugin::~Plugin() = default;

bool Plugin::canProcess(HistoryItem &)
{
    return false;
}

void Plugin::preProcess(HistoryItem &, Completion done)
{
    done(nullptr);
}

bool Plugin::hasDisplayData(HistoryItem &)
{
    return false;
}

QString Plugin::displayTitle(HistoryItem &item)
{
    // A null title becomes an empty, non-null string.
    const QString title = item.title();
    return title.isNull() ? QStringLiteral("") : title;
}

QString Plugin::displayDetail(HistoryItem &)
{
    return QStringLiteral("");
}

// Hashes the id alone, so plug-ins that compare equal hash alike.
size_t qHash(const Plugin &plugin, size_t seed)
{
    return ::qHash(plugin.id(), seed);
}

} // namespace qv
