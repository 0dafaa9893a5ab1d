#include "ListsFixture.h"

#include "foundation/UserDefaults.h"
#include "history/Lists.h"
#include "history/Seeding.h"

using namespace qv;
using qvtest::labels;
using qvtest::ListsFixture;

namespace {

// Stands in for the capture's split-and-store: one plain-text item per non-empty line.
struct SeedFixture : ListsFixture {
    UserDefaults defaults{profile() + QStringLiteral("/seed.ini")};
    QList<HistoryItem *> stored;

    QString profile() { return m.profile.path(); }

    Seeding seeding()
    {
        return Seeding(store(), defaults, [this](const QString &text, const QString &application,
                                                 std::function<void(const QList<HistoryItem *> &)> done) {
            QList<HistoryItem *> items;
            int n = 0;
            for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                items << addItem(QStringLiteral("sample%1").arg(n), n, line, {}, application);
                ++n;
            }
            stored << items;
            done(items);
        });
    }

    QStringList presetIds()
    {
        QStringList out;
        for (GroupItem *g : Lists(store()).fetchVisibleLists())
            out << QStringLiteral("%1:%2").arg(g->presetId()).arg(g->pin());
        out.sort();
        return out;
    }
};

} // namespace

TEST(Seeding, FirstStartSeedsOnceAndEveryStartEnsuresPresets)
{
    SeedFixture f;
    f.seeding().initCoreData();
    EXPECT_TRUE(f.defaults.boolValue(QStringLiteral("firstlaunched")));
    const QStringList expected{"all:1", "email:8", "favorite:2", "file:4", "image:3", "link:7",
                               "notes:6", "remote:5", "tutorial:9"};
    EXPECT_EQ(f.presetIds(), expected);
    GroupItem *tutorial = Lists(f.store()).tutorialList();
    ASSERT_TRUE(tutorial);
    ASSERT_FALSE(f.stored.isEmpty());
    EXPECT_EQ(tutorial->items().size(), f.stored.size());
    EXPECT_FALSE(f.view()->hasChanges());

    // The smart lists were made in table order, each with one rule.
    FetchRequest byRow(EntityKind::GroupItem);
    byRow.predicate = Predicate::equals(QStringLiteral("isSmartList"), true);
    QStringList order;
    for (GroupItem *g : f.view()->fetch<GroupItem>(byRow)) {
        order << g->presetId();
        EXPECT_EQ(g->smartListOptions().size(), 1) << g->presetId().toStdString();
    }
    EXPECT_EQ(order, (QStringList{"image", "file", "remote", "notes", "link", "email"}));

    // A second start adds nothing, but a preset deleted meanwhile comes back.
    Lists(f.store()).deleteList(*Lists(f.store()).favoriteList(), true);
    f.stored.clear();
    f.seeding().initCoreData();
    EXPECT_EQ(f.presetIds(), expected);
    EXPECT_TRUE(f.stored.isEmpty());
}

TEST(Seeding, ExistingPresetSmartListIsNotDuplicated)
{
    SeedFixture f;
    f.addList(QStringLiteral("my notes"), true, QStringLiteral("notes"));
    f.save();
    f.seeding().createPresetSmartLists();
    FetchRequest notes(EntityKind::GroupItem);
    notes.predicate = Predicate::equals(QStringLiteral("presetId"), QStringLiteral("notes"));
    EXPECT_EQ(f.view()->count(notes), 1);
    EXPECT_EQ(Lists(f.store()).userSmartLists().size(), 6);
}

TEST(Seeding, SeededListsSelectWhatTheirNamesSay)
{
    SeedFixture f;
    f.addItem("mail", 1, QStringLiteral("alice@example.com"));
    f.addItem("mail-inside", 2, QStringLiteral("write to alice@example.com"));
    f.addItem("note", 3, QStringLiteral("a note"), {}, QString::fromLatin1(Seeding::kNotesApplication));
    f.addItem("picture", 4, std::nullopt, {QStringLiteral("public.png")});
    f.addItem("address", 5, QStringLiteral("https://example.org"));
    f.save();
    f.seeding().createPresetSmartLists();
    Lists lists(f.store());
    const std::vector<std::pair<QString, QStringList>> cases{
        {"email", {"mail"}}, {"notes", {"note"}}, {"image", {"picture"}}, {"link", {"address"}}, {"file", {}}, {"remote", {}}};
    for (const auto &[preset, expected] : cases) {
        GroupItem *list = nullptr;
        for (GroupItem *g : lists.userSmartLists())
            if (g->presetId() == preset)
                list = g;
        ASSERT_TRUE(list) << preset.toStdString();
        EXPECT_EQ(labels(lists.fetchItems(*list)), expected) << preset.toStdString();
    }
}
