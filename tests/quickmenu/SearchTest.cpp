// The quick menu's search: the match rules, the pass over the loaded items and the one
// over the whole history, the result cap, and results of outdated data never published.
#include "QuickMenuFixture.h"

#include "foundation/CoreUtils.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/SqliteDatabase.h"

#include <QBuffer>
#include <QImage>

using namespace qvtest;
using qv::ObjectId;
using qv::QuickMenuViewState;
using qv::SearchCandidate;
using qv::SearchCandidateList;
using qv::SearchQuery;

namespace {

TEST(SearchMatchTest, FieldsAndQueryForms)
{
    SearchCandidate text;
    text.row = 1;
    text.pinyin = QStringLiteral("helloworld");
    text.title = QStringLiteral("Hello World");
    text.metadata = QStringLiteral("Hello World");
    SearchCandidate image;
    image.row = 2;
    image.hasImagePreview = true;
    image.title = QStringLiteral("screenshot");
    image.ocrText = QStringLiteral("Total Amount Due");
    SearchCandidate aliased;
    aliased.row = 3;
    aliased.alias = QStringLiteral("Büro");
    aliased.aliasPinyin = QStringLiteral("Buro");
    SearchCandidate ocrWithoutImage;
    ocrWithoutImage.row = 4;
    ocrWithoutImage.ocrText = QStringLiteral("invisible text");
    SearchCandidateList list;
    for (const SearchCandidate &c : {text, image, aliased, ocrWithoutImage})
        list.append(c);

    struct Case {
        const char *query;
        QList<qint64> rows;
    };
    for (const Case &c : {
             Case{"hello world", {1}},  // the pinyin holds the words without the blank
             Case{"Hello", {1}},        // case does not matter
             Case{"ima", {2}},          // a piece of the word "image" finds every image
             Case{"amount due", {2}},   // OCR text with the blank kept
             Case{"amountdue", {}},     // ... the OCR text has the blank
             Case{"buro", {3}},         // the alias's pinyin
             Case{"büro", {3}},
             Case{"invisible", {}},     // OCR text counts only beside an image
             Case{"   ", {}},           // blanks only: the compact form is empty
             Case{"zzz", {}},
         }) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(list.match(SearchQuery::from(QString::fromUtf8(c.query))), c.rows);
    }
}

struct SearchTest : QuickMenuFixture {
    QList<ObjectId> results() const { return state->filteredItems(); }
    bool published = false;
    void expectPublication()
    {
        published = false;
        QObject::connect(state.get(), &QuickMenuViewState::searchPublished, state.get(), [this] { published = true; },
                         Qt::SingleShotConnection);
    }
};

TEST_F(SearchTest, LoadedItemsFirstThenTheWholeHistory)
{
    // 100 old matches beyond the first window, 70 newer items without a match.
    const QList<ObjectId> old = addTexts(100, QStringLiteral("needle "));
    addTexts(70, QStringLiteral("hay "));
    QuickMenuViewState &s = makeState();
    s.prepareForShow();
    s.loadCurrentTab();
    ASSERT_EQ(s.historyItems().size(), 60);

    typeSearch(QStringLiteral("needle"));
    // The loaded items hold no match; the pass over the whole history finds them all,
    // newest first.
    ASSERT_TRUE(settleUntil([&] { return results().size() == 100; }));
    EXPECT_EQ(results().first(), old.last());
    EXPECT_EQ(results().last(), old.first());
    EXPECT_TRUE(s.hasValidSearchCandidates());
    time().runPending();
    EXPECT_TRUE(s.expanded());
}

TEST_F(SearchTest, WhileTheHistoryIsReadWhatIsReadSoFarAnswersThenTheWhole)
{
    // 100 old matches, 70 newer items without one; the index reads 80 rows at a time,
    // the newest first, and stops after each of its first two batches until let go.
    const QList<ObjectId> old = addTexts(100, QStringLiteral("needle "));
    addTexts(70, QStringLiteral("hay "));
    HeldSearchIndex &held = holdIndex(80, 2);
    QuickMenuViewState &s = makeState();
    s.prepareForShow();
    s.loadCurrentTab();
    held.index.prepare();
    held.waitForBatches(1);

    typeSearch(QStringLiteral("needle"));
    held.letGo(1);
    // The first batch held 70 newer items and the ten newest matches: those answer.
    ASSERT_TRUE(settleUntil([&] { return !results().isEmpty(); }));
    EXPECT_EQ(results(), QList<ObjectId>(old.crbegin(), old.crbegin() + 10));
    EXPECT_FALSE(held.index.isReady());
    held.letGo(1);
    ASSERT_TRUE(settleUntil([&] { return results().size() == 100; }));
    EXPECT_EQ(results(), QList<ObjectId>(old.crbegin(), old.crend()));
}

TEST_F(SearchTest, AtMost200ResultsInHistoryOrder)
{
    const QList<ObjectId> ids = addTexts(230, QStringLiteral("common "));
    QuickMenuViewState &s = makeState();
    s.prepareForShow();
    s.loadCurrentTab();
    typeSearch(QStringLiteral("common"));
    ASSERT_TRUE(settleUntil([&] { return results().size() == 200; }));
    EXPECT_EQ(results().first(), ids.last());
    EXPECT_EQ(results()[199], ids[30]);
}

TEST_F(SearchTest, PinyinAliasAndOcrTextOverTheWholeHistory)
{
    qv::HistoryItem *chinese = textItem(QStringLiteral("你好世界"), 1);
    qv::HistoryItems::refreshDerivedFields(*chinese); // the transliteration, at once
    qv::HistoryItem *aliased = textItem(QStringLiteral("unrelated"), 2);
    aliased->setAlias(QStringLiteral("Passport number"));
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    qv::HistoryItem *image = item({{QStringLiteral("public.png"), png},
                                   {qv::PasteboardType::ocrText.rawValue(), QByteArray("Invoice 2024")}},
                                  3);
    ASSERT_TRUE(save());
    QuickMenuViewState &s = makeState();
    s.prepareForShow();
    s.loadCurrentTab();
    struct Case {
        QString text;
        ObjectId expected;
    };
    const QString pinyin = qv::CoreUtils::latinized(QStringLiteral("你好"));
    for (const Case &c : {Case{pinyin, chinese->objectId()}, Case{QStringLiteral("passport"), aliased->objectId()},
                          Case{QStringLiteral("invoice 2024"), image->objectId()}}) {
        SCOPED_TRACE(c.text.toStdString());
        typeSearch(c.text);
        ASSERT_TRUE(settleUntil([&] { return results() == QList<ObjectId>{c.expected}; }));
    }
}

TEST_F(SearchTest, AStoreChangeIsSearchedAtTheNextRefresh)
{
    addTexts(5, QStringLiteral("apple "));
    QuickMenuViewState &s = makeState();
    s.prepareForShow();
    s.loadCurrentTab();
    typeSearch(QStringLiteral("apple"));
    ASSERT_TRUE(settleUntil([&] { return results().size() == 5 && s.hasValidSearchCandidates(); }));
    const quint64 generation = s.searchSnapshotGeneration();

    // The whole history's index follows the save; the refresh searches it again.
    const QList<ObjectId> added = addTexts(2, QStringLiteral("apple pie "));
    s.refresh(QStringLiteral("core-data-change"));
    EXPECT_GT(s.searchSnapshotGeneration(), generation);
    ASSERT_TRUE(settleUntil([&] { return results().size() == 7; }));
    EXPECT_EQ(results().first(), added.last());
}

TEST_F(SearchTest, ResultsOfReplacedDataAreNeverPublished)
{
    addTexts(5, QStringLiteral("melon "));
    QuickMenuViewState &s = makeState();
    s.prepareForShow();
    s.loadCurrentTab();
    int publications = 0;
    QObject::connect(&s, &QuickMenuViewState::searchPublished, &s, [&] { ++publications; });
    typeSearch(QStringLiteral("melon"));
    // The tab is loaded again before the workers answer: what they found is dropped.
    s.loadCurrentTab();
    s.setCurrentTab(s.tabs()[1]);
    settleUntil([] { return false; }, 300);
    EXPECT_EQ(publications, 0);
    EXPECT_TRUE(results().isEmpty());
}

TEST_F(SearchTest, ATabChangeDuringASearchStillLoadsTheNewTab)
{
    const QList<ObjectId> ids = addTexts(4, QStringLiteral("kiwi "));
    qv::GroupItem *fav = qv::Lists(*manager).favoriteList();
    fav->addItemsObject(ctx().existing<qv::HistoryItem>(ids[0]));
    ASSERT_TRUE(save());
    QuickMenuViewState &s = makeState();
    s.prepareForShow();
    s.loadCurrentTab();
    typeSearch(QStringLiteral("kiwi"));
    ASSERT_TRUE(settleUntil([&] { return results().size() == 4; }));
    s.setCurrentTab(s.tabs()[1]);
    EXPECT_TRUE(s.searchFieldText().isEmpty());
    // The text cleared by the tab change settles later; the tab's load must survive it.
    time().advance(QuickMenuViewState::kSearchDebounce * 2);
    ASSERT_TRUE(settleUntil([&] { return s.historyItems() == QList<ObjectId>{ids[0]}; }));
    EXPECT_TRUE(s.search().isEmpty());
}

TEST_F(SearchTest, OtherListsSearchTheirOwnItemsAndKeepTheCandidates)
{
    const QList<ObjectId> ids = addTexts(6, QStringLiteral("grape "));
    qv::GroupItem *fav = qv::Lists(*manager).favoriteList();
    for (int i : {0, 2})
        fav->addItemsObject(ctx().existing<qv::HistoryItem>(ids[i]));
    ASSERT_TRUE(save());
    QuickMenuViewState &s = makeState();
    s.prepareForShow();
    s.setCurrentTab(s.tabs()[1]);
    time().runPending();
    typeSearch(QStringLiteral("grape"));
    ASSERT_TRUE(settleUntil([&] { return results().size() == 2; }));
    EXPECT_TRUE(s.hasValidSearchCandidates());
    typeSearch(QStringLiteral("grape 2"));
    ASSERT_TRUE(settleUntil([&] { return results() == QList<ObjectId>{ids[2]}; }));
}

TEST_F(SearchTest, TheReaderReadsTextsOnlyInOrder)
{
    addTexts(3, QStringLiteral("row "));
    std::unique_ptr<qv::SqliteDatabase> db = manager->persistentContainer()->openConnection();
    ASSERT_TRUE(db);
    const qv::SearchCandidateReader reader({});
    auto all = reader.readAll(*db);
    ASSERT_EQ(all->size(), 3u);
    const qint64 newest = all->rowAt(0);
    const qint64 oldest = all->rowAt(2);
    auto some = reader.readRows(*db, {oldest, 999999, newest});
    ASSERT_EQ(some->size(), 2u);
    EXPECT_EQ(some->rowAt(0), oldest);
    EXPECT_EQ(some->rowAt(1), newest);
    EXPECT_GT(all->textBytes(), 0u);
}

} // namespace
