#pragma once

#include <QHash>
#include <QIcon>
#include <QString>

#include <optional>

namespace qv {

// The display names and icons of the applications rows and headers name, looked up once
// per bundle identifier (a miss too) while the window is shown: rows are drawn many
// times a second and a lookup reads desktop files. forget() starts afresh (each time
// the window opens), so an application installed meanwhile is found. GUI thread.
class ApplicationInfoCache {
public:
    static ApplicationInfoCache &shared();

    std::optional<QString> name(const QString &bundleId);
    // The name, or the bundle identifier itself when no application has it.
    QString nameOrId(const QString &bundleId) { return name(bundleId).value_or(bundleId); }
    std::optional<QIcon> icon(const QString &bundleId);
    void forget();

private:
    QHash<QString, std::optional<QString>> names_;
    QHash<QString, std::optional<QIcon>> icons_;
};

} // namespace qv
