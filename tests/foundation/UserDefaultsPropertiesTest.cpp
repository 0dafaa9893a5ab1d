/*
 * Covers UserDefaultsProperties, whose getters and setters reach the shared UserDefaults store by
 * name, and the texts in which PinnedForms saves filters and scopes. A value may come from the
 * store, from a registered default or from a fixed fallback in the property, and the tests tell
 * these three apart. Launch arguments and the provider of visible lists are global, so a test that
 * sets them also resets them. As with the typed keys, useFile on the same settings file plays the
 * part of a restart.
 */
#include "foundation/Defaults.h"
#include "foundation/UserDefaultsProperties.h"
#include "testmain/TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace qv;

namespace {
const QString kListA = QStringLiteral("6F1C2A7E-0D7B-4E5E-9A61-3C2B4D5E6F70");
// No fixture reports this list, so texts that name it stand for a list that has since been
// deleted.
const QString kListB = QStringLiteral("0A0B0C0D-1111-2222-3333-444455556666");

// The visible lists as the history layer would report them.
struct ListsFixture {
    // The provider is global and keeps its own copy of the lists, so it does not depend on the
    // fixture's members. The destructor removes it, otherwise later tests would still see these
    // lists.
    explicit ListsFixture(QList<VisibleList> lists)
    {
        VisibleLists::setProvider([lists] { return lists; });
    }
    ~ListsFixture() { VisibleLists::setProvider({}); }
};
} // namespace

TEST(UserDefaultsProperties, FreshProfileGivesTheFixedValues)
{
    qvtest::TempProfile profile;
    UserDefaultsProperties p;
    EXPECT_EQ(p.sortBy(), QStringLiteral("lastCopiedAt"));
    EXPECT_EQ(p.pinTo(), QStringLiteral("top"));
    EXPECT_EQ(p.menuIcon(), QStringLiteral("quendle"));
    EXPECT_EQ(p.searchMode(), QStringLiteral("exact"));
    EXPECT_EQ(p.popupPosition(), QStringLiteral("auto"));
    // These two switches read true with nothing stored or registered, unlike the other Booleans
    // here, which read false.
    EXPECT_TRUE(p.quickMenuAutoPaste());
    EXPECT_TRUE(p.quickMenuPreviewOnHover());
    EXPECT_FALSE(p.quickMenuAlwaysExpand());
    EXPECT_FALSE(p.quickMenuOptionShowShortcut());
    EXPECT_FALSE(p.showInStatusBar());
    // Without a registered default these numbers read as zero; registerStatusBarDefaults() later
    // turns this one into 40 and the preview delay into 1500.
    EXPECT_EQ(p.imageMaxHeight(), 0);
    EXPECT_EQ(p.previewDelay(), 0);
    EXPECT_EQ(p.splitNextEvent(), 0.0);
    EXPECT_EQ(p.postAction(), PostActionType::none);
    EXPECT_EQ(p.customAccentColor(), ListsColors::pink);
    EXPECT_TRUE(p.ignoredApps().isEmpty());
    EXPECT_TRUE(p.migrations().isEmpty());
    EXPECT_EQ(p.pinnedFilter().kind, PinnedItemFilter::Kind::all);
    EXPECT_EQ(UserDefaultsProperties::observableNames().size(), 24);
}

TEST(UserDefaultsProperties, StatusBarDefaultsAndTheTypedKeyShowThroughPlainReads)
{
    qvtest::TempProfile profile;
    UserDefaultsProperties p;
    registerStatusBarDefaults();
    EXPECT_EQ(p.imageMaxHeight(), 40);
    // The registered default can also be read by name and as a floating-point number, not just
    // through the property.
    EXPECT_EQ(UserDefaults::standard().doubleValue(QStringLiteral("imageMaxHeight")), 40.0);
    EXPECT_EQ(p.maxMenuItemLength(), 50);
    EXPECT_EQ(p.maxMenuItems(), 0);
    EXPECT_EQ(p.previewDelay(), 1500);
    EXPECT_TRUE(p.showInStatusBar());

    // The property reads false until the typed key registers its default.
    EXPECT_FALSE(p.quickMenuAlwaysExpand());
    Defaults::quickMenuAlwaysExpand.touch();
    EXPECT_TRUE(p.quickMenuAlwaysExpand());
}

TEST(UserDefaultsProperties, UITestingRedirectsTheStatusBarSwitch)
{
    qvtest::TempProfile profile;
    UserDefaults &d = UserDefaults::standard();
    UserDefaultsProperties p;
    d.set(QStringLiteral("showInStatusBar"), false);
    // The argument must be set before the defaults are registered, because it decides which name
    // receives the default. The false stored above under the ordinary name then no longer affects
    // the property.
    UserDefaults::setLaunchArguments({QStringLiteral("ui-testing")});
    registerStatusBarDefaults();
    EXPECT_TRUE(p.showInStatusBar());
    EXPECT_TRUE(d.registeredDefault(QStringLiteral("showInStatusBarUITests")).toBool());
    EXPECT_FALSE(d.registeredDefault(QStringLiteral("showInStatusBar")).isValid());
    // The write follows the same redirection as the read and lands under the UI testing name.
    p.setShowInStatusBar(false);
    EXPECT_EQ(d.storedObject(QStringLiteral("showInStatusBarUITests")).toBool(), false);
    EXPECT_TRUE(d.hasStoredValue(QStringLiteral("showInStatusBarUITests")));
    // With the argument gone the property reads the ordinary name again and finds the false stored
    // at the start. Clearing it also keeps the redirection out of later tests.
    UserDefaults::setLaunchArguments({});
    EXPECT_FALSE(p.showInStatusBar());
}

TEST(UserDefaultsProperties, MalformedListElementsDropOnlyThemselves)
{
    qvtest::TempProfile profile;
    UserDefaults &d = UserDefaults::standard();
    UserDefaultsProperties p;
    // The same mixed list goes to a list property and to a set property, as both have to drop the
    // number and keep the two texts.
    const QVariantList mixed{QStringLiteral("org.keepassxc.KeePassXC"), 42, QStringLiteral("com.bitwarden.desktop")};
    d.set(QStringLiteral("ignoredApps"), mixed);
    d.set(QStringLiteral("ignoredPasteboardTypes"), mixed);
    d.set(QStringLiteral("enabledPasteboardTypes"), QVariantList{QStringLiteral("public.png"), QVariantMap{}});
    EXPECT_EQ(p.ignoredApps(),
              (QStringList{QStringLiteral("org.keepassxc.KeePassXC"), QStringLiteral("com.bitwarden.desktop")}));
    EXPECT_EQ(p.ignoredPasteboardTypes(),
              (QSet<QString>{QStringLiteral("org.keepassxc.KeePassXC"), QStringLiteral("com.bitwarden.desktop")}));
    EXPECT_EQ(p.enabledPasteboardTypes(), QSet<QString>{QStringLiteral("public.png")});

    // "yes" is a text and not a Boolean, so this entry is dropped instead of being read as true.
    // The entry with false stays, since false is a valid value.
    d.set(QStringLiteral("migrations"),
          QVariantMap{{QStringLiteral("2024-11-11-storage-size"), true},
                      {QStringLiteral("broken"), QStringLiteral("yes")},
                      {QStringLiteral("2025-01-01-titles"), false}});
    const QMap<QString, bool> expected{{QStringLiteral("2024-11-11-storage-size"), true},
                                       {QStringLiteral("2025-01-01-titles"), false}};
    EXPECT_EQ(p.migrations(), expected);
}

TEST(UserDefaultsProperties, ValuesSurviveARestart)
{
    qvtest::TempProfile profile;
    {
        // The object lives only in this block, so the values read after the reload cannot come
        // from anything it kept.
        UserDefaultsProperties p;
        p.setIgnoredApps({QStringLiteral("a.one")});            // one element: the file gives back a plain text
        p.setIgnoredPasteboardTypes({QStringLiteral("x"), QStringLiteral("y")});
        p.setMigrations({{QStringLiteral("m1"), true}});
        p.setCustomAccentColor(ListsColors::teal);
        p.setPostAction(PostActionType::tab);
        // The fraction .25 is exact in binary, so a loss would come from the way the number is
        // written or read.
        p.setSplitNextEvent(789456123.25);
        p.setHideFooter(true);
        p.setSortBy(QStringLiteral("numberOfCopies"));
    }
    UserDefaults::useFile(profile.settingsFile());
    UserDefaultsProperties p;
    // The file gives back a plain text here, which the getter has to turn into a list of one.
    EXPECT_EQ(p.ignoredApps(), QStringList{QStringLiteral("a.one")});
    EXPECT_EQ(p.ignoredPasteboardTypes(), (QSet<QString>{QStringLiteral("x"), QStringLiteral("y")}));
    EXPECT_EQ(p.migrations(), (QMap<QString, bool>{{QStringLiteral("m1"), true}}));
    EXPECT_EQ(p.customAccentColor(), ListsColors::teal);
    EXPECT_EQ(p.postAction(), PostActionType::tab);
    EXPECT_DOUBLE_EQ(p.splitNextEvent(), 789456123.25);
    EXPECT_TRUE(p.hideFooter());
    EXPECT_EQ(p.sortBy(), QStringLiteral("numberOfCopies"));
}

TEST(UserDefaultsProperties, EnumTextsAreExact)
{
    qvtest::TempProfile profile;
    UserDefaults &d = UserDefaults::standard();
    UserDefaultsProperties p;
    // Only the exact raw text counts: "Teal" falls back to pink, while "teal" is accepted.
    d.set(QStringLiteral("customAccentColor"), QStringLiteral("Teal"));
    EXPECT_EQ(p.customAccentColor(), ListsColors::pink);
    d.set(QStringLiteral("customAccentColor"), QStringLiteral("teal"));
    EXPECT_EQ(p.customAccentColor(), ListsColors::teal);
    d.set(QStringLiteral("postAction"), QStringLiteral("Enter"));
    EXPECT_EQ(p.postAction(), PostActionType::none);
    // An unreadable value gives this property's own fallback, true, and not the false of a plain
    // Boolean read. A real false, stored next, is respected.
    d.set(QStringLiteral("quickMenuAutoPaste"), QStringLiteral("maybe"));
    EXPECT_TRUE(p.quickMenuAutoPaste());
    d.set(QStringLiteral("quickMenuAutoPaste"), false);
    EXPECT_FALSE(p.quickMenuAutoPaste());
}

TEST(UserDefaultsProperties, ObservableNamesReportEveryWriter)
{
    qvtest::TempProfile profile;
    UserDefaults &d = UserDefaults::standard();
    UserDefaultsProperties p;
    QObject context;
    int hideFooterChanges = 0, statusChanges = 0;
    p.observe(QStringLiteral("hideFooter"), &context, [&] { ++hideFooterChanges; });
    p.observe(QStringLiteral("showInStatusBar"), &context, [&] { ++statusChanges; });
    // This name is not among the observable ones, so observe() refuses it and returns false.
    EXPECT_FALSE(p.observe(QStringLiteral("clearOnQuit"), &context, [] {}));

    p.setHideFooter(true);                             // through the property
    d.set(QStringLiteral("hideFooter"), false);         // by name
    d.set(QStringLiteral("hideSearch"), true);          // another name
    registerStatusBarDefaults();                        // a registered default becomes visible
    // One change came through the property and one by name; the write to "hideSearch" does not
    // count.
    EXPECT_EQ(hideFooterChanges, 2);
    // Registering the default signals the name although nothing was stored, so observers also
    // learn of values that become visible this way.
    EXPECT_EQ(statusChanges, 1);
}

TEST(PinnedForms, FilterAndScopeTextsRoundTrip)
{
    qvtest::TempProfile profile;
    // The numbers 1 and 2 are the handles by which the cases below recognise a list. The second
    // list has no id, and its text form is "lists_nil".
    ListsFixture lists({VisibleList{kListA, 1}, VisibleList{std::nullopt, 2}});
    // The id is wrapped in Optional("...") and the handle does not appear in the text, so a handle
    // has to be looked up again on reading.
    EXPECT_EQ(PinnedForms::filterId(PinnedItemFilter::lists(VisibleList{kListA, {}})),
              QStringLiteral("lists_Optional(\"") + kListA + QStringLiteral("\")"));
    EXPECT_EQ(PinnedForms::filterId(PinnedItemFilter::lists(VisibleList{})), QStringLiteral("lists_nil"));
    EXPECT_EQ(PinnedForms::filterId(PinnedItemFilter::app(QStringLiteral("org.kde.kate"))),
              QStringLiteral("app_org.kde.kate"));

    // An empty kind means that the text must be refused. The handle is compared for lists only, so
    // the 0 in the other rows is never checked. An id without its Optional wrapper is refused even
    // though list A is visible.
    const struct {
        QString stored;
        std::optional<PinnedItemFilter::Kind> kind;
        int handle;
    } cases[] = {
        {QStringLiteral("all"), PinnedItemFilter::Kind::all, 0},
        {QStringLiteral("current"), PinnedItemFilter::Kind::current, 0},
        {QStringLiteral("app_firefox"), PinnedItemFilter::Kind::app, 0},
        {QStringLiteral("lists_Optional(\"") + kListA + QStringLiteral("\")"), PinnedItemFilter::Kind::lists, 1},
        {QStringLiteral("lists_nil"), PinnedItemFilter::Kind::lists, 2},
        {QStringLiteral("lists_Optional(\"") + kListB + QStringLiteral("\")"), std::nullopt, 0}, // gone
        {QStringLiteral("lists_") + kListA, std::nullopt, 0},
        {QStringLiteral("All"), std::nullopt, 0},
    };
    for (const auto &c : cases) {
        const auto f = PinnedForms::filterFromId(c.stored);
        // Asserting equal presence first makes it valid to dereference c.kind after the check on
        // f.
        ASSERT_EQ(f.has_value(), c.kind.has_value()) << c.stored.toStdString();
        if (!f)
            continue;
        EXPECT_EQ(f->kind, *c.kind);
        if (f->kind == PinnedItemFilter::Kind::lists) {
            EXPECT_EQ(f->list.handle.toInt(), c.handle);
        }
    }

    UserDefaultsProperties p;
    p.setPinnedFilter(PinnedItemFilter::lists(VisibleList{kListA, {}}));
    // The filter was set with an empty handle, so the 1 can only come from matching the id against
    // the visible lists.
    EXPECT_EQ(p.pinnedFilter().list.handle.toInt(), 1);
    UserDefaults::standard().set(QStringLiteral("pinnedFilter"), QStringLiteral("lists_Optional(\"") + kListB +
                                                                     QStringLiteral("\")"));
    // The stored text names a list that is not visible, so it cannot be resolved and the property
    // falls back to all.
    EXPECT_EQ(p.pinnedFilter().kind, PinnedItemFilter::Kind::all);

    // Setting and reading the scope prints to standard output, so the capture has to start before
    // the first call. It ends at GetCapturedStdout(), and the checks in between do not leave the
    // test early, so the capture is always closed.
    testing::internal::CaptureStdout();
    p.setPinnedScope(PinnedScope::lists(VisibleList{kListA, {}}));
    EXPECT_EQ(p.pinnedScope().kind, PinnedScope::Kind::lists);
    UserDefaults::standard().set(QStringLiteral("pinnedScope"), QStringLiteral("lists_Optional(\"") + kListB +
                                                                    QStringLiteral("\")"));
    EXPECT_EQ(p.pinnedScope().kind, PinnedScope::Kind::all); // a deleted list reads as all
    const std::string printed = testing::internal::GetCapturedStdout();
    // The position of each text is not compared, only its presence, so the order and number of the
    // printed lines may change without failing here.
    EXPECT_NE(printed.find("generate scope set lists_Optional("), std::string::npos);
    EXPECT_NE(printed.find("generate scope fromId: "), std::string::npos);
    EXPECT_NE(printed.find("generate scope return: "), std::string::npos);
}
