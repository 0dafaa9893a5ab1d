// What an item derives from a very long or hostile copy (title, summary, pinyin, digest)
// is made from the beginning of the copy and stays small; the derivations agree with
// what the whole text would give.
#include "HistoryFixture.h"

#include "history/DedupeKey.h"
#include "history/HistoryWorkers.h"
#include "history/SearchIndex.h"
#include "history/ItemText.h"

#include "foundation/CoreUtils.h"
#include "store/ContentMetadata.h"

#include <QCoreApplication>
#include <QThreadPool>

using namespace qv;
using qvtest::kText;
using qvtest::waitUntil;

namespace {

QString repeated(const QString &unit, qsizetype times)
{
    QString s;
    s.reserve(unit.size() * times);
    for (qsizetype i = 0; i < times; ++i)
        s += unit;
    return s;
}

// Settles the derivations update() runs on the history's workers.
void settle()
{
    qv::historyWorkers()->waitForDone();
    QCoreApplication::processEvents();
}

} // namespace

using LongCopyTest = qvtest::HistoryFixture;

TEST_F(LongCopyTest, TitleFromTheHeadIsTheTitleOfTheWholeText)
{
    // Past the 64 KiB head and the 256 KiB window of the summary.
    const qsizetype far = 300 * 1000;
    const QString blanks(far, QLatin1Char(' '));
    const QString wide = repeated(QString(QChar(0x3000)), far / 3); // ideographic spaces
    const QString lines = repeated(QStringLiteral("line of text\n"), far / 13);
    const QString cjk = CoreUtils::randomChinese(int(far));
    const QStringList texts{
        QStringLiteral("abc") + blanks,
        blanks + QStringLiteral("abc"),
        QString(far, QLatin1Char('\n')) + QStringLiteral("abc") + QString(far, QLatin1Char('\n')),
        QStringLiteral("abc") + blanks + QStringLiteral("def"),
        wide + QStringLiteral("中") + wide,
        lines,
        QStringLiteral("a\r\nb") + lines,
        cjk,
        repeated(QStringLiteral("🇫🇷"), 200),
        QStringLiteral("short"),
    };
    for (const QString &text : texts) {
        const QString expected = ItemText::clean(text);
        HistoryItem *i = textItem(text);
        EXPECT_EQ(i->title(), expected) << text.left(20).toStdString();
        // The backfill reads the summary first, the bytes when the summary is blank.
        const QString fromSummary = ItemText::clean(i->contents().first()->metadata());
        EXPECT_EQ(ItemText::buildText(*i).value_or(QString()), fromSummary.isEmpty() ? expected : fromSummary);
        // Without a summary the title is read from the bytes.
        i->contents().first()->setMetadata(QString());
        i->contents().first()->setIsMetadataFull(false);
        EXPECT_EQ(ItemText::plainTextContent(*i), expected) << text.left(20).toStdString();
    }
}

TEST_F(LongCopyTest, TitleOfAHeadThatCannotTellAsksForMore)
{
    struct Case {
        QString head;
        std::optional<bool> more;
        std::optional<QString> title;
    };
    const QString hundred(100, QLatin1Char('x'));
    const Case cases[] = {
        {QStringLiteral(" a \n b "), false, QStringLiteral("a \u23CE b")},
        {QStringLiteral("  ") + hundred + QStringLiteral("yz"), std::nullopt, hundred + QStringLiteral("...")},
        {hundred + QStringLiteral("   "), std::nullopt, std::nullopt}, // only blanks seen after the 100th
        {hundred + QStringLiteral("   "), true, hundred + QStringLiteral("...")},
        {QStringLiteral("short "), true, QStringLiteral("short...")},
        {QStringLiteral("short"), std::nullopt, std::nullopt},
        {QString::fromUtf8("a\0b\n", 4) + hundred, std::nullopt, QString::fromUtf8("a\u2400b\u23CE") + hundred.left(96) + QStringLiteral("...")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ItemText::cleanHead(c.head, c.more), c.title) << c.head.toStdString();
}

TEST_F(LongCopyTest, LongTextsKeepSmallDerivedFieldsAndStaySearchable)
{
    // Three million bytes of CJK text, a Latin word early and one far beyond the summary.
    QString text = QStringLiteral("中文剪贴板") + CoreUtils::randomChinese(1000) + QStringLiteral(" findme ")
        + CoreUtils::randomChinese(1'000'000) + QStringLiteral(" toofar");
    const ObjectRef<HistoryItem> i = textItem(text);
    HistoryItems::update(*i, *manager);
    ASSERT_TRUE(waitUntil([&] { return !i->pinyin().isEmpty(); }));
    settle();
    const QString summary = i->contents().first()->metadata();
    EXPECT_FALSE(i->contents().first()->isMetadataFull());
    EXPECT_EQ(summary, text.left(2000));
    EXPECT_EQ(i->pinyin(), CoreUtils::latinized(text.left(ContentMetadata::kSummaryLimit)));
    EXPECT_LT(i->pinyin().size(), 2000 * 8);
    EXPECT_EQ(i->title(), ItemText::clean(text));
    EXPECT_EQ(i->contentsMd5(), DedupeKey::digest(*i));
    EXPECT_FALSE(ctx().hasChanges());
    SearchIndex index(*manager->persistentContainer());
    const auto found = [&](const QString &text) {
        SearchIndex::Rows rows;
        index.match(SearchQuery::from(text), 10, {}, [&](SearchIndex::Rows r) { rows = std::move(r); });
        index.waitForIdle();
        return rows == std::vector<qint64>{i->objectId().rowId()};
    };
    EXPECT_TRUE(found(QStringLiteral("zhongwen")));
    EXPECT_TRUE(found(QStringLiteral("findme")));
    EXPECT_FALSE(found(QStringLiteral("toofar"))); // past what search reads
}

TEST_F(LongCopyTest, LargeDigestsArriveLaterAndOnlyTheNewestUpdateLands)
{
    const QByteArray big(2 * 1024 * 1024, 'a');
    const ObjectRef<HistoryItem> i = item({{kText, big}});
    ASSERT_TRUE(save());
    HistoryItems::update(*i, *manager);
    EXPECT_TRUE(i->contentsMd5().isEmpty()); // over a megabyte: computed on the thread pool
    // Changed meanwhile: the first result is outdated and must not land after the second.
    ItemContents::addContent(*i, QString(QByteArray(2 * 1024 * 1024, 'b')), kText);
    HistoryItems::update(*i, *manager);
    settle();
    EXPECT_EQ(i->contentsMd5(), DedupeKey::digest(*i));
    EXPECT_EQ(i->contentsMd5(), CoreUtils::md5(QStringLiteral("text|") + CoreUtils::md5(QByteArray(2 * 1024 * 1024, 'b'))));
    EXPECT_FALSE(ctx().hasChanges());

    // Deleted before its digest is done: nothing lands, nothing breaks.
    HistoryItem *gone = item({{kText, big + "x"}});
    HistoryItems::update(*gone, *manager);
    HistoryItems::deleteWithContents(*gone, *manager);
    settle();
    EXPECT_FALSE(ctx().hasChanges());
    EXPECT_EQ(ctx().count(FetchRequest(EntityKind::HistoryItem)), 1);
}

TEST_F(LongCopyTest, HtmlOnlyCopiesGetTheirTitleAndTextInOnePass)
{
    QByteArray deep;
    for (int n = 0; n < 20000; ++n)
        deep += "<div><span>";
    deep += "deep &amp; nested";
    QByteArray flat;
    while (flat.size() < 2 * 1024 * 1024)
        flat += "<p>Hello <b>world</b></p>";
    const QString flatTitle = ItemText::clean(repeated(QStringLiteral("Hello world\n"), 20));
    struct Case {
        const char *name;
        QByteArray html;
        QString title;
        std::optional<QString> text;
    };
    const Case cases[] = {
        {"20,000 levels", deep, QStringLiteral("deep & nested"), QStringLiteral("deep & nested")},
        {"2 MB flat", flat, flatTitle, repeated(QStringLiteral("Hello world\n"), flat.count("<p>")).chopped(1)},
        {"not UTF-8", QByteArray("<p>\xff</p>"), QString(), std::nullopt},
    };
    for (const Case &c : cases) {
        HistoryItem *i = item({{QStringLiteral("public.html"), c.html}});
        EXPECT_EQ(i->title(), c.title) << c.name;
        EXPECT_EQ(ItemText::buildText(*i).value_or(QString()), c.title) << c.name;
        EXPECT_EQ(ItemText::plainText(*i), c.text) << c.name;
        EXPECT_FALSE(ItemContents::text(*i)) << c.name << ": the plain text accessor stays for plain text";
    }
    // Plain text wins over rich text, and RTF over HTML.
    HistoryItem *both = item({{QStringLiteral("public.html"), QByteArray("<b>web</b>")},
                              {QStringLiteral("public.rtf"), QByteArray("{\\rtf1 rich}")}});
    EXPECT_EQ(ItemText::plainText(*both), QStringLiteral("rich"));
    HistoryItem *plain = item({{QStringLiteral("public.html"), QByteArray("<b>web</b>")}, {kText, QByteArray("plain")}});
    EXPECT_EQ(ItemText::plainText(*plain), QStringLiteral("plain"));
}
