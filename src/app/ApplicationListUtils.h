#pragma once

#include <QList>
#include <QStringList>
#include <QString>

#include <functional>
#include <optional>

namespace qv {

class HistoryItem;
class UserDefaults;

// One application a copy came from.
struct AppInfo {
    QString bundleId;
    QString appName; // "" when no desktop entry names it
    friend bool operator==(const AppInfo &, const AppInfo &) = default;
    bool operator<(const AppInfo &o) const { return appName < o.appName; }
};

// Every application that a copy in the history came from, in the order first seen;
// the identifiers persist in "allApplications", names are looked up again after each
// start. Pickers (application filter, smart-list rules) read apps(). GUI thread.
class ApplicationListUtils {
public:
    using NameLookup = std::function<std::optional<QString>(const QString &bundleId)>;

    // Names from the desktop entries (AppUtils).
    explicit ApplicationListUtils(UserDefaults &defaults, NameLookup lookup = {});

    // Rebuilt from "allApplications" while empty.
    const QList<AppInfo> &apps();
    void addApplications(const QList<HistoryItem *> &items);
    void addApplication(const HistoryItem &item);
    void addApplicationIds(const QStringList &bundleIds);

private:
    void rebuildIfEmpty();
    bool append(const QString &bundleId);
    void save();
    QString nameOf(const QString &bundleId) const;

    UserDefaults &defaults_;
    NameLookup lookup_;
    QList<AppInfo> apps_;
};

} // namespace qv
