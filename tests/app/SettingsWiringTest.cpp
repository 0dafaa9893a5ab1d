// The settings window of the running shell reaches the pages other window families own:
// a lists link opens the lists page and acts on its parameters, the shortcuts page
// carries every list's recorders, the ignore page the ignore lists.
#include "ShellFixture.h"

#include "capture/OutputFormatterUtils.h"
#include "foundation/HotKeyName.h"
#include "history/Lists.h"
#include "lists/GroupConfigSettingsView.h"
#include "lists/IgnoreListsView.h"
#include "lists/ListsSettings.h"
#include "quickmenu/OutputFormatPreference.h"
#include "settings/IgnoreSettings.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWindowPresenter.h"
#include "settings/ShortcutsSettings.h"
#include "store/GroupItem.h"
#include "viewkit/ShortcutRecorder.h"

#include <QAbstractButton>
#include <QTabWidget>
#include <QTest>

using namespace qv;

namespace {

template <class Page> Page *shownPage(SettingsWindowPresenter &settings, SettingsViewKeys::Page key)
{
    SettingsView *view = settings.window()->view();
    qvtest::waitUntil([&] { return view->shownPage() == key; });
    return qobject_cast<Page *>(view->currentPage());
}

} // namespace

TEST(SettingsWiring, ListsLinkShortcutRowsAndIgnoreListsReachTheirPages)
{
    ShellFixture f;
    f.launch();
    SettingsWindowPresenter *settings = f.delegate->settings();
    ASSERT_TRUE(settings);

    // A link from another program opens the lists page with the editor on a new list.
    f.delegate->handleOpenURLs({QStringLiteral("qv://settings/lists?action=add")});
    auto *lists = shownPage<ListsSettings>(*settings, SettingsViewKeys::Page::lists);
    ASSERT_TRUE(lists);
    ASSERT_TRUE(qvtest::waitUntil([&] { return lists->editor() != nullptr; }));
    lists->editor()->reject();

    // Two recorders per list, under the list's own hot-key names; one records and grabs.
    settings->show(SettingsViewKeys(SettingsViewKeys::Page::shortcuts));
    auto *shortcuts = shownPage<ShortcutsSettings>(*settings, SettingsViewKeys::Page::shortcuts);
    ASSERT_TRUE(shortcuts);
    const QList<GroupItem *> all = Lists(*f.store).presetAndUserLists();
    ASSERT_FALSE(all.isEmpty());
    ASSERT_EQ(shortcuts->listRecorders().size(), 2 * all.size());
    ShortcutRecorder *first = shortcuts->listRecorders().first();
    EXPECT_EQ(first->name().name(), Lists::shortcutName(*all.first()));
    first->startRecording();
    QTest::keyClick(first, Qt::Key_F6, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(f.hotKeys.status(first->name().name()), HotKeyStatus::Active);

    // The ignore page's third tab holds the ignore lists.
    settings->show(SettingsViewKeys(SettingsViewKeys::Page::ignore));
    auto *ignore = shownPage<IgnoreSettings>(*settings, SettingsViewKeys::Page::ignore);
    ASSERT_TRUE(ignore);
    ASSERT_EQ(ignore->tabs()->count(), 3);
    auto *ignoreLists = qobject_cast<IgnoreListsView *>(ignore->tabs()->widget(2));
    ASSERT_TRUE(ignoreLists);
    ignoreLists->addIgnoreList();
    EXPECT_EQ(Lists(*f.store).fetchIgnoreLists().size(), 1);
}

TEST(SettingsWiring, ThePasteFormatPageHoldsTheOutputFormatOptions)
{
    ShellFixture f;
    f.launch();
    SettingsWindowPresenter *settings = f.delegate->settings();
    ASSERT_TRUE(settings);
    f.delegate->handleOpenURLs({QStringLiteral("qv://settings/paste")});
    SettingsView *view = settings->window()->view();
    ASSERT_TRUE(qvtest::waitUntil([&] { return view->shownPage() == SettingsViewKeys::Page::pasteFormat; }));
    EXPECT_TRUE(view->sidebarPages().contains(SettingsViewKeys::Page::pasteFormat));
    auto *options = view->currentPage()->findChild<OutputFormatPreference *>();
    ASSERT_TRUE(options);
    EXPECT_TRUE(options->showsDescription());
    const bool before = OutputFormatterUtils::flag(QStringLiteral("plainMode"));
    options->control(QStringLiteral("plainMode"))->click();
    EXPECT_NE(OutputFormatterUtils::flag(QStringLiteral("plainMode")), before);
}
