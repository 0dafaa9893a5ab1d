// The history's rules on the store hold once the shell has started, whichever window or
// step changes the store: pins stay unique, an item's derived fields follow its text, and
// a list keeps its members in the order they joined.
#include "ShellFixture.h"

#include "history/DedupeKey.h"
#include "history/ItemContents.h"
#include "history/Lists.h"
#include "lists/ListActions.h"
#include "store/GroupItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"
#include "store/ObjectRef.h"

using namespace qv;

namespace {

const QString kText = QStringLiteral("public.utf8-plain-text");

QStringList texts(const QList<HistoryItem *> &items)
{
    QStringList out;
    for (HistoryItem *i : items)
        out << ItemContents::text(*i).value_or(QStringLiteral("?"));
    return out;
}

// What the store file holds, read by a context of its own.
QString storedItemOrders(ShellFixture &f, const ObjectId &list)
{
    std::unique_ptr<ManagedObjectContext> ctx = f.store->newEditingContext(QStringLiteral("check"));
    auto *g = ctx ? ctx->existing<GroupItem>(list) : nullptr;
    return g ? g->itemOrders() : QStringLiteral("?");
}

TEST(ShellStoreRules, ASecondItemCannotTakeAPinAnotherItemHolds)
{
    ShellFixture f;
    f.launch();
    ObjectRef<HistoryItem> first = f.addText(QStringLiteral("first"), 20, QStringLiteral("a"));
    ObjectRef<HistoryItem> second = f.addText(QStringLiteral("second"), 10, QStringLiteral("a"));
    // The second item is kept, without the pin; the first keeps it.
    EXPECT_EQ(f.itemCount(), 2);
    EXPECT_EQ(first->pin(), QStringLiteral("a"));
    EXPECT_NE(second->pin(), QStringLiteral("a"));
    FetchRequest holders(EntityKind::HistoryItem);
    holders.predicate = Predicate::equals(QStringLiteral("pin"), QStringLiteral("a"));
    holders.includesPendingChanges = false;
    EXPECT_EQ(f.view()->count(holders), 1);
    // A pin of its own is still free to take.
    second->setPin(QStringLiteral("b"));
    EXPECT_TRUE(f.store->saveViewContext(QStringLiteral("view-context-save")));
    EXPECT_EQ(f.view()->count(holders), 1);
}

TEST(ShellStoreRules, NewTextInAContentGivesItsItemANewTitleDigestAndTransliteration)
{
    struct Case {
        const char *text;
        const char *pinyin;
    };
    // Plain Latin text is transliterated at once, Chinese on a worker.
    const Case cases[] = {{"second words", "secondwords"}, {"你好 世界", "nihaoshijie"}};
    ShellFixture f;
    f.launch();
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        HistoryItem *item = f.addText(QStringLiteral("first words"), 10);
        const ObjectId id = item->objectId();
        // The digest a copy of the new text alone gets.
        std::unique_ptr<ManagedObjectContext> scratch = f.store->newEditingContext(QStringLiteral("reference"));
        HistoryItem *reference = HistoryItems::insertNew(*scratch, QList<QPair<QString, QByteArray>>{{kText, text.toUtf8()}},
                                                         std::nullopt);
        DedupeKey::assignDigest(*reference);
        const QString digest = reference->contentsMd5();
        ASSERT_FALSE(digest.isEmpty());

        // What text recognition or a clip's plain text does to an item: its text content
        // gets new bytes.
        ItemContents::addContent(*item, text, kText);
        f.store->saveViewContext(QStringLiteral("view-context-save"));
        const bool settled = qvtest::waitUntil([&] {
            HistoryItem *i = f.view()->existing<HistoryItem>(id);
            return i && i->title() == text && i->contentsMd5() == digest && i->pinyin() == QString::fromUtf8(c.pinyin)
                   && !f.view()->hasChanges();
        });
        HistoryItem *i = f.view()->existing<HistoryItem>(id);
        ASSERT_TRUE(i);
        EXPECT_TRUE(settled) << c.text << ": title " << i->title().toStdString() << ", pinyin " << i->pinyin().toStdString()
                             << ", digest " << i->contentsMd5().toStdString();
    }
}

TEST(ShellStoreRules, AListShowsItsMembersInTheOrderTheyJoinedAndARecopiedMemberKeepsItsPlace)
{
    ShellFixture f;
    f.launch();
    f.frontmost.activate(QStringLiteral("org.example.editor"), QStringLiteral("Editor"));
    Clipboard &clipboard = *f.delegate->clipboard();
    auto copy = [&](const char *text) {
        f.pasteboard.simulateCopy(QList<PasteboardContent>{{kText, QByteArray(text)}});
        clipboard.checkForChangesInPasteboard();
    };
    QHash<QString, ObjectId> ids;
    for (const char *text : {"alpha", "bravo", "charlie"}) {
        copy(text);
        // One copy after the other: each has been through the pipeline (its digest).
        ASSERT_TRUE(qvtest::waitUntil([&] {
            return f.itemCount() == ids.size() + 1 && !ItemFetches::recent(*f.view(), 1).first()->contentsMd5().isEmpty();
        }));
        ids.insert(QString::fromLatin1(text), ItemFetches::recent(*f.view(), 1).first()->objectId());
    }
    ObjectRef<GroupItem> list = ListActions::insertNewList(*f.view());
    list->setName(QStringLiteral("work"));
    ASSERT_TRUE(f.store->saveViewContext(QStringLiteral("view-context-save")));
    const ObjectId listId = list->objectId();
    Lists lists(*f.store);
    auto member = [&](const char *text) { return f.view()->existing<HistoryItem>(ids.value(QString::fromLatin1(text))); };

    // Added one by one, as the quick menu's and the pinned window's actions do: the
    // newest member first, whatever the copy times say.
    for (const char *text : {"alpha", "charlie", "bravo"}) {
        list->addItemsObject(member(text));
        f.store->saveViewContext(QStringLiteral("view-context-save"));
    }
    ASSERT_TRUE(qvtest::waitUntil([&] { return !f.view()->hasChanges(); }));
    EXPECT_EQ(texts(lists.fetchItems(*list)), (QStringList{"bravo", "charlie", "alpha"}));
    const QString joined = QStringList{member("bravo")->persistentId(), member("charlie")->persistentId(),
                                       member("alpha")->persistentId()}
                               .join(QLatin1Char(','));
    EXPECT_EQ(storedItemOrders(f, listId), joined);

    // Copied again: the one item is now the newest of the history, and keeps its place in
    // the list.
    copy("alpha");
    ASSERT_TRUE(qvtest::waitUntil([&] { return member("alpha") && member("alpha")->numberOfCopies() == 2 && f.itemCount() == 3; }));
    EXPECT_EQ(texts(ItemFetches::recent(*f.view(), 1)), QStringList{"alpha"});
    EXPECT_EQ(texts(lists.fetchItems(*list)), (QStringList{"bravo", "charlie", "alpha"}));

    // Taken out of the list: it leaves the stored order.
    list->removeItemsObject(member("charlie"));
    f.store->saveViewContext(QStringLiteral("view-context-save"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return !f.view()->hasChanges(); }));
    EXPECT_EQ(texts(lists.fetchItems(*list)), (QStringList{"bravo", "alpha"}));
    EXPECT_EQ(storedItemOrders(f, listId),
              QStringList({member("bravo")->persistentId(), member("alpha")->persistentId()}).join(QLatin1Char(',')));
}

} // namespace
