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

#include <condition_variable>
#include <mutex>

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

// Holds the index's worker after its first batch until the test lets it go.
class FirstBatchGate {
public:
    // On the worker, after each batch: the first one waits.
    void atBatch(const std::function<void()> &whileHeld = {})
    {
        if (++batches_ != 1)
            return;
        if (whileHeld)
            whileHeld();
        std::unique_lock lock(m_);
        held_ = true;
        cv_.notify_all();
        cv_.wait(lock, [this] { return released_; });
    }
    void waitUntilHeld()
    {
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return held_; });
    }
    void release()
    {
        std::lock_guard lock(m_);
        released_ = true;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool held_ = false;
    bool released_ = false;
    std::atomic<int> batches_{0};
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

TEST_F(SearchIndexTest, ASearchDuringTheReadTakesWhatIsReadThenTheWhole)
{
    QList<HistoryItem *> notes;
    for (int i = 0; i < 6; ++i)
        notes << textItem(QStringLiteral("note %1").arg(i), i);
    ASSERT_TRUE(save());

    struct Answer {
        std::vector<qint64> rows;
        bool whole;
    };
    std::vector<Answer> answers; // written on the worker only
    const auto note = [] { return SearchQuery::from(QStringLiteral("Note")); };
    FirstBatchGate gate;
    index().setBatching(2, [&] {
        gate.atBatch([&] {
            // Asked after the first of three batches: what is read so far answers at
            // once, the whole history after the read.
            index().match(note(), 100, {}, [&](SearchIndex::Rows r) { answers.push_back({r.value_or(std::vector<qint64>{-1}), true}); });
            index().matchSoFar(note(), 100, {}, [&](SearchIndex::Rows r, bool whole) {
                answers.push_back({r.value_or(std::vector<qint64>{-1}), whole});
            });
        });
    });
    index().prepare();
    gate.waitUntilHeld();
    EXPECT_FALSE(index().isReady());
    gate.release();
    index().waitForIdle();

    ASSERT_EQ(answers.size(), 2u);
    EXPECT_FALSE(answers[0].whole);
    EXPECT_EQ(answers[0].rows, rows({notes[5], notes[4]})) << "the first batch: the latest rows";
    EXPECT_TRUE(answers[1].whole);
    EXPECT_EQ(answers[1].rows, rows({notes[5], notes[4], notes[3], notes[2], notes[1], notes[0]}));
    EXPECT_TRUE(index().isReady());
    bool whole = false;
    index().matchSoFar(note(), 100, {}, [&](SearchIndex::Rows, bool w) { whole = w; });
    index().waitForIdle();
    EXPECT_TRUE(whole) << "once read, every answer is the whole history's";
}

// Read in batches with a save between two of them, the index answers as one read after
// the save does.
struct SearchIndexBatchTest : SearchIndexTest, ::testing::WithParamInterface<int> {};

TEST_P(SearchIndexBatchTest, BatchesWithASaveBetweenAnswerAsOneReadAfterIt)
{
    HistoryItem *first = textItem(QStringLiteral("first note"), 1);
    HistoryItem *invoice = imageWithText("Invoice 42", 2);
    HistoryItem *second = textItem(QStringLiteral("second note"), 3);
    second->setAlias(QStringLiteral("passport"));
    textItem(QStringLiteral("Hello World"), 4);
    textItem(QStringLiteral("third note"), 5);
    HistoryItem *total = imageWithText("Total Amount Due", 6);
    HistoryItem *city = textItem(QStringLiteral("北京 note"), 7);
    HistoryItem *last = textItem(QStringLiteral("zz last"), 8);
    ASSERT_TRUE(save());

    FirstBatchGate gate;
    index().setBatching(GetParam(), [&] { gate.atBatch(); });
    index().prepare();
    gate.waitUntilHeld();
    // Items read already and items still to read, changed in one save.
    textItem(QStringLiteral("fourth note"), 9);
    first->setAlias(QStringLiteral("visa"));
    city->setAlias(QStringLiteral("capital"));
    qv::History(*manager).removeWithoutSave(*second);
    qv::History(*manager).removeWithoutSave(*last);
    for (qv::HistoryItemContent *c : invoice->contents())
        if (c->type() == qv::PasteboardType::ocrText.rawValue()) {
            invoice->removeContentsObject(c);
            ctx().deleteObject(c);
        }
    total->setLastCopiedAt(QDateTime::fromSecsSinceEpoch(1'700'000'100, Qt::UTC));
    ASSERT_TRUE(save());
    gate.release();
    index().waitForIdle();

    SearchIndex fresh(*manager->persistentContainer());
    for (const char *text : {"note", "", "ima", "invoice 42", "invoice", "amount due", "visa", "passport", "capital",
                             "beijing", "zz", "hello world", "e"}) {
        SCOPED_TRACE(text);
        std::vector<qint64> expected;
        fresh.match(SearchQuery::from(QString::fromUtf8(text)), 100, {},
                    [&](SearchIndex::Rows r) { expected = r.value_or(std::vector<qint64>{-1}); });
        fresh.waitForIdle();
        EXPECT_EQ(find(QString::fromUtf8(text)), expected);
    }
    EXPECT_EQ(index().stats().items, fresh.stats().items);
}

INSTANTIATE_TEST_SUITE_P(BatchSizes, SearchIndexBatchTest, ::testing::Values(1, 3, 5));

// A field is left out of an entry only where another field holds its text (without
// blanks): the look goes on past a partial match, and texts longer than an everyday
// summary are kept without one. Whatever is left out, the item answers to its title.
TEST_F(SearchIndexTest, AFieldIsLeftOutOnlyWhereAnotherHoldsItsText)
{
    const QString longText(20 * 1024, QLatin1Char('q'));
    struct Case {
        QString title, pinyin;
        bool titleKept;
        bool summaryKept = false; // the text's summary, which the pinyin holds
    };
    const Case cases[] = {
        {QString(2000, QLatin1Char('a')) + QLatin1Char('b'), QString(4000, QLatin1Char('a')), true}, // nearly, not quite
        {QStringLiteral("abcabd"), QStringLiteral("xabcabcabdx"), false}, // held past a partial match
        {QStringLiteral("abababac"), QStringLiteral("xabababababacx"), false},
        {QStringLiteral("aab"), QStringLiteral("aaab"), false},
        {QStringLiteral("ababc"), QStringLiteral("abababab"), true},
        {QStringLiteral("Hello World"), QStringLiteral("xhelloworldx"), false}, // blanks and case aside
        {longText, QStringLiteral("x") + longText + QStringLiteral("x"), true, true}, // too long to compare
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.left(12).toStdString());
        // The text's summary is (the head of) the pinyin itself.
        HistoryItem *item = textItem(c.pinyin, 1);
        item->setTitle(c.title);
        item->setPinyin(c.pinyin);
        ASSERT_TRUE(save());
        SearchIndex fresh(*manager->persistentContainer());
        std::vector<qint64> found;
        fresh.match(SearchQuery::from(c.title), 10, {}, [&](SearchIndex::Rows r) { found = r.value_or(std::vector<qint64>{-1}); });
        fresh.waitForIdle();
        EXPECT_EQ(found, rows({item}));
        // An entry's mark, then each field kept behind a mark of its own.
        const std::size_t pinyinBytes = 1 + std::size_t(c.pinyin.size());
        const std::size_t titleBytes = c.titleKept ? 1 + std::size_t(c.title.size()) : 0;
        const std::size_t summaryBytes = c.summaryKept ? 1 + std::size_t(item->contents().value(0)->metadata().size()) : 0;
        EXPECT_EQ(fresh.stats().textBytes, 1 + pinyinBytes + titleBytes + summaryBytes);
        qv::History(*manager).removeWithoutSave(*item);
        ASSERT_TRUE(save());
    }
}

// Items of synced texts tens of kilobytes long are read a bounded part at a time: a
// search asked after the first step answers from that part, not from everything.
TEST_F(SearchIndexTest, AStepOfLongTextsReadsABoundedPart)
{
    QList<HistoryItem *> items;
    for (int i = 0; i < 30; ++i) {
        HistoryItem *item = textItem(QStringLiteral("short note %1").arg(i), i);
        item->setTitle(QString(40 * 1024, QLatin1Char('t')) + QString::number(i));
        item->setPinyin(QString(80 * 1024, QLatin1Char('p')) + QString::number(i));
        items << item;
    }
    ASSERT_TRUE(save());
    std::vector<std::size_t> soFar; // written on the worker only
    FirstBatchGate gate;
    index().setBatching(SearchIndex::kBatchSize, [&] {
        gate.atBatch([&] {
            index().matchSoFar(SearchQuery::from(QStringLiteral("note")), 100, {},
                               [&](SearchIndex::Rows r, bool) { soFar.push_back(r ? r->size() : 0); });
        });
    });
    index().prepare();
    gate.waitUntilHeld();
    gate.release();
    index().waitForIdle();
    ASSERT_EQ(soFar.size(), 1u);
    EXPECT_GT(soFar[0], 0u);
    EXPECT_LE(soFar[0] * 120 * 1024, SearchIndex::kStepBytes + 120 * 1024) << "a step takes a bounded amount of text";
    EXPECT_EQ(find(QStringLiteral("note")).size(), 30u);
}

// Asked to stop (the program quits) during the read, the index takes in no further step,
// answers every search with nothing and lets whatever waits for the read go on.
// An index that goes as its read starts (a short run of the program, a test's end) ends
// the read before its worker: the read hands its last step to the worker as it ends.
TEST_F(SearchIndexTest, AnIndexThatGoesAsItsReadStartsEndsTheReadFirst)
{
    for (int i = 0; i < 3; ++i)
        textItem(QStringLiteral("note %1").arg(i), i);
    ASSERT_TRUE(save());
    for (int round = 0; round < 300; ++round) {
        auto index = std::make_unique<SearchIndex>(*manager->persistentContainer());
        index->prepare();
        index.reset();
    }
}

TEST_F(SearchIndexTest, StopEndsTheReadAtItsNextStep)
{
    for (int i = 0; i < 12; ++i)
        textItem(QStringLiteral("note %1").arg(i), i);
    ASSERT_TRUE(save());
    std::atomic<int> steps{0};
    FirstBatchGate gate;
    index().setBatching(2, [&] {
        ++steps;
        gate.atBatch();
    });
    index().prepare();
    gate.waitUntilHeld();
    index().stop();
    bool waited = false;
    index().whenReady([&] { waited = true; });
    SearchIndex::Rows answer = std::vector<qint64>{-1};
    index().match(SearchQuery::from(QStringLiteral("note")), 10, {}, [&](SearchIndex::Rows r) { answer = r; });
    // A save meanwhile is no work for the stopped index either.
    textItem(QStringLiteral("note 12"), 12);
    ASSERT_TRUE(save());
    gate.release();
    index().waitForIdle();
    EXPECT_EQ(steps.load(), 1) << "no step after the one under way";
    EXPECT_TRUE(waited);
    EXPECT_EQ(answer, std::nullopt);
    EXPECT_FALSE(index().isReady());
    index().prepare(); // nothing is read again
    index().waitForIdle();
    EXPECT_EQ(steps.load(), 1);
    EXPECT_EQ(index().stats().items, 0u);
}

} // namespace

namespace {

// The texts are kept in blocks of a given size, each compressed once full: with blocks
// of a byte (every entry a block of its own), of a few entries, and one block for all.
struct SearchIndexBlockTest : SearchIndexTest, ::testing::WithParamInterface<std::size_t> {
    std::vector<qint64> findIn(SearchIndex &in, const char *text)
    {
        std::vector<qint64> out;
        in.match(SearchQuery::from(QString::fromUtf8(text)), std::size_t(-1), {},
                 [&](SearchIndex::Rows r) { out = r.value_or(std::vector<qint64>{-1}); });
        in.waitForIdle();
        return out;
    }
};

} // namespace

TEST_P(SearchIndexBlockTest, AnswersAlikeWhateverTheBlocksAndFollowsSavesIntoThem)
{
    // A text far longer than a block (within the length its summary keeps), with its word
    // at the very end.
    QString longText;
    for (int i = 0; i < 110; ++i)
        longText += QStringLiteral("filler line %1 ").arg(i);
    longText += QStringLiteral("endword");
    HistoryItem *endsAbc = textItem(QStringLiteral("starts here abc"), 1);
    HistoryItem *startsDef = textItem(QStringLiteral("def ends there"), 2); // "abcdef" runs across the two
    HistoryItem *german = textItem(QStringLiteral("Grüße aus Köln"), 3);
    HistoryItem *longOne = textItem(longText, 4);
    HistoryItem *chinese = textItem(QStringLiteral("北京欢迎你"), 5);
    HistoryItem *invoice = imageWithText("Invoice 42 Due", 6);
    HistoryItem *renamed = textItem(QStringLiteral("plain words"), 7);
    HistoryItem *dropped = textItem(QStringLiteral("short lived words"), 8);
    ASSERT_TRUE(save());
    index().setBlockBytes(GetParam());

    struct Case {
        const char *text;
        std::vector<qint64> expected;
    };
    const std::vector<qint64> all = rows({dropped, renamed, invoice, chinese, longOne, german, startsDef, endsAbc});
    for (const Case &c : {
             Case{"abcdef", {}},                 // never across two items, whatever block holds them
             Case{"abc", rows({endsAbc})},       // at an entry's end
             Case{"defends", rows({startsDef})}, // at its start
             Case{"endword", rows({longOne})},   // at the end of a text longer than a block
             Case{"line 109", rows({longOne})},
             Case{"GRÜSSE", {}},
             Case{"grüße", rows({german})},      // texts beyond ASCII, lower-cased as they are
             Case{"KÖLN", rows({german})},
             Case{"欢迎", rows({chinese})},
             Case{"invoice 42 due", rows({invoice})}, // the recognised text, blanks kept
             Case{"words", rows({dropped, renamed})},
             Case{"", all},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(find(QString::fromUtf8(c.text)), c.expected);
    }

    // Saves that replace and remove entries inside blocks already compressed.
    renamed->setAlias(QStringLiteral("Renamed Thing"));
    endsAbc->setTitle(QStringLiteral("new title xyz"));
    qv::History(*manager).removeWithoutSave(*dropped);
    ASSERT_TRUE(save());
    SearchIndex fresh(*manager->persistentContainer());
    for (const char *text : {"words", "renamedthing", "xyz", "abc", "endword", "köln", "invoice", "short", "", "e"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(find(QString::fromUtf8(text)), findIn(fresh, text));
    }
    EXPECT_EQ(find(QStringLiteral("words")), rows({renamed}));
    EXPECT_EQ(find(QStringLiteral("renamedthing")), rows({renamed}));
    EXPECT_EQ(index().stats().items, 7u);
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, SearchIndexBlockTest, ::testing::Values(std::size_t(1), std::size_t(40), std::size_t(1) << 20));

// Once removed entries are a good part of all, they are dropped: what stays answers as a
// fresh read of the store does.
TEST_F(SearchIndexTest, DropsRemovedEntriesAndAnswersAsAFreshRead)
{
    QList<HistoryItem *> items;
    for (int i = 0; i < 1400; ++i)
        items << textItem(QStringLiteral("entry %1 of the day").arg(i), i);
    ASSERT_TRUE(save());
    index().setBlockBytes(512);
    ASSERT_EQ(find(QStringLiteral("entry 13")).size(), 111u);
    for (int i = 0; i < 1400; ++i)
        if (i % 4 != 0)
            qv::History(*manager).removeWithoutSave(*items[i]);
    items[8]->setAlias(QStringLiteral("kept alias"));
    ASSERT_TRUE(save());
    const SearchIndex::Stats after = index().stats();
    EXPECT_EQ(after.items, 350u);
    EXPECT_LT(after.textBytes, std::size_t(350 * 40)) << "the removed entries' texts are gone";

    SearchIndex fresh(*manager->persistentContainer());
    for (const char *text : {"entry 13", "entry 4", "keptalias", "day", "", "entry 1399", "entry 1396"}) {
        SCOPED_TRACE(text);
        std::vector<qint64> expected;
        fresh.match(SearchQuery::from(QString::fromUtf8(text)), std::size_t(-1), {},
                    [&](SearchIndex::Rows r) { expected = r.value_or(std::vector<qint64>{-1}); });
        fresh.waitForIdle();
        EXPECT_EQ(find(QString::fromUtf8(text)), expected);
    }
    EXPECT_EQ(find(QStringLiteral("entry 1396")), rows({items[1396]}));
}

// Rows past 32 bits (a store of billions of inserts, or one whose rows were set so) are
// answered as they are.
TEST_F(SearchIndexTest, AnswersRowsBeyondThirtyTwoBits)
{
    textItem(QStringLiteral("small row note"), 1);
    HistoryItem *big = textItem(QStringLiteral("big row note"), 2);
    textItem(QStringLiteral("another note"), 3);
    ASSERT_TRUE(save());
    const qint64 from = big->objectId().rowId();
    const qint64 wide = (qint64(1) << 32) + 7;
    {
        std::unique_ptr<qv::SqliteDatabase> db = manager->persistentContainer()->openConnection();
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->exec(QStringLiteral("BEGIN")));
        ASSERT_TRUE(db->exec(QStringLiteral("UPDATE HistoryItem SET id = %1 WHERE id = %2").arg(wide).arg(from)));
        ASSERT_TRUE(db->exec(QStringLiteral("UPDATE HistoryItemContent SET item_id = %1 WHERE item_id = %2").arg(wide).arg(from)));
        ASSERT_TRUE(db->exec(QStringLiteral("COMMIT")));
    }
    index().setBlockBytes(16);
    const std::vector<qint64> notes = find(QStringLiteral("note"));
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[1], wide);
    EXPECT_EQ(find(QStringLiteral("big row")), std::vector<qint64>{wide});
}
