/*
 * Drives the typed keys in Defaults against the UserDefaults store beneath them. A key's first use
 * registers its default under its name, and later reads prefer a stored value if it can be read as
 * the key's type. Tests therefore switch between the typed key and plain access by name, to see
 * which layer holds a value. Each test opens a TempProfile before touching any key, and calling
 * useFile on the same settings file stands for a restart. The last test walks through all keys and
 * compares them with a separate table of documented defaults.
 */
#include "foundation/Defaults.h"
#include "foundation/SettingsKey.h"
#include "testmain/TestSupport.h"

#include <QFile>
#include <QSignalSpy>

#include <thread>
#include <vector>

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
    // The store knows no default for this name yet, so a plain read gives false. After touch() the
    // same read gives true, although nothing has been stored.
    EXPECT_FALSE(d.boolValue(QStringLiteral("quickMenuAlwaysExpand")));
    Defaults::quickMenuAlwaysExpand.touch();
    EXPECT_TRUE(d.boolValue(QStringLiteral("quickMenuAlwaysExpand")));
    EXPECT_FALSE(d.hasStoredValue(QStringLiteral("quickMenuAlwaysExpand")));
}

TEST(SettingsKey, EnumReadsExactRawValuesOnly)
{
    qvtest::TempProfile profile;
    UserDefaults &d = UserDefaults::standard();
    // "Stack" differs from a raw value only in case and still reads as queue, the default. A
    // lenient comparison would return stack for it.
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
    // Only a lower bound is checked, because the first use of a key also signals when its default
    // is registered, on top of the signal for the write.
    EXPECT_GE(spy.count(), 3);

    Defaults::clipboardSeparator.set(QStringLiteral(", "));
    // Qt's INI format separates list elements with commas and gives a leading @ a special meaning,
    // so both must be escaped to come back unchanged.
    Defaults::ignoreListedApps.set({QStringLiteral("odd,name"), QStringLiteral("@at")});
    // A single element with a comma is the hardest list to restore: it must come back neither
    // split in two nor lost as a lone text.
    Defaults::ignoredPasteTypes.set({QStringLiteral("one,type")});

    UserDefaults::useFile(profile.settingsFile()); // a new process reads the same file
    EXPECT_EQ(Defaults::clipboardSeparator.value(), QStringLiteral(", "));
    EXPECT_EQ(Defaults::ignoreListedApps.value(), (QStringList{QStringLiteral("odd,name"), QStringLiteral("@at")}));
    EXPECT_EQ(Defaults::ignoredPasteTypes.value(), QStringList{QStringLiteral("one,type")});
    EXPECT_FALSE(Defaults::playSounds.value());
    EXPECT_EQ(Defaults::ignoredApps.value(), QStringList{QStringLiteral("org.keepassxc.KeePassXC")});
    EXPECT_EQ(Defaults::historySize.value(), 250);
}

TEST(SettingsKey, AnEmptyListIsStoredAndReadBackAsAnEmptyList)
{
    qvtest::TempProfile profile;
    Defaults::ignoredApps.set({QStringLiteral("org.example.editor")});
    // The list is filled first so that the empty one has to replace a stored value. If the write
    // merely did nothing, the editor entry would still be there after the reload.
    Defaults::ignoredApps.set({});
    UserDefaults::useFile(profile.settingsFile()); // a new process reads the same file
    // Stored as a value of its own, not as "no value" (which would read as the default).
    EXPECT_TRUE(UserDefaults::standard().storedObject(QStringLiteral("ignoredApps")).isValid());
    EXPECT_EQ(SettingsTraits<QStringList>::fromStored(UserDefaults::standard().storedObject(QStringLiteral("ignoredApps"))), QStringList());
    EXPECT_EQ(Defaults::ignoredApps.value(), QStringList());
    QFile file(profile.settingsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // QSettings writes "@Invalid()" for a variant without a value, so finding it would mean the
    // empty list had been saved as no value at all.
    EXPECT_FALSE(file.readAll().contains("@Invalid()"));
}

TEST(SettingsKey, ListDropsOnlyMalformedElements)
{
    qvtest::TempProfile profile;
    // The number 42 is left out while its neighbours stay in order; one bad element does not send
    // the whole key back to its default.
    UserDefaults::standard().set(QStringLiteral("ignoredApps"),
                                 QVariantList{QStringLiteral("a.b"), 42, QStringLiteral("c.d")});
    EXPECT_EQ(Defaults::ignoredApps.value(), (QStringList{QStringLiteral("a.b"), QStringLiteral("c.d")}));
}

TEST(SettingsKey, ObserverMayReadTheKeyWhileItsDefaultIsRegistered)
{
    qvtest::TempProfile profile;
    QObject context;
    std::vector<qint64> seen;
    // The first touch registers the default, which signals the name; a listener that
    // reads the same key from that signal must not wait for the registration it is
    // part of.
    QObject::connect(&UserDefaults::standard(), &UserDefaults::changed, &context, [&](const QString &name) {
        if (name == QLatin1String("quickMenuMaxLines"))
            seen.push_back(Defaults::quickMenuMaxLines.value());
    });
    // This read registers the default, so the listener runs inside it and records 1. The write of
    // 4 then signals once more, which gives the sequence 1, 4.
    EXPECT_EQ(Defaults::quickMenuMaxLines.value(), 1);
    Defaults::quickMenuMaxLines.set(4);
    EXPECT_EQ(seen, (std::vector<qint64>{1, 4}));

    std::vector<qint64> observed;
    // Observing does not replay the current value: 4 is stored at this point, yet only the later 6
    // is delivered.
    Defaults::quickMenuMaxLines.observe(&context, [&](qint64 v) { observed.push_back(v); });
    Defaults::quickMenuMaxLines.set(6);
    EXPECT_EQ(observed, std::vector<qint64>{6});
}

TEST(SettingsKey, UnreadableStoredValuesReadAsTheDefault)
{
    qvtest::TempProfile profile;
    UserDefaults &d = UserDefaults::standard();
    // Each key gets a value that its type cannot read: a word for a number, a word for a Boolean,
    // a list for a text and an enum text in the wrong case.
    d.set(QStringLiteral("historySize"), QStringLiteral("lots"));
    d.set(QStringLiteral("playSounds"), QStringLiteral("perhaps"));
    d.set(QStringLiteral("popupPosition"), QVariantList{1, 2});
    d.set(QStringLiteral("appearance"), QStringLiteral("Dark"));
    EXPECT_EQ(Defaults::historySize.value(), -1);
    EXPECT_TRUE(Defaults::playSounds.value());
    EXPECT_EQ(Defaults::popupPosition.value(), QStringLiteral("auto"));
    EXPECT_EQ(Defaults::appearance.value(), Appearance::automatic);
    Defaults::appearance.set(Appearance::dark);
    // Enums are stored as their raw text, which is what the exact comparison on reading relies on.
    EXPECT_EQ(d.storedObject(QStringLiteral("appearance")).toString(), QStringLiteral("dark"));
    EXPECT_EQ(allCases<Appearance>(), (std::array<Appearance, 3>{Appearance::light, Appearance::dark, Appearance::automatic}));
}

TEST(SettingsKey, ConcurrentFirstTouchRegistersOnce)
{
    qvtest::TempProfile profile;
    QSignalSpy spy(&UserDefaults::standard(), &UserDefaults::changed);
    std::vector<std::thread> threads;
    // Eight threads race to be the first to use the key. None of them writes a value, so the
    // signals counted below can only come from registering the default.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([] { (void)Defaults::pinMaxLines.value(); });
    for (auto &t : threads)
        t.join();
    // The threads are joined first, so the registration is complete here. A second signal would
    // mean that two threads had both registered the default.
    EXPECT_EQ(UserDefaults::standard().integerValue(QStringLiteral("pinMaxLines")), 2);
    EXPECT_EQ(spy.count(), 1);
}

namespace {
// A value of the key's type that differs from its default.
bool otherThan(bool v) { return !v; }
// Adding a constant changes any default, including the -1 used for "historySize", which becomes 6.
qint64 otherThan(qint64 v) { return v + 7; }
// The comma makes the restart check cover the escaping of separators in texts as well.
QString otherThan(const QString &v) { return v + QStringLiteral("x,y"); }
// Appending two elements gives a changed list even when the default is empty.
QStringList otherThan(const QStringList &v) { return v + QStringList{QStringLiteral("a"), QStringLiteral("b")}; }
// Takes the first case unless that is the given value, and the second otherwise, so the enum needs
// at least two cases. The same input gives the same result, which lets the second run work out the
// expected value again.
template <class E> E otherThan(E v)
{
    const auto cases = allCases<E>();
    return cases[0] == v ? cases[1] : cases[0];
}

// Every stored setting with its default in its stored form, as the settings are
// documented (not as the code declares them).
const QHash<QString, QVariant> &documentedDefaults()
{
    // Built once, on the first call. The count of entries is compared with the number of distinct
    // key names, so a new setting needs a row here as well as its key.
    static const QHash<QString, QVariant> table = [] {
        // The empty list is given the type QStringList explicitly, so that storedForm() describes
        // it as a list of texts and not as a variant without a value.
        const QVariant yes(true), no(false), none(QStringList{});
        auto n = [](qint64 v) { return QVariant(v); };
        auto t = [](const char *v) { return QVariant(QString::fromUtf8(v)); };
        return QHash<QString, QVariant>{
            // Sounds and text recognition
            {"playSounds", yes}, {"soundsSelection", t("copy")}, {"ocrEnabled", yes},
            {"ocrPrimaryLanguage", t("en-US")}, {"ocrRevision", n(3)},
            // Copy stack
            {"pasteStackOrder", t("queue")}, {"postAction", t("none")}, {"postActionText", t("")},
            {"removeAfterPaste", no}, {"autoMoveToFocusingScreen", no},
            // Ignore rules
            {"ignoredApps", none}, {"ignoreListedApps", none}, {"ignoredPasteTypes", none},
            // Storage and sync
            {"storageUnlimited", yes}, {"historySize", n(-1)}, {"autoClearTime", n(-1)},
            {"clearFavorites", no}, {"clearWithAlias", no}, {"isCloudSyncEnabled", yes},
            // Quick menu
            {"popupPosition", t("auto")}, {"textFallbackPosition", t("cursor")},
            {"quickMenuPreviewOnHover", yes}, {"quickMenuPreviewOnHoverDelay", n(1000)},
            {"quickMenuAlwaysExpand", yes}, {"quickMenuAutoPaste", yes},
            {"quickMenuOptionShowWhenHovered", no}, {"quickMenuOptionShowWhenCmdDown", no},
            {"quickMenuOptionShowShortcut", no}, {"quickMenuMoveToTop", yes},
            {"quickMenuAlwaysShowFooter", no}, {"quickMenuAlwaysShowApplicationIcon", no},
            {"quickMenuMaxLines", n(1)}, {"quickMenuLongPressShowMenu", no},
            {"quickMenuLongPressShowMenuDelay", n(500)}, {"quickMenuDisableAllAnimations", no},
            {"quickMenuAlwaysShowLists", yes},
            // Pinned window
            {"pinAlwaysFront", yes}, {"pinnedViewShowLists", yes}, {"pinAutoMoveToFocusingScreen", no},
            {"clipboardSeparator", t("\n")}, {"clipboardReverse", no}, {"pinAlwaysShowApplicationIcon", no},
            {"pinMaxLines", n(2)},
            // General
            {"appearance", t("auto")}, {"betaUpdates", no},
            // Beside the pinned window's context menu
            {"includeTimestampInPaste", no}, {"includeAliasInPaste", no},
        };
    }();
    return table;
}

// The same value in the same stored form: a Boolean, a whole number, a text or a list
// of texts.
std::string storedForm(const QVariant &v)
{
    // QVariant can treat numbers of different types as equal, so the type is written into the
    // text: true becomes "bool true" and 1 becomes "integer 1". Int and LongLong share one form
    // because the width of a whole number does not matter here.
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return v.toBool() ? "bool true" : "bool false";
    case QMetaType::Int:
    case QMetaType::LongLong:
        return "integer " + std::to_string(v.toLongLong());
    case QMetaType::QString:
        return "text \"" + v.toString().toStdString() + "\"";
    case QMetaType::QStringList:
        return "texts [" + v.toStringList().join(QLatin1Char(',')).toStdString() + "]";
    default:
        // A default of some other type yields a text that matches no documented form, so the
        // comparison fails and names the type.
        return std::string("other ") + v.typeName();
    }
}
} // namespace

TEST(SettingsKey, EveryKeyRegistersOnFirstTouchAndKeepsWrittenValues)
{
    qvtest::TempProfile profile;
    UserDefaults &d = UserDefaults::standard();
    int keys = 0;
    QSet<QString> named;
    // The lambda is generic because the keys have different value types. A failed ASSERT inside it
    // returns from this call only: the key is then not written and fails again in the next run,
    // while the remaining keys are still checked.
    auto firstRun = [&](const auto &key) {
        ++keys;
        named.insert(key.name());
        // This must come before the checks on registeredDefault(), since asking for the default is
        // what registers it.
        const auto def = key.defaultValue(); // the first touch
        EXPECT_TRUE(d.registeredDefault(key.name()).isValid()) << key.name().toStdString();
        ASSERT_TRUE(documentedDefaults().contains(key.name())) << key.name().toStdString() << " is not documented";
        EXPECT_EQ(storedForm(d.registeredDefault(key.name())), storedForm(documentedDefaults().value(key.name())))
            << key.name().toStdString();
        EXPECT_FALSE(d.hasStoredValue(key.name())) << key.name().toStdString();
        EXPECT_EQ(key.value(), def) << key.name().toStdString();
        // Written last, after hasStoredValue() has confirmed that registering a default stores
        // nothing.
        key.set(otherThan(def));
    };
    // Defaults::all() is a tuple, and the fold over the comma operator calls firstRun for its keys
    // from left to right.
    std::apply([&](const auto &...key) { (firstRun(key), ...); }, Defaults::all());
    // The two counts work together: keys counts calls, while named holds distinct names. If two
    // keys shared a name, the set would be smaller than the table even with 47 calls.
    EXPECT_EQ(keys, 47);
    EXPECT_EQ(named.size(), documentedDefaults().size()) << "every documented setting has its key";

    UserDefaults::useFile(profile.settingsFile()); // the next run
    auto nextRun = [&](const auto &key) {
        // The default has to stay the same across the restart, because the expected value is
        // derived from it again instead of being remembered from the first run.
        EXPECT_EQ(key.value(), otherThan(key.defaultValue())) << key.name().toStdString();
    };
    std::apply([&](const auto &...key) { (nextRun(key), ...); }, Defaults::all());
}
