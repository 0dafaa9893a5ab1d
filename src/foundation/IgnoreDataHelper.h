#pragma once

#include <QList>
#include <QLocale>
#include <QString>

#include <utility>

namespace qv {

// A row of the ignore settings' list of pasteboard types.
struct PasteType {
    QString id;   // the pasteboard type identifier
    QString name; // display name; empty for store rows until a preset names them
    qint64 count = 0;
    bool operator==(const PasteType &o) const { return id == o.id && name == o.name && count == o.count; }
};

// The types always offered for ignoring, with the localisation key of their names.
const QList<std::pair<QString, QString>> &presetPasteTypes();

class IgnoreDataHelper {
public:
    // Names the first row of type `type` with the localised text of `key`; when there
    // is none, puts (type, name, 0) at the front.
    static void setDisplayName(const QString &type, const QString &key, QList<PasteType> &rows,
                               const QLocale &locale = QLocale());
    // Applies every preset, in table order.
    static void applyPresets(QList<PasteType> &rows, const QLocale &locale = QLocale());
};

} // namespace qv
