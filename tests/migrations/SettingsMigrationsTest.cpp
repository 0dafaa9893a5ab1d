/*
 * Checks the one-time settings steps and the "migrations" dictionary that records which of them
 * are done. Plain tests drive MigrationFlags directly, while the fixture tests put old values in
 * the defaults, call DefaultsMigrations and read back both the settings and the marks. Work comes
 * in two stages: run() needs only the defaults, and runAfterStoreLoad() also needs a loaded store
 * and, for the titles, a migration runner. The marks are shared state, so a test that wants a step
 * to act again must clear its mark or store it as false.
 */
#include "MigrationsFixture.h"

#include "foundation/UserDefaultsProperties.h"
#include "history/ItemFetches.h"
#include "migrations/DefaultsMigrations.h"

#include <thread>
#include <vector>

using namespace qv;
using namespace qvtest;

namespace {

// The steps run() marks by itself. Their order here carries no meaning, since they are compared as
// keys of a map.
const QStringList kLaunchNames{
    QStringLiteral("2020-04-25-default-ignored-types"), QStringLiteral("2020-09-01-ignore-password-manager-type"),
    QStringLiteral("2021-02-20-enabled-types-list"),    QStringLiteral("2025-12-21-enable-jpeg-pasteboard-type"),
    QStringLiteral("2022-08-01-clear-alert-key"),       QStringLiteral("2022-11-14-enable-html-rtf"),
    QStringLiteral("2023-01-22-search-mode-key"),
};
// Kept apart from the launch names because this step is marked by runAfterStoreLoad(), and only
// with a loaded store.
const QString kDynamic = QStringLiteral("2021-10-16-drop-dynamic-types");

} // namespace

TEST(MigrationFlags, OneValueThatIsNoBooleanLeavesTheOtherNamesAndMarksKeepEverything)
{
    TempProfile profile;
    UserDefaults &d = UserDefaults::standard();
    d.set(QStringLiteral("migrations"), QVariantMap{{QStringLiteral("a"), true},
                                                    {QStringLiteral("b"), false},
                                                    {QStringLiteral("odd"), QVariantList{1, 2}},
                                                    {QStringLiteral("text"), QStringLiteral("true")}});
    MigrationFlags flags(d);
    EXPECT_TRUE(flags.isDone(QStringLiteral("a")));
    EXPECT_FALSE(flags.isDone(QStringLiteral("b")));
    EXPECT_FALSE(flags.isDone(QStringLiteral("odd")));
    // The text "true" counts as done, while the list stored under "odd" reads as not done.
    EXPECT_TRUE(flags.isDone(QStringLiteral("text")));
    EXPECT_FALSE(flags.isDone(QStringLiteral("absent")));

    flags.markDone(QStringLiteral("b"));
    flags.markDone(QStringLiteral("new"));
    const QVariantMap stored = d.object(QStringLiteral("migrations")).toMap();
    // Four names were stored at first; marking "b" changes its entry in place and "new" adds one,
    // so 4 + 1 = 5.
    EXPECT_EQ(stored.size(), 5);
    EXPECT_EQ(stored.value(QStringLiteral("odd")), QVariant(QVariantList{1, 2})); // kept as it was
    EXPECT_TRUE(flags.isDone(QStringLiteral("b")));
    EXPECT_TRUE(flags.isDone(QStringLiteral("new")));

    // A value of the wrong shape for the whole entry reads as no marks at all.
    d.set(QStringLiteral("migrations"), QStringLiteral("not a dictionary"));
    EXPECT_TRUE(flags.read().isEmpty());
}

TEST(MigrationFlags, MarksFromSeveralThreadsNeverLoseEachOther)
{
    TempProfile profile;
    MigrationFlags flags(UserDefaults::standard());
    std::vector<std::thread> threads;
    // Four threads mark 15 names each, "m0_0" to "m3_14", all distinct. Each mark rewrites one
    // shared dictionary, so an unguarded read and write back would drop names and leave fewer than
    // 60.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&flags, t] {
            for (int i = 0; i < 15; ++i)
                flags.markDone(QStringLiteral("m%1_%2").arg(t).arg(i));
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(flags.read().size(), 60);
}

TEST_F(MigrationsFixture, AFreshProfileEndsInTheSettingsOfTheCurrentVersionAndEachStepRunsOnce)
{
    DefaultsMigrations::run(defaults());
    // Without a runner the title migration cannot start, so its name is missing from the marks
    // expected below.
    DefaultsMigrations::runAfterStoreLoad(defaults(), *store, nullptr);
    UserDefaultsProperties props(defaults());
    EXPECT_EQ(props.ignoredPasteboardTypes(),
              (QSet<QString>{QStringLiteral("de.petermaurer.TransientPasteboardType"), QStringLiteral("com.typeit4me.clipping"),
                             QStringLiteral("Pasteboard generator type"), QStringLiteral("com.agilebits.onepassword"),
                             QStringLiteral("net.antelle.keeweb")}));
    EXPECT_EQ(props.enabledPasteboardTypes(),
              (QSet<QString>{QStringLiteral("public.file-url"), QStringLiteral("public.png"), QStringLiteral("public.utf8-plain-text"),
                             QStringLiteral("public.tiff"), QStringLiteral("public.jpeg"), QStringLiteral("public.html"),
                             QStringLiteral("public.rtf")}));
    // With no old values to carry over, the steps must not write these keys at all, not even with
    // a default.
    for (const char *key : {"suppressClearAlert", "fuzzySearch", "searchMode"})
        EXPECT_FALSE(defaults().hasStoredValue(QString::fromLatin1(key))) << key;
    QMap<QString, bool> expected;
    for (const QString &name : kLaunchNames + QStringList{kDynamic})
        expected.insert(name, true);
    // The whole map is compared, so a mark too many fails as surely as a missing one: seven launch
    // names and the dynamic types step.
    EXPECT_EQ(MigrationFlags(defaults()).read(), expected);

    // Done is done: the user's own choices are never reset again.
    props.setIgnoredPasteboardTypes({QStringLiteral("mine")});
    props.setEnabledPasteboardTypes({QStringLiteral("public.png")});
    DefaultsMigrations::run(defaults());
    EXPECT_EQ(props.ignoredPasteboardTypes(), QSet<QString>{QStringLiteral("mine")});
    EXPECT_EQ(props.enabledPasteboardTypes(), QSet<QString>{QStringLiteral("public.png")});
}

TEST_F(MigrationsFixture, OldSettingKeysMoveToTheirNewNames)
{
    const struct {
        const char *key;
        QVariant old;
        const char *newKey;
        QVariant expected;     // invalid: not written
        // True only where the old value cannot be read as a boolean: "sometimes" is left in place
        // and nothing is written under the new key.
        bool oldKeyRemains;
    } cases[] = {
        {"legacySuppressClearAlert", true, "suppressClearAlert", true, false},
        {"legacySuppressClearAlert", QStringLiteral("false"), "suppressClearAlert", false, false},
        {"legacySuppressClearAlert", QStringLiteral("sometimes"), "suppressClearAlert", QVariant(), true},
        {"fuzzySearch", true, "searchMode", QStringLiteral("fuzzy"), false},
        {"fuzzySearch", false, "searchMode", QVariant(), false},
    };
    for (const auto &c : cases) {
        // The previous row's run marked every launch step done; without this only the first row
        // would be migrated.
        defaults().remove(QStringLiteral("migrations"));
        // The new key goes too, or the value written by the second row would still be there when
        // the third expects none.
        for (const char *k : {c.key, c.newKey})
            defaults().remove(QString::fromLatin1(k));
        defaults().set(QString::fromLatin1(c.key), c.old);
        DefaultsMigrations::run(defaults());
        const QVariant now = defaults().storedObject(QString::fromLatin1(c.newKey));
        if (c.expected.isValid()) {
            // Compared as text, so a boolean true and the string "true" pass alike; the stored
            // type is not checked.
            EXPECT_EQ(now.toString(), c.expected.toString()) << c.key << " " << c.old.toString().toStdString();
        } else {
            EXPECT_FALSE(now.isValid()) << c.key << " " << c.old.toString().toStdString();
        }
        EXPECT_EQ(defaults().hasStoredValue(QString::fromLatin1(c.key)), c.oldKeyRemains) << c.key;
    }

    // A name stored as false is pending: its step acts again.
    defaults().set(QStringLiteral("migrations"), QVariantMap{{QStringLiteral("2020-04-25-default-ignored-types"), false}});
    // A value of the user's own makes the reset visible: it disappears only if the pending step
    // really runs.
    UserDefaultsProperties(defaults()).setIgnoredPasteboardTypes({QStringLiteral("mine")});
    DefaultsMigrations::run(defaults());
    EXPECT_FALSE(UserDefaultsProperties(defaults()).ignoredPasteboardTypes().contains(QStringLiteral("mine")));
}

TEST_F(MigrationsFixture, DynamicTypesArePurgedOnceTheStoreIsThereAndOnlyThenMarked)
{
    // One item with three contents: only the type starting with lower-case "dyn." is purged, and
    // "Dyn.upper" shows that the match is case-sensitive.
    oldItem(1, QStringLiteral("a"), {{QStringLiteral("dyn.ah62d4rv4gu8y"), "x"}, {kText, "keep"}, {QStringLiteral("Dyn.upper"), "keep"}});
    ASSERT_TRUE(save());

    // A store that failed to load leaves the step pending.
    CoreDataManager::Options broken;
    QFile blocker(profile.path() + QStringLiteral("/a-file"));
    // Opening for writing creates an ordinary file, which then stands where the store's folder
    // would have to be.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    broken.storePath = blocker.fileName() + QStringLiteral("/Storage.sqlite"); // its folder cannot be made
    broken.uiTesting = false;
    broken.syncManager = &sync;
    broken.scheduler = scheduler;
    CoreDataManager unloaded(broken);
    DefaultsMigrations::runAfterStoreLoad(defaults(), unloaded, nullptr);
    EXPECT_FALSE(MigrationFlags(defaults()).isDone(kDynamic));

    DefaultsMigrations::runAfterStoreLoad(defaults(), *store, nullptr);
    EXPECT_TRUE(MigrationFlags(defaults()).isDone(kDynamic));
    // Drops the objects held in memory, so the fetch below shows what the store holds.
    ctx().reset();
    QStringList types;
    for (HistoryItem *item : ItemFetches::all(ctx()))
        for (HistoryItemContent *c : item->contents())
            types << c->type();
    // Sorted because the order of an item's contents is not part of what is checked.
    types.sort();
    EXPECT_EQ(types, (QStringList{QStringLiteral("Dyn.upper"), kText}));
}

TEST_F(MigrationsFixture, TheTitleMigrationStartsHereOnlyWhenTheDataMigrationsWouldNotRunIt)
{
    oldItem(1, QStringLiteral("a"), {{kText, "x"}});
    ASSERT_TRUE(save());
    Migrations &m = runner();
    DefaultsMigrations::runAfterStoreLoad(defaults(), *store, &m);
    // The wait matters for a negative check too: without it, a title migration wrongly started
    // could still be running and its mark not yet set.
    m.waitForIdle();
    EXPECT_FALSE(MigrationFlags(defaults()).isDone(QStringLiteral("2021-06-28-item-titles")));

    // With this data migration marked done it will not run again to cover the titles, so the same
    // call now starts the title step itself.
    markDone({QStringLiteral("2024-01-19-lists-titles-apps")});
    DefaultsMigrations::runAfterStoreLoad(defaults(), *store, &m);
    m.waitForIdle();
    EXPECT_TRUE(MigrationFlags(defaults()).isDone(QStringLiteral("2021-06-28-item-titles")));
}
