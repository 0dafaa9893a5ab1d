#pragma once

#include <QHash>
#include <QSet>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

namespace qv {

// Opens the program's windows by identifier ("pinnedWindow", "quickMenu", "copyStack",
// "settings", "tutorial", "about") and by URL of the program's scheme whose host is the
// identifier (qv://settings/general opens the settings on the page "general").
//
// Each window family registers its opener when it is built; an identifier nobody has
// registered opens nothing and answers false (and says so once in the trace), so the
// menu and the hot keys can be wired before the windows exist.
class WindowManager : public QObject {
    Q_OBJECT
public:
    // route: the page or argument (the URL's path without the leading "/"), may be empty.
    using Opener = std::function<void(const QString &route)>;

    static constexpr const char kPinnedWindow[] = "pinnedWindow";
    static constexpr const char kQuickMenu[] = "quickMenu";
    static constexpr const char kCopyStack[] = "copyStack";
    static constexpr const char kSettings[] = "settings";
    static constexpr const char kTutorial[] = "tutorial";
    static constexpr const char kAbout[] = "about";

    using QObject::QObject;

    void registerWindow(const QString &identifier, Opener opener);
    bool hasWindow(const QString &identifier) const { return openers_.contains(identifier); }
    // Opens (or brings forward, or toggles: the opener decides) the window.
    bool open(const QString &identifier, const QString &route = {});
    // A URL whose scheme is `scheme` exactly; its host names the window.
    bool openURL(const QUrl &url, const QString &scheme);
    // The URL the program uses for one of its windows.
    static QUrl url(const QString &scheme, const QString &identifier, const QString &route = {});

signals:
    // Just before a registered window's opener runs.
    void aboutToOpen(const QString &identifier);
    // Every request, handled or not (for tests and the trace).
    void openRequested(const QString &identifier, const QString &route, bool handled);

private:
    QHash<QString, Opener> openers_;
    QSet<QString> reportedMissing_;
};

} // namespace qv
