#include "foundation/Defaults.h"
#include "foundation/SettingsKey.h"
#include "testmain/TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace qv;

TEST(SettingsKey, FreshProfileReadsDefaults)
{
    qvtest::TempProfile profile;
    EXPECT_EQ(Defaults::historySize.value(), -1);
    EXPECT_EQ(Defaults::clipboardSeparator.value(), QStringLiteral("\n"));
    EXPECT_EQ(Defaults::postAction.value(), PostActionType::none);
    EXPECT_EQ(Defaults::appearance.value(), Appearance::automatic);
    EXPECT_EQ(Defaults::postActionText.value(), QString());
    EXPECT_TRUE(Defaults::ignoredApps.value().isEmpty());
}

TEST(SettingsKey, DefaultIsRegisteredOnFirstTouchOnly)
{
    qvtest::TempProfile profile;
    UserDefaults &d = UserDefaults::standard();
    EXPECT_FALSE(d.boolValue(QStringLiteral("quickMenuAlwaysExpand")));
    Defaults::quickMenuAlwaysExpand.touch();
    EXPECT_TRUE(d.boolValue(QStringLiteral("quickMenuAlwaysExpand")));
    EXPECT_FALSE(d.hasStoredValue(QStringLiteral("quickMenuAlwaysExpand")));
}

TEST(SettingsKey, EnumReadsExactRawValuesOnly)
{
    qvtest::TempProfile profile;
    UserDefaults &d = UserDefaults::standard();
    const std::pair<const char *, PasteStackOrder> cases[] = {
        {"queue", PasteStackOrder::queue}, {"Stack", PasteStackOrder::queue}, {"stack", PasteStackOrder::stack},
        {"shuffle", PasteStackOrder::shuffle}, {"", PasteStackOrder::queue}};
    for (const auto &[stored, expected] : cases) {
        d.set(QStringLiteral("pasteStackOrder"), QString::fromLatin1(stored));
        EXPECT_EQ(Defaults::pasteStackOrder.value(), expected) << stored;
    }
}

TEST(SettingsKey, WrittenValuesSurviveARestartAndAreSignalled)
{
    qvtest::TempProfile profile;
    QSignalSpy spy(&UserDefaults::standard(), &UserDefaults::changed);
    Defaults::playSounds.set(false);
    Defaults::ignoredApps.set({QStringLiteral("org.keepassxc.KeePassXC")});
    Defaults::historySize.set(250);
    EXPECT_GE(spy.count(), 3);

    UserDefaults::useFile(profile.settingsFile()); // a new process reads the same file
    EXPECT_FALSE(Defaults::playSounds.value());
    EXPECT_EQ(Defaults::ignoredApps.value(), QStringList{QStringLiteral("org.keepassxc.KeePassXC")});
    EXPECT_EQ(Defaults::historySize.value(), 250);
}

TEST(SettingsKey, ListDropsOnlyMalformedElements)
{
    qvtest::TempProfile profile;
    UserDefaults::standard().set(QStringLiteral("ignoredApps"),
                                 QVariantList{QStringLiteral("a.b"), 42, QStringLiteral("c.d")});
    EXPECT_EQ(Defaults::ignoredApps.value(), (QStringList{QStringLiteral("a.b"), QStringLiteral("c.d")}));
}
