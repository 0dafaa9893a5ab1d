#pragma once

#include <QString>

namespace qv {

// What a copy of clips from Final Cut Pro is shown as: the readable name of the
// copied clips ("Interview (+2)") and the duration of the copied range
// ("01:23.12": minutes, seconds, frames), or empty. Kept by the store in an item's
// customData attribute through FCPCustomDataTransformer. Immutable once made.
class FCPCustomData {
public:
    // The class name written into every stored archive of this value.
    static constexpr const char *archivedClassName = "FCPCustomData";

    FCPCustomData(QString displayName, QString duration)
        : displayName_(std::move(displayName)), duration_(std::move(duration))
    {
    }

    const QString &displayName() const { return displayName_; }
    const QString &duration() const { return duration_; }

    QString description() const
    {
        return QStringLiteral("FCPCustomData(displayName: ") + displayName_ + QStringLiteral(", duration: ")
               + duration_ + QLatin1Char(')');
    }

    bool operator==(const FCPCustomData &) const = default;

private:
    QString displayName_;
    QString duration_;
};

} // namespace qv
