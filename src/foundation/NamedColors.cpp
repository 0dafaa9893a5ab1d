/*
 * Looks a colour up by name in a table that the first call parses from a JSON resource; the caller
 * chooses the light or dark half of the pair.
 */
#include "foundation/NamedColors.h"

#include "foundation/QV.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

namespace qv {

QColor NamedColors::color(const QString &name, bool dark)
{
    // Read once; read-only afterwards (thread-safe static initialisation).
    static const QHash<QString, std::pair<QColor, QColor>> table = [] {
        QHash<QString, std::pair<QColor, QColor>> t;
        QFile f(QStringLiteral(":/qv/colors.json"));
        // When the resource cannot be opened the empty table is kept, and each later lookup gives
        // an invalid QColor.
        if (!f.open(QIODevice::ReadOnly))
            return t;
        const QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
        for (auto it = root.begin(); it != root.end(); ++it) {
            const QJsonObject o = it.value().toObject();
            const QColor light = QV::colorFromHex(o.value(QStringLiteral("light")).toString()).value_or(QColor());
            // An entry without a readable dark value shows its light one in both modes.
            const QColor darkC = QV::colorFromHex(o.value(QStringLiteral("dark")).toString()).value_or(light);
            t.insert(it.key(), {light, darkC});
        }
        return t;
    }();
    const auto it = table.find(name);
    if (it == table.end())
        return {};
    return dark ? it->second : it->first;
}

} // namespace qv
