// A list's hot key recorded in the list editor, end to end on the real X server: xdotool
// types the combination into the recorder, the app's hot-key registry grabs it at once,
// and pressing it again reaches the list's action with the list's identifier.
#include "X11Helpers.h"

#include "app/GlobalHotKey.h"
#include "foundation/HotKeyName.h"
#include "foundation/UserDefaults.h"
#include "history/Lists.h"
#include "history/ListsFixture.h"
#include "lists/EmojiPickerView.h"
#include "lists/GroupConfigSettingsView.h"
#include "lists/ListsEnvironment.h"
#include "platform/x11/X11HotKeyGrabber.h"
#include "viewkit/ShortcutRecorder.h"

#include <QDir>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace qv;

namespace {

using qvx::xdotool;

} // namespace

TEST(ListHotKeys, KeyRecordedInTheEditorIsGrabbedAtOnceAndOpensTheList)
{
    qvtest::ListsFixture f;
    UserDefaults &defaults = UserDefaults::standard();
    GroupItem *list = f.addList(QStringLiteral("Work"));
    f.save();
    const QString id = list->persistentId();
    const ObjectId listId = list->objectId();

    X11HotKeyGrabber grabber;
    QStringList quickMenu, pinned;
    GlobalHotKey::Actions actions;
    actions.showListInQuickMenu = [&](const QString &listId) { quickMenu << listId; };
    actions.showListInPinnedWindow = [&](const QString &listId) { pinned << listId; };
    actions.visibleListIds = [&] {
        QStringList ids;
        for (GroupItem *g : Lists(f.store()).fetchVisibleLists())
            ids << g->persistentId();
        return ids;
    };
    GlobalHotKey hotKeys(grabber, defaults, actions);
    hotKeys.registerAll();

    ListsEnvironment env;
    env.store = &f.store();
    env.registerHotKeys = [&] { hotKeys.registerAll(); };
    env.shortcutStatus = [&](const QString &n) { return grabber.status(n); };
    GroupConfigSettingsView editor(listId, env);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(editor.winId())}));

    // The user clicks the recorder and types the combination.
    ShortcutRecorder *recorder = editor.shortcutRecorder();
    QPushButton *button = recorder->findChild<QPushButton *>(QStringLiteral("recorderField"));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(recorder->isRecording());
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+F7")}));
    const QString name = QStringLiteral("shortcuts_list_") + id;
    ASSERT_TRUE(qvtest::waitUntil([&] { return HotKeyName(name).shortcut(defaults).has_value(); }));
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(grabber.status(name), HotKeyStatus::Active); // grabbed before Done
    EXPECT_EQ(recorder->status(), HotKeyStatus::Active);
    EXPECT_TRUE(recorder->note().isEmpty());
    EXPECT_TRUE(quickMenu.isEmpty());                       // typing it into the recorder did nothing else

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+F7")}));
    ASSERT_TRUE(qvtest::waitUntil([&] { return !quickMenu.isEmpty(); }));
    EXPECT_EQ(quickMenu, QStringList{id});
    EXPECT_TRUE(pinned.isEmpty());

    // The icon's picker opens beside the preview; the screen is left for people to look at.
    editor.openEmojiPicker();
    ASSERT_TRUE(editor.emojiPicker());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.emojiPicker()->window()));
    qvtest::waitUntil([] { return false; }, 300);
    const QString out = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output/lists");
    QDir().mkpath(out);
    QGuiApplication::primaryScreen()->grabWindow(0).save(out + QStringLiteral("/editor_with_picker_x11.png"));

    // Deleting the list lets go of its key.
    Lists::setShortcutDisabler([&](const QString &n) { grabber.setEnabled(n, false); });
    editor.pressDelete();
    Lists::setShortcutDisabler({});
    EXPECT_NE(grabber.status(name), HotKeyStatus::Active);
    quickMenu.clear();
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+F7")}));
    xdotool({QStringLiteral("sleep"), QStringLiteral("0.3")});
    QCoreApplication::processEvents();
    EXPECT_TRUE(quickMenu.isEmpty());
}
