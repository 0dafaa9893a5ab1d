#pragma once

#include "settings/NavigationContext.h"
#include "settings/SettingsServices.h"
#include "settings/SettingsViewKeys.h"

#include <QHash>
#include <QObject>
#include <QWidget>

#include <functional>
#include <memory>

namespace qv {

// What a page is built with: the program's services, the window's page history (the
// lists page reads its parameters there) and the way to ask for another page.
struct SettingsPageHost {
    const SettingsServices &services;
    NavigationContext &navigation;
    NavigateAction navigate;
};

// The pages the settings window can show, by page key. The window lists a page in its
// sidebar only while a factory is registered for it; a window that is open follows
// registrations at once. The general, permissions, shortcuts, quick-menu, pinned-window,
// ignore, backup, OCR and about pages are registered from the start; the others are registered
// by the subsystems that own them:
//
//   SettingsPages::shared().registerPage(SettingsViewKeys::Page::backup,
//       [](const SettingsPageHost &host) { return std::make_unique<BackupSettings>(...); });
//
// A page is built each time the window shows it and destroyed when another page
// replaces it; building it must not write the store or the settings. A page that acts on
// a link's parameters (lists?action=add) listens to host.navigation's pushed(), which a
// link that arrives sends after the page for it is built, and back or forward never do.
// GUI thread.
class SettingsPages : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<std::unique_ptr<QWidget>(const SettingsPageHost &host)>;

    static SettingsPages &shared();
    // A registry holding the standard pages (tests make their own).
    SettingsPages();

    // Replaces an earlier factory of the page.
    void registerPage(SettingsViewKeys::Page page, Factory factory);
    void unregisterPage(SettingsViewKeys::Page page);
    bool contains(SettingsViewKeys::Page page) const { return factories_.contains(page); }
    // The page built for a host; null when none is registered.
    std::unique_ptr<QWidget> make(const SettingsViewKeys &page, const SettingsPageHost &host) const;

signals:
    void pagesChanged();

private:
    QHash<SettingsViewKeys::Page, Factory> factories_;
};

} // namespace qv
