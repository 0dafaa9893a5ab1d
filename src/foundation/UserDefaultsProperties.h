#pragma once

#include "foundation/PinnedFilter.h"
#include "foundation/SettingsEnums.h"
#include "foundation/UserDefaults.h"

#include <QMap>
#include <QSet>
#include <QStringList>

#include <functional>

namespace qv {

// Named settings reached by their stored name rather than through a typed key.
// Each getter reads the name from the user defaults it was made on (a stored value,
// else a registered default) and gives a fixed value when neither exists; each setter
// writes the name. Some names are shared with typed keys: those register their
// defaults only when first touched, so a plain read here can differ before that.
class UserDefaultsProperties {
public:
    explicit UserDefaultsProperties(UserDefaults &defaults = UserDefaults::standard()) : d_(defaults) {}

    // The names whose changes can be observed by name.
    static const QStringList &observableNames();
    // Calls f on every change of an observable name, whichever layer wrote it. Gives
    // an invalid connection for a name outside the observable set.
    QMetaObject::Connection observe(const QString &name, QObject *context, std::function<void()> f) const;

    // Observable
    QSet<QString> enabledPasteboardTypes() const;
    void setEnabledPasteboardTypes(const QSet<QString> &v);
    bool hideFooter() const;
    void setHideFooter(bool v);
    bool hideSearch() const;
    void setHideSearch(bool v);
    bool hideTitle() const;
    void setHideTitle(bool v);
    bool ignoreEvents() const;
    void setIgnoreEvents(bool v);
    qint64 imageMaxHeight() const;
    void setImageMaxHeight(qint64 v);
    qint64 maxMenuItemLength() const;
    void setMaxMenuItemLength(qint64 v);
    QString menuIcon() const;
    void setMenuIcon(const QString &v);
    bool pasteByDefault() const;
    void setPasteByDefault(bool v);
    QString pinTo() const;
    void setPinTo(const QString &v);
    bool removeFormattingByDefault() const;
    void setRemoveFormattingByDefault(bool v);
    // Under the launch argument "ui-testing" reads true and writes "showInStatusBarUITests".
    bool showInStatusBar() const;
    void setShowInStatusBar(bool v);
    bool showRecentCopyInMenuBar() const;
    void setShowRecentCopyInMenuBar(bool v);
    QString sortBy() const;
    void setSortBy(const QString &v);
    bool showOnlyCurrentApp() const;
    void setShowOnlyCurrentApp(bool v);
    bool showSearch() const;
    void setShowSearch(bool v);
    bool previewWhenHover() const;
    void setPreviewWhenHover(bool v);
    bool useSystemAccentColor() const;
    void setUseSystemAccentColor(bool v);
    QStringList allApplications() const;
    void setAllApplications(const QStringList &v);
    bool quickMenuAlwaysExpand() const;
    void setQuickMenuAlwaysExpand(bool v);
    bool quickMenuAutoPaste() const;
    void setQuickMenuAutoPaste(bool v);
    bool quickMenuOptionShowShortcut() const;
    void setQuickMenuOptionShowShortcut(bool v);
    bool quickMenuOptionShowWhenHovered() const;
    void setQuickMenuOptionShowWhenHovered(bool v);
    bool quickMenuPreviewOnHover() const;
    void setQuickMenuPreviewOnHover(bool v);

    // Plain
    QStringList ignoredApps() const;
    void setIgnoredApps(const QStringList &v);
    bool ignoreAllAppsExceptListed() const;
    void setIgnoreAllAppsExceptListed(bool v);
    QSet<QString> ignoredPasteboardTypes() const;
    void setIgnoredPasteboardTypes(const QSet<QString> &v);
    bool avoidTakingFocus() const;
    void setAvoidTakingFocus(bool v);
    bool clearOnQuit() const;
    void setClearOnQuit(bool v);
    bool clearSystemClipboard() const;
    void setClearSystemClipboard(bool v);
    bool suppressClearAlert() const;
    void setSuppressClearAlert(bool v);
    qint64 maxMenuItems() const;
    void setMaxMenuItems(qint64 v);
    qint64 previewDelay() const;
    void setPreviewDelay(qint64 v);
    // Seconds since 2001-01-01 00:00:00 UTC.
    double splitNextEvent() const;
    void setSplitNextEvent(double v);
    QString popupPosition() const;
    void setPopupPosition(const QString &v);
    qint64 popupScreen() const;
    void setPopupScreen(qint64 v);
    QString searchMode() const;
    void setSearchMode(const QString &v);
    QMap<QString, bool> migrations() const;
    void setMigrations(const QMap<QString, bool> &v);
    PinnedItemFilter pinnedFilter() const;
    void setPinnedFilter(const PinnedItemFilter &v);
    PinnedScope pinnedScope() const;
    void setPinnedScope(const PinnedScope &v);
    PostActionType postAction() const;
    void setPostAction(PostActionType v);
    ListsColors customAccentColor() const;
    void setCustomAccentColor(ListsColors v);

private:
    bool boolOr(const QString &name, bool fallback) const;
    QString textOr(const QString &name, const QString &fallback) const;
    QStringList stringList(const QString &name) const;

    UserDefaults &d_;
};

// The defaults the status-bar controller registers, in one call, when it starts.
void registerStatusBarDefaults(UserDefaults &defaults = UserDefaults::standard());

} // namespace qv
