#include "app/SettingsWiring.h"

#include "lists/IgnoreListsView.h"
#include "lists/ListShortcutRecorders.h"
#include "lists/ListsSettings.h"
#include "quickmenu/OutputFormatPreference.h"
#include "settings/AppUpdateSettings.h"
#include "settings/NavigationContext.h"
#include "settings/SettingsForm.h"
#include "settings/SettingsPages.h"
#include "settings/SettingsServices.h"

#include <QMap>

namespace qv {

void registerWindowSettingsPages(SettingsPages &pages)
{
    using P = SettingsViewKeys::Page;
    // The update page belongs to the updater; without one there is nothing to show.
    pages.registerPage(P::appUpdates, AppUpdateSettings::factory());
    pages.registerPage(P::lists, [](const SettingsPageHost &host) {
        std::unique_ptr<QWidget> page = makeListsSettingsPage();
        QWidget *shown = page.get();
        // A link that arrives is pushed after its page is built: the page acts on it once,
        // and never again on back or forward.
        QObject::connect(&host.navigation, &NavigationContext::pushed, shown, [shown](const SettingsViewKeys &key) {
            if (key.page() != P::lists)
                return;
            QMap<QString, QString> params;
            for (const auto &[name, value] : key.parameters())
                params.insert(name, value); // a later piece replaces an earlier one
            openListsLink(shown, params);
        });
        return page;
    });
    // A form that holds the output-format options and nothing else.
    pages.registerPage(P::pasteFormat, [](const SettingsPageHost &) {
        auto page = std::make_unique<QWidget>();
        page->setObjectName(QStringLiteral("pasteFormatPage"));
        SettingsForm *form = addScrollingForm(page.get());
        form->addSection()->addRow(new OutputFormatPreference(true));
        form->addStretch();
        return page;
    });
}

void addWindowSettingsParts(SettingsServices &services)
{
    services.listShortcutRecorders = [](QWidget *parent) {
        QList<ListShortcutRecorderRow> rows;
        for (const ListShortcutRow &row : makeListShortcutRecorders(parent))
            rows << ListShortcutRecorderRow{row.title, row.quickMenu, row.pinnedWindow};
        return rows;
    };
    services.ignoreListsView = [] { return std::make_unique<IgnoreListsView>(); };
}

} // namespace qv
