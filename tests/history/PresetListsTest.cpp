/*
 * Runs PresetLists on the store of a ListsFixture to fix which list stands for a preset when
 * several carry its presetId, and when one is created, restored or reused. Each test sets up lists
 * through the fixture, asks PresetLists for one, and compares object pointers, so a second object
 * with equal fields would fail. The last test takes the store file away to see that an unsaved
 * preset is still found.
 */
#include "ListsFixture.h"

#include "history/Lists.h"
#include "history/PresetLists.h"

#include <QFile>

using namespace qv;
using qvtest::ListsFixture;

namespace {

// Filters on presetId alone, so soft-deleted copies count too, as do lists inserted but not yet
// saved; FailedSaveNeverMakesASecondPreset needs the latter.
QList<GroupItem *> presetsIn(ManagedObjectContext &ctx, const QString &presetId)
{
    FetchRequest r(EntityKind::GroupItem);
    r.predicate = Predicate::equals(QStringLiteral("presetId"), presetId);
    return ctx.fetch<GroupItem>(r);
}

} // namespace

TEST(PresetLists, ChoiceAmongCopies)
{
    ListsFixture f;
    PresetLists presets(f.store());
    const QDateTime early = QDateTime::fromSecsSinceEpoch(1'600'000'000, Qt::UTC);
    GroupItem *undated = f.addList(QStringLiteral("u"), false, QStringLiteral("all"));
    // A null date stands for a copy whose creation time is unknown.
    undated->setCreatedAt(QDateTime());
    GroupItem *later = f.addList(QStringLiteral("later"), false, QStringLiteral("all"));
    later->setCreatedAt(early.addDays(2));
    GroupItem *deletedEarlier = f.addList(QStringLiteral("deleted"), false, QStringLiteral("all"));
    deletedEarlier->setCreatedAt(early);
    deletedEarlier->setSoftDeleted(true);
    f.save();
    // An active copy created later wins over a soft-deleted earlier one; a copy without a
    // date loses to any dated one.
    EXPECT_EQ(presets.presetList(false, true), later);
    // Same date as the list above, so the date can no longer decide between the two.
    GroupItem *twin = f.addList(QStringLiteral("twin"), false, QStringLiteral("all"));
    twin->setCreatedAt(early.addDays(2));
    f.save();
    // Equal dates: the smaller identifier URI.
    GroupItem *expected = later->objectId().toString() < twin->objectId().toString() ? later : twin;
    EXPECT_EQ(presets.presetList(false, false), expected);
    // With true the favorites preset is asked for; all lists made here carry the presetId "all",
    // so there is none to give.
    EXPECT_EQ(presets.presetList(true, true), nullptr);
}

TEST(PresetLists, EnsureCreatesOnceAndRestoresSoftDeletedCopies)
{
    ListsFixture f;
    PresetLists presets(f.store());
    QStringList reasons;
    // Collects the reason of each save, which shows both why and how often ensurePresetLists
    // wrote.
    QObject::connect(f.view(), &ManagedObjectContext::didSave,
                     [&](const SaveNotification &note) { reasons << note.reason; });

    GroupItem *all = presets.ensurePresetLists(false, 1, ListsColors::blue);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->presetId(), QStringLiteral("all"));
    EXPECT_EQ(all->pin(), 1);
    EXPECT_EQ(all->iconBgColor(), QStringLiteral("blue"));
    EXPECT_FALSE(all->isSmartList());
    EXPECT_EQ(reasons, QStringList{"preset-group-created"});
    // A second call returns the same object and does not save, so the reason count stays at one.
    EXPECT_EQ(presets.ensurePresetLists(false, 1, ListsColors::blue), all);
    EXPECT_EQ(reasons.size(), 1);

    GroupItem *fav = f.addList(QStringLiteral("Favoris"), false, QStringLiteral("favorite"));
    HistoryItem *member = f.addItem("m", 1, QStringLiteral("m"));
    fav->addItemsObject(member);
    fav->setItemOrders(QStringLiteral("m"));
    fav->setSoftDeleted(true);
    f.save();
    // Forgets the reasons gathered during setup, leaving only the save made by the restore.
    reasons.clear();
    // Restoring reuses the soft-deleted object: name, pin and colour are set afresh, while its
    // members and their order stay.
    EXPECT_EQ(presets.ensurePresetLists(true, 2, ListsColors::orange), fav);
    EXPECT_FALSE(fav->softDeleted());
    EXPECT_EQ(fav->name(), QStringLiteral("Favorites"));
    EXPECT_EQ(fav->pin(), 2);
    EXPECT_EQ(fav->iconBgColor(), QStringLiteral("orange"));
    EXPECT_EQ(fav->itemOrders(), QStringLiteral("m"));
    EXPECT_EQ(fav->items().size(), 1);
    EXPECT_EQ(reasons, QStringList{"preset-group-restored"});
}

TEST(PresetLists, FailedSaveNeverMakesASecondPreset)
{
    ListsFixture f;
    PresetLists presets(f.store());
    // A failure that may pass: the store file is away while the list is made.
    const QString path = f.store().persistentContainer()->storePath();
    ASSERT_TRUE(QFile::rename(path, path + QStringLiteral(".away")));

    // The list is returned although it could not be written; isInserted shows that it is still
    // waiting in the context.
    GroupItem *first = presets.ensurePresetLists(false, 1, ListsColors::blue);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isInserted());
    EXPECT_EQ(presets.ensurePresetLists(false, 1, ListsColors::blue), first);
    EXPECT_EQ(presetsIn(*f.view(), QStringLiteral("all")).size(), 1);

    ASSERT_TRUE(QFile::rename(path + QStringLiteral(".away"), path));
    f.save();
    FetchRequest saved(EntityKind::GroupItem);
    // Counts only what reached the store file, so a list still pending in the context would not
    // satisfy the check.
    saved.includesPendingChanges = false;
    EXPECT_EQ(f.view()->count(saved), 1);
}
