// Two and three stores sharing one sync folder, without an X server: what one does
// reaches the others, with the bytes of its contents; conflicts end alike everywhere.
#include "sync/SyncFixture.h"
#include "store/ObjectRef.h"
#include "testmain/TestImages.h"

#include <QDirIterator>

using namespace qv;
using namespace qvtest;

namespace {

// The type names the tests store contents under. The same strings ask for the bytes back on the
// other store, so each check is of one exact representation.
const QString kText = QStringLiteral("public.utf8-plain-text");
const QString kPng = QStringLiteral("public.png");
const QString kFileUrl = QStringLiteral("public.file-url");

// Every file under a folder, names relative to it.
QStringList filesUnder(const QString &folder)
{
    // Used to compare the sync folder before and after a pass. Only names are collected: a file
    // rewritten in place or an empty folder makes no difference. Hidden files count too.
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    // QDirIterator promises no order, so without the sort two equal folders could compare as
    // different.
    out.sort();
    return out;
}

} // namespace

// One pass on each side carries a full set of objects from A to B. Then B changes them and one
// more pass on each side brings that back. Objects are matched across the stores by persistent id,
// since each store has its own instances.
TEST(SyncConvergence, CopiesEditsListsRulesAndDeletesReachTheOtherStoreWithTheirBytes)
{
    SyncWorld world;
    auto a = world.device(QStringLiteral("a"));
    auto b = world.device(QStringLiteral("b"));

    // Kept whole because it serves twice: to compare the picture B received, and to search the
    // folders for leftovers once the picture is deleted.
    const QByteArray png = solidImageBytes(40, 30, Qt::red);
    const ObjectRef<HistoryItem> text = a->addText(QStringLiteral("meeting notes"));
    text->setAlias(QStringLiteral("notes"));
    text->setPin(QStringLiteral("n"));
    const ObjectRef<HistoryItem> image = a->addItem({{kPng, png}}, QStringLiteral("Image"));
    // One item with two representations, so it adds two contents. With one each for the text and
    // the image, that makes the 3 items and 4 contents counted on B.
    const ObjectRef<HistoryItem> file = a->addItem({{kFileUrl, QByteArray("file:///home/u/report.pdf")}, {kText, QByteArray("report.pdf")}});
    const ObjectRef<GroupItem> work = a->view()->insert<GroupItem>();
    // A list inserted straight into the view gets its id here by hand; B's copy is looked up by
    // this id below.
    work->setPersistentId(newId());
    work->setName(QStringLiteral("Work"));
    work->addItemsObject(text);
    auto *sed = a->view()->insert<SedItem>();
    sed->setName(QStringLiteral("upper"));
    sed->setCommand(QStringLiteral("s/a/A/"));
    work->addSedItemsObject(sed);
    const ObjectRef<GroupItem> smart = a->view()->insert<GroupItem>();
    smart->setPersistentId(newId());
    smart->setName(QStringLiteral("Long texts"));
    smart->setIsSmartList(true);
    auto *rule = a->view()->insert<SmartListOptionItem>();
    rule->setType(QStringLiteral("textLength"));
    rule->setTextLengthCompare(QStringLiteral("greater"));
    rule->setTextLengthNumber(100);
    rule->setGroup(smart);
    // The rule points at a second list besides the one it belongs to, so the import has a
    // reference between lists to restore as well as plain values.
    rule->setFilterGroup(work);
    a->save();
    // The ids are copied out as strings because they are all that B can be asked with; A's object
    // references mean nothing there.
    const QString textId = text->persistentId(), imageId = image->persistentId(), fileId = file->persistentId();
    const QString workId = work->persistentId(), smartId = smart->persistentId();

    EXPECT_GE(a->sync().exported, 1);
    const auto pulled = b->sync();
    EXPECT_EQ(pulled.refused, 0);
    // ASSERT rather than EXPECT: the lines below dereference the item, and a missing one would
    // crash the test program instead of failing this test.
    ASSERT_TRUE(b->item(textId));
    EXPECT_EQ(b->item(textId)->title(), QStringLiteral("meeting notes"));
    EXPECT_EQ(b->item(textId)->alias(), QStringLiteral("notes"));
    EXPECT_EQ(b->item(textId)->pin(), QStringLiteral("n"));
    EXPECT_EQ(b->bytes(textId, kText), QByteArray("meeting notes"));
    EXPECT_EQ(b->bytes(imageId, kPng), png);
    EXPECT_EQ(b->bytes(fileId, kFileUrl), QByteArray("file:///home/u/report.pdf"));
    EXPECT_EQ(b->bytes(fileId, kText), QByteArray("report.pdf"));
    ASSERT_TRUE(b->list(workId));
    EXPECT_EQ(b->list(workId)->name(), QStringLiteral("Work"));
    ASSERT_EQ(b->list(workId)->items().size(), 1);
    EXPECT_EQ(b->list(workId)->items().first()->persistentId(), textId);
    ASSERT_EQ(b->list(workId)->sedItems().size(), 1);
    EXPECT_EQ(b->list(workId)->sedItems().first()->command(), QStringLiteral("s/a/A/"));
    ASSERT_TRUE(b->list(smartId));
    ASSERT_EQ(b->list(smartId)->smartListOptions().size(), 1);
    SmartListOptionItem *copied = b->list(smartId)->smartListOptions().first();
    EXPECT_EQ(copied->textLengthNumber(), 100);
    // Compares with B's own list object, so the reference must have been resolved inside B, not
    // merely carried along as an id.
    EXPECT_EQ(copied->filterGroup(), b->list(workId));
    EXPECT_EQ(b->count(EntityKind::HistoryItem), 3);
    EXPECT_EQ(b->count(EntityKind::HistoryItemContent), 4);

    // Edits on B come back to A: a new title, a membership taken away, a deleted image.
    b->item(textId)->setTitle(QStringLiteral("meeting notes, revised"));
    // Only the membership goes, not the item. A must end with an empty list and still have the
    // text, which is why both are checked.
    b->list(workId)->removeItemsObject(b->item(textId));
    b->view()->deleteObject(b->item(imageId));
    b->save();
    b->advance(10);
    // B goes first so that its edits are in the folder when A's pass reads it; the other way round
    // A would need a second pass.
    b->sync();
    a->sync();
    ASSERT_TRUE(a->item(textId));
    EXPECT_EQ(a->item(textId)->title(), QStringLiteral("meeting notes, revised"));
    EXPECT_TRUE(a->list(workId)->items().isEmpty());
    EXPECT_EQ(a->item(imageId), nullptr);
    // From 3 items and 4 contents the image took one of each, which leaves 2 and 3.
    EXPECT_EQ(a->count(EntityKind::HistoryItem), 2);
    EXPECT_EQ(a->count(EntityKind::HistoryItemContent), 3);
    // The deleted image's bytes are gone from both content folders and from the sync folder.
    EXPECT_FALSE(anyFileHolds(a->contentDir, png));
    EXPECT_FALSE(anyFileHolds(b->contentDir, png));
    EXPECT_FALSE(anyFileHolds(world.base(), png));
}

TEST(SyncConvergence, ConcurrentEditsOfOneItemEndAlikeOnBothSides)
{
    SyncWorld world;
    auto a = world.device(QStringLiteral("a"));
    auto b = world.device(QStringLiteral("b"));
    const QString id = a->addText(QStringLiteral("draft"))->persistentId();
    a->save();
    a->sync();
    b->sync();
    ASSERT_TRUE(b->item(id));

    // Both edit the title without seeing each other; B's edit is 5 s later. A also sets an
    // alias, which B does not touch: fields are settled one by one.
    a->advance(1000);
    // The clocks move in milliseconds: 6000 against 1000 puts B 5 s ahead. No pass runs between
    // the edits, so neither store knows of the other's title.
    b->advance(6000);
    a->item(id)->setTitle(QStringLiteral("from a"));
    a->item(id)->setAlias(QStringLiteral("alias from a"));
    a->save();
    b->item(id)->setTitle(QStringLiteral("from b"));
    b->save();

    // Whatever the order of the passes, both end with B's title and A's alias.
    a->sync();
    b->sync();
    // A's first pass ran before B had exported anything. Without this second one A would still
    // show its own title.
    a->sync();
    for (SyncDevice *d : {a.get(), b.get()}) {
        SCOPED_TRACE(d->home.toStdString());
        EXPECT_EQ(d->item(id)->title(), QStringLiteral("from b"));
        EXPECT_EQ(d->item(id)->alias(), QStringLiteral("alias from a"));
    }

    // A delete loses to a later edit and wins over an earlier one.
    a->advance(10000);
    // The moves add up: A stands at 1000 + 10000 = 11000 and B at 6000 + 1000 = 7000. A's edit is
    // therefore 4 s later than B's delete, although the code makes it afterwards in either case.
    b->advance(1000);
    b->view()->deleteObject(b->item(id));
    b->save();
    a->item(id)->setTitle(QStringLiteral("edited after the delete"));
    a->save();
    b->sync();
    a->sync();
    // B has deleted the item and exported that before A's edit reached the folder. Only this pass
    // can bring the item back to B, with the title A gave it.
    b->sync();
    ASSERT_TRUE(a->item(id));
    EXPECT_EQ(a->item(id)->title(), QStringLiteral("edited after the delete"));
    ASSERT_TRUE(b->item(id));
    EXPECT_EQ(b->item(id)->title(), QStringLiteral("edited after the delete"));
}

// C joins after a delete and a compaction, so part of what it reads is a snapshot. It has to end
// with what the other two hold and without the deleted text.
TEST(SyncConvergence, AStoreJoiningLaterGetsTheWholeHistory)
{
    SyncWorld world;
    auto a = world.device(QStringLiteral("a"));
    auto b = world.device(QStringLiteral("b"));
    QStringList ids;
    for (int i = 0; i < 6; ++i)
        ids << a->addText(QStringLiteral("copy %1").arg(i))->persistentId();
    const ObjectRef<GroupItem> list = a->view()->insert<GroupItem>();
    list->setPersistentId(newId());
    list->setName(QStringLiteral("Kept"));
    list->addItemsObject(a->item(ids[0]));
    a->save();
    a->sync();
    b->addText(QStringLiteral("from b"));
    b->save();
    b->sync();
    // A delete on A folds A's files into a snapshot that no longer holds the deleted text.
    a->view()->deleteObject(a->item(ids[5]));
    a->save();
    a->advance(10);
    // The result is kept because it tells whether this pass compacted. The search for "copy 5"
    // relies on that: the text was exported earlier and has to vanish from the files already
    // written.
    const auto folded = a->sync();
    EXPECT_TRUE(folded.compacted);
    EXPECT_FALSE(anyFileHolds(world.base(), QByteArray("copy 5")));

    auto c = world.device(QStringLiteral("c"));
    const auto joined = c->sync();
    EXPECT_EQ(joined.refused, 0);
    EXPECT_EQ(c->count(EntityKind::HistoryItem), 6); // five of A's, one of B's
    // Stops at 4 because ids[5] was deleted. The streamed index tells which copy failed.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(c->bytes(ids[i], kText), QStringLiteral("copy %1").arg(i).toUtf8()) << i;
    EXPECT_EQ(c->item(ids[5]), nullptr);
    ASSERT_TRUE(c->list(list->persistentId()));
    EXPECT_EQ(c->list(list->persistentId())->items().size(), 1);
}

TEST(SyncConvergence, AChangeSetArrivingBeforeTheOneItFollowsWaitsForIt)
{
    SyncWorld world;
    auto a = world.device(QStringLiteral("a"));
    auto b = world.device(QStringLiteral("b"));
    const QString first = a->addText(QStringLiteral("first"))->persistentId();
    a->save();
    a->sync();
    const QString second = a->addText(QStringLiteral("second"))->persistentId();
    a->save();
    a->sync();

    const QString changes = world.base() + QStringLiteral("/devices/") + a->engine->deviceId() + QStringLiteral("/changes");
    // Sorted by name, which the test takes as the order of export: sets[0] holds "first" and
    // sets[1] holds "second".
    const QStringList sets = QDir(changes).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(sets.size(), 2);
    // The replication delivers the second file first.
    ASSERT_TRUE(QFile::rename(changes + QLatin1Char('/') + sets[0], world.profile.path() + QStringLiteral("/late.json")));
    b->sync();
    EXPECT_EQ(b->item(first), nullptr);
    // The second file is there and readable, yet its item must not appear before the change set it
    // follows.
    EXPECT_EQ(b->item(second), nullptr);
    ASSERT_TRUE(QFile::rename(world.profile.path() + QStringLiteral("/late.json"), changes + QLatin1Char('/') + sets[0]));
    // A does not sync again. B must take up both files by itself, including the one it passed over
    // before.
    b->sync();
    EXPECT_TRUE(b->item(first));
    EXPECT_TRUE(b->item(second));
}

TEST(SyncConvergence, SwitchedOffNothingIsExportedOrImported)
{
    SyncWorld world;
    auto a = world.device(QStringLiteral("a"));
    auto b = world.device(QStringLiteral("b"));
    // A pass while still attached, so that whatever A writes on its own is already in the list of
    // files compared below.
    a->sync();
    const QStringList before = filesUnder(world.base());
    a->engine->detach();
    a->addText(QStringLiteral("while off"));
    a->save();
    a->sync();
    EXPECT_EQ(filesUnder(world.base()), before);
    b->addText(QStringLiteral("from b"));
    b->save();
    b->sync();
    a->sync();
    // The one item is A's own "while off"; B's text lies in the folder but must not come in.
    EXPECT_EQ(a->count(EntityKind::HistoryItem), 1);
    // Switched on again, what happened meanwhile goes both ways.
    a->attach();
    // One pass each is enough here: B's text was exported earlier, so A takes it in and sends its
    // own, which B then reads.
    a->sync();
    b->sync();
    EXPECT_EQ(a->count(EntityKind::HistoryItem), 2);
    EXPECT_EQ(b->count(EntityKind::HistoryItem), 2);
}
