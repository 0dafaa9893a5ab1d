/*
 * Maps page keys to factories and builds page widgets on demand. The constructor fills the map
 * with the standard pages, later registrations replace or remove entries, and pagesChanged tells
 * an open settings view to rebuild from the map.
 */
#include "settings/SettingsPages.h"

#include "settings/AboutSettings.h"
#include "settings/BackupSettings.h"
#include "settings/GeneralSettings.h"
#include "settings/IgnoreSettings.h"
#include "settings/MainWindowSettings.h"
#include "settings/OCRSettings.h"
#include "settings/PermissionsSettings.h"
#include "settings/QuickMenuSettings.h"
#include "settings/ShortcutsSettings.h"

namespace qv {

namespace {

// Page must be constructible from a SettingsPageHost and derive from QWidget.
template <class Page> SettingsPages::Factory factory()
{
    return [](const SettingsPageHost &host) { return std::make_unique<Page>(host); };
}

} // namespace

SettingsPages &SettingsPages::shared()
{
    static SettingsPages pages;
    return pages;
}

SettingsPages::SettingsPages()
{
    using P = SettingsViewKeys::Page;
    factories_.insert(P::general, factory<GeneralSettings>());
    factories_.insert(P::permissions, factory<PermissionsSettings>());
    factories_.insert(P::shortcuts, factory<ShortcutsSettings>());
    factories_.insert(P::quickMenu, factory<QuickMenuSettings>());
    factories_.insert(P::mainWindow, factory<MainWindowSettings>());
    factories_.insert(P::ignore, factory<IgnoreSettings>());
    factories_.insert(P::backup, factory<BackupSettings>());
    factories_.insert(P::ocr, factory<OCRSettings>());
    factories_.insert(P::about, factory<AboutSettings>());
}

// The signal goes out for a replacement too, since the page on screen may come from the old
// factory.
void SettingsPages::registerPage(SettingsViewKeys::Page page, Factory factory)
{
    factories_.insert(page, std::move(factory));
    emit pagesChanged();
}

void SettingsPages::unregisterPage(SettingsViewKeys::Page page)
{
    if (factories_.remove(page))
        emit pagesChanged();
}

// A page registered with an empty std::function also gives null here, although contains() answers
// true for it.
std::unique_ptr<QWidget> SettingsPages::make(const SettingsViewKeys &page, const SettingsPageHost &host) const
{
    const auto it = factories_.constFind(page.page());
    if (it == factories_.constEnd() || !*it)
        return nullptr;
    return (*it)(host);
}

} // namespace qv
