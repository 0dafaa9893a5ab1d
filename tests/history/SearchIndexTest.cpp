// The whole history's search index: what matches and in which order, the narrowing of
// a given list of rows, and that it follows the store: new, changed and removed items
// and contents are searched as they are now, never as they were.
#include "HistoryFixture.h"

#include "history/History.h"
#include "history/PasteboardType.h"
#include "history/SearchCandidates.h"
#include "store/ContentFileDataStorage.h"
#include "store/PersistentContainer.h"
#include "store/SqliteDatabase.h"
#include "history/SearchIndex.h"

#include <QBuffer>
#include <QImage>

using namespace qvtest;
using qv::HistoryItem;
using qv::SearchIndex;
using qv::SearchQuery;

namespace {

QByteArray png()
{
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

struct SearchIndexTest : HistoryFixture {
    SearchIndex &index()
    {
        if (!index_)
            index_ = std::make_unique<SearchIndex>(*manager->persistentContainer());
        return *index_;
    }
    std::vector<qint64> find(const QString &text, std::size_t limit = std::size_t(-1))
    {
        std::vector<qint64> out;
        index().match(SearchQuery::from(text), limit, {}, [&](SearchIndex::Rows rows) { out = rows.value_or(std::vector<qint64>{-1}); });
        index().waitForIdle();
        return out;
    }
    static std::vector<qint64> rows(const QList<HistoryItem *> &items)
    {
        std::vector<qint64> out;
        for (HistoryItem *i : items)
            out.push_back(i->objectId().rowId());
        return out;
    }
    HistoryItem *imageWithText(const QByteArray &ocr, qint64 secs)
    {
        return item({{QStringLiteral("public.png"), png()}, {qv::PasteboardType::ocrText.rawValue(), ocr}}, secs);
    }

    std::unique_ptr<SearchIndex> index_;
};

TEST_F(SearchIndexTest, MatchesEachFieldNewestFirst)
{
    HistoryItem *words = textItem(QStringLiteral("Hello World"), 1);
    HistoryItem *image = imageWithText("Total Amount Due", 2);
    HistoryItem *aliased = textItem(QStringLiteral("unrelated"), 3);
    aliased->setAlias(QStringLiteral("Büro"));
    HistoryItem *again = textItem(QStringLiteral("hello again"), 4);
    ASSERT_TRUE(save());

    struct Case {
        const char *text;
        std::vector<qint64> expected;
    };
    for (const Case &c : {
             Case{"hello world", rows({words})},        // the words run together, case aside
             Case{"Hello", rows({again, words})},       // newest first
             Case{"ima", rows({image})},                // a piece of the word "image"
             Case{"amount due", rows({image})},         // the recognised text, blank kept
             Case{"buro", rows({aliased})},             // the alias's transliteration
             Case{"büro", rows({aliased})},
             Case{"   ", {}},                           // blanks only find nothing
             Case{"zzz", {}},
             Case{"", rows({again, aliased, image, words})},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(find(QString::fromUtf8(c.text)), c.expected);
    }
    EXPECT_EQ(find(QStringLiteral("hello"), 1), rows({again})) << "the newest of the matches";
    EXPECT_TRUE(index().isReady());
}

// The whole history's index (the quick menu's "all" tab, the pinned window) and the
// candidate lists of the quick menu's other tabs answer every query alike.
TEST_F(SearchIndexTest, TheIndexAndTheCandidateListsApplyOneRule)
{
    HistoryItem *runTogether = textItem(QStringLiteral("x1"), 1);
    runTogether->setTitle(QStringLiteral("HelloWorld notes"));
    HistoryItem *spaced = textItem(QStringLiteral("x2"), 2);
    spaced->setTitle(QStringLiteral("Hello World"));
    spaced->setPinyin(QString());
    HistoryItem *image = imageWithText("Invoice 42", 3);
    HistoryItem *named = textItem(QStringLiteral("zzz"), 4);
    named->setAlias(QStringLiteral("北京"));
    HistoryItem *capitals = textItem(QStringLiteral("x5"), 5);
    capitals->setPinyin(QStringLiteral("ShangHaiReport"));
    ASSERT_TRUE(save());

    std::unique_ptr<qv::SqliteDatabase> db = manager->persistentContainer()->openConnection();
    ASSERT_TRUE(db);
    const auto storage = std::dynamic_pointer_cast<qv::ContentFileDataStorage>(manager->persistentContainer()->contentDataStorage());
    ASSERT_TRUE(storage);
    const std::shared_ptr<qv::SearchCandidateList> candidates = qv::SearchCandidateReader(storage->files().directory()).readAll(*db);
    struct Case {
        const char *text;
        std::vector<qint64> expected;
    };
    for (const Case &c : {
             Case{"Hello World", rows({runTogether})}, // the title run together; a title with the blank is no match
             Case{"age", rows({image})},               // a piece of the word "image", for image items only
             Case{"invoice 42", rows({image})},        // the recognised text holds the query as typed
             Case{"Invoice 42", rows({image})},        // whatever the case of its letters
             Case{"receipt", {}},
             Case{"Bei Jing", rows({named})},          // the alias's transliteration
             Case{"haireport", rows({capitals})},      // the pinyin, case aside
             Case{"", rows({capitals, named, image, spaced, runTogether})},
         }) {
        SCOPED_TRACE(c.text);
        const SearchQuery query = SearchQuery::from(QString::fromUtf8(c.text));
        EXPECT_EQ(find(QString::fromUtf8(c.text)), c.expected);
        const QList<qint64> listed = candidates->match(query);
        EXPECT_EQ(std::vector<qint64>(listed.begin(), listed.end()), c.expected);
        for (std::size_t i = 0; i < candidates->size(); ++i)
            EXPECT_EQ(candidates->matches(i, query), listed.contains(candidates->rowAt(i))) << i;
    }
}

TEST_F(SearchIndexTest, FollowsEverySave)
{
    HistoryItem *kept = textItem(QStringLiteral("first note"), 1);
    HistoryItem *image = imageWithText("Invoice 2024", 2);
    HistoryItem *gone = textItem(QStringLiteral("second note"), 3);
    ASSERT_TRUE(save());
    ASSERT_EQ(find(QStringLiteral("note")), rows({gone, kept}));

    // A new item, a new alias, an item deleted, all in one save.
    HistoryItem *added = textItem(QStringLiteral("third note"), 4);
    kept->setAlias(QStringLiteral("passport"));
    qv::History(*manager).removeWithoutSave(*gone);
    ASSERT_TRUE(save());
    EXPECT_EQ(find(QStringLiteral("note")), rows({added, kept}));
    EXPECT_EQ(find(QStringLiteral("passport")), rows({kept}));

    // A copy again moves an item to the top.
    kept->setLastCopiedAt(QDateTime::fromSecsSinceEpoch(1'700'000'100, Qt::UTC));
    ASSERT_TRUE(save());
    EXPECT_EQ(find(QStringLiteral("note")), rows({kept, added}));

    // The recognised text removed on its own: the image no longer answers to it.
    ASSERT_EQ(find(QStringLiteral("invoice 2024")), rows({image}));
    for (qv::HistoryItemContent *c : image->contents())
        if (c->type() == qv::PasteboardType::ocrText.rawValue()) {
            image->removeContentsObject(c);
            ctx().deleteObject(c);
        }
    ASSERT_TRUE(save());
    EXPECT_EQ(find(QStringLiteral("invoice")), std::vector<qint64>{});
    EXPECT_EQ(find(QStringLiteral("image")), rows({image}));
}

TEST_F(SearchIndexTest, NarrowsGivenRowsInTheirOrderAndStopsWhenCancelled)
{
    HistoryItem *a = textItem(QStringLiteral("apple pie"), 1);
    HistoryItem *b = textItem(QStringLiteral("banana"), 2);
    HistoryItem *c = textItem(QStringLiteral("apple juice"), 3);
    ASSERT_TRUE(save());
    // A list's own order, not the history's; rows not given are never answered.
    auto given = std::make_shared<const std::vector<qint64>>(rows({a, b}));
    SearchIndex::Rows narrowed;
    index().filter(given, SearchQuery::from(QStringLiteral("apple")), {}, [&](SearchIndex::Rows r) { narrowed = r; });
    index().waitForIdle();
    EXPECT_EQ(narrowed, rows({a}));
    given = std::make_shared<const std::vector<qint64>>(rows({a, b, c}));
    index().filter(given, SearchQuery::from(QStringLiteral("apple")), {}, [&](SearchIndex::Rows r) { narrowed = r; });
    index().waitForIdle();
    EXPECT_EQ(narrowed, rows({a, c}));

    bool answered = false;
    index().match(SearchQuery::from(QStringLiteral("apple")), 10, [] { return true; }, [&](SearchIndex::Rows r) {
        answered = true;
        EXPECT_FALSE(r.has_value()) << "a cancelled search gives nothing";
    });
    index().waitForIdle();
    EXPECT_TRUE(answered);
}

} // namespace
