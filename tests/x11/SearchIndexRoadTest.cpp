// The whole history's search index in the real program, over a history that another
// computer's sync folder filled with long texts (titles of 32 KiB shaped "aaaa...ab",
// pinyin of 64 KiB "aaaa...a", within the sync folder's caps): right after a start the
// quick menu's search finds the item that only the index can find, and Return pastes it
// into another program's text field, also when pressed before the answer has come;
// SIGTERM while the index reads ends the program in order at once.
#include "QuickMenuRoad.h"
#include "store/SqliteDatabase.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QUuid>

#include <gtest/gtest.h>

using namespace qvshell;

namespace {

constexpr int kLongItems = 1000;
constexpr int kNewerItems = 70; // more than the quick menu's first page load

// A profile whose store holds one item copied here ("plumber invoice 7731"), older than
// it kLongItems items of long, nearly alike texts as an import leaves them, and newer than
// it kNewerItems ordinary notes, so that the quick menu's loaded items do not hold it and
// only the whole history's index finds it (after the long texts, which it reads first).
struct LongTextsRoad {
    explicit LongTextsRoad(int longItems = kLongItems)
    {
        shell.start();
        EXPECT_TRUE(shell.waitFor("permission-check"));
        EXPECT_TRUE(copyWithXclip("plumber invoice 7731"));
        EXPECT_TRUE(qvtest::waitUntil([&] { return shell.run({QStringLiteral("get"), QStringLiteral("1")}).out == "plumber invoice 7731"; }));
        EXPECT_EQ(shell.terminate(), 0);

        qv::StoreError error;
        auto db = qv::SqliteDatabase::open(shell.storePath(), false, false, &error);
        EXPECT_TRUE(db) << error.description.toStdString();
        if (!db)
            return;
        const auto plant = [&](const QString &title, const QString &pinyin, qint64 at) {
            qv::SqlStatement st = db->prepare(QStringLiteral(
                "INSERT INTO HistoryItem (title, pinyin, lastCopiedAt, firstCopiedAt, numberOfCopies, persistentId, application) "
                "VALUES (?, ?, ?, ?, 1, ?, 'org.example.synced')"));
            st.bindAll({title, pinyin, at, at, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()});
            EXPECT_FALSE(st.step());
            EXPECT_TRUE(st.ok());
        };
        const QString title = QString(32 * 1024 - 1, QLatin1Char('a')) + QLatin1Char('b');
        const QString pinyin(64 * 1024, QLatin1Char('a'));
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        EXPECT_TRUE(db->exec(QStringLiteral("BEGIN")));
        for (int i = 0; i < longItems; ++i)
            plant(title, pinyin, now - 86'400'000 - i);
        for (int i = 0; i < kNewerItems; ++i) {
            const QString text = QStringLiteral("newer note %1").arg(i);
            plant(text, QStringLiteral("newernote%1").arg(i), now + 1000 + i);
            // Their text, so that a paste of one shows which it was.
            qv::SqlStatement st = db->prepare(QStringLiteral(
                "INSERT INTO HistoryItemContent (type, value, persistentId, metadata, isMetadataFull, item_id) "
                "VALUES ('public.utf8-plain-text', ?, ?, ?, 1, last_insert_rowid())"));
            st.bindAll({text.toUtf8(), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), text});
            EXPECT_FALSE(st.step());
            EXPECT_TRUE(st.ok());
        }
        EXPECT_TRUE(db->exec(QStringLiteral("COMMIT")));
    }

    // A text field of another program has the focus, as where a user presses the hot key.
    void focusField()
    {
        ASSERT_TRUE(field.startAccessibleAndWaitReady(kToolDir + QStringLiteral("/qv_paste_target"), {QStringLiteral("qv index field")}));
        const QString window = qvx::waitForWindow(qvx::WindowQuery::byName(QStringLiteral("qv index field")));
        tool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        ASSERT_TRUE(qvtest::waitUntil([&] {
            return QString::fromUtf8(tool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")})).trimmed() == window;
        }));
    }

    // The hot key in the field's program; true once the popup is shown with its cards.
    bool openQuickMenu()
    {
        tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("super+semicolon")});
        return shell.waitFor("quickmenu_open reason=showPanel")
               && !qvx::waitForWindow(qvx::WindowQuery::byName(QStringLiteral("^Quick Menu$"))).isEmpty();
    }

    Shell shell;
    qvx::Helper field;
};

} // namespace

// The quick menu's first search after a start finds the older item among the long texts
// while (or as soon as) the index reads them: the read of such texts no longer stalls.
// The item shows as the highlighted card, and Return pastes it into the field.
TEST(SearchIndexRoad, TheFirstSearchAfterAStartFindsTheItemBehindLongSyncedTexts)
{
    LongTextsRoad road;
    road.shell.start();
    ASSERT_TRUE(road.shell.waitFor("permission-check"));
    road.focusField();
    ASSERT_TRUE(road.openQuickMenu());
    tool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("plumber")});
    // Until the answer comes the newest notes stay highlighted; then the item is.
    EXPECT_TRUE(qvtest::waitUntil(
        [&] { return road.shell.run({QStringLiteral("get"), QStringLiteral("--selected")}).out == "plumber invoice 7731"; }, 15000))
        << road.shell.output().right(3000).constData();
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(qvtest::waitUntil([&] { return qmroad::fieldText(road.field) == QStringLiteral("plumber invoice 7731"); }))
        << road.field.output().constData();
    // The read went on to its end (an answer from what was read so far may come first).
    EXPECT_TRUE(road.shell.waitFor("[SearchIndex] read ended"));
    EXPECT_EQ(road.shell.terminate(), 0);
}

// Return pressed while the search's answer is still on its way (the index reads the long
// texts for seconds after a start) acts on that answer, never on the newer notes the
// cards still show: right after a start, "plumber" typed, Return 350 ms after the last
// key, and the field gets the item the search finds.
TEST(SearchIndexRoad, AReturnBeforeTheAnswerPastesWhatTheSearchFinds)
{
    LongTextsRoad road(8 * kLongItems);
    road.shell.start();
    ASSERT_TRUE(road.shell.waitFor("permission-check"));
    road.focusField();
    ASSERT_TRUE(road.openQuickMenu());
    tool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("plumber")});
    qmroad::pause(350);
    // Whether the answer is still on its way as Return is pressed depends on the machine's
    // pace (the long texts take the index most of a second to read on a busy one, less on
    // an idle one); the paste must be the same either way.
    const bool readBefore = road.shell.output().contains("[SearchIndex] read ended");
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
    // The answer, and so the paste, comes once the index has read the whole history: the
    // item is the oldest, read last. That read of 8,000 long texts takes its own time
    // (a few seconds in a release build on a busy machine, ten times that under the
    // sanitizers), so the test waits for the read and then for the paste that follows it.
    EXPECT_TRUE(road.shell.waitFor("[SearchIndex] read ended", 120000)) << road.shell.output().right(3000).constData();
    EXPECT_TRUE(qvtest::waitUntil([&] { return !qmroad::fieldText(road.field).isEmpty(); }))
        << road.shell.output().right(3000).constData();
    // Nothing else follows.
    qmroad::pause(500);
    EXPECT_EQ(qmroad::fieldText(road.field), QStringLiteral("plumber invoice 7731"))
        << (readBefore ? "the index had been read before Return" : "Return came before the index had been read");
    EXPECT_EQ(road.shell.terminate(), 0);
}

// SIGTERM while the index reads the long texts: the read stops at its next step and the
// program ends in order within two seconds (the shutdown once waited for the whole read).
TEST(SearchIndexRoad, SigtermWhileTheIndexReadsEndsTheProgramAtOnce)
{
    LongTextsRoad road;
    road.shell.start();
    ASSERT_TRUE(road.shell.waitFor("permission-check"));
    road.focusField();
    ASSERT_TRUE(road.openQuickMenu()); // the read begins as the quick menu opens
    ASSERT_TRUE(road.shell.waitFor("[SearchIndex] read started"));
    QElapsedTimer quitting;
    quitting.start();
    EXPECT_EQ(road.shell.terminate(), 0);
    // A bound of the behaviour (the program ends in every state within 2 s), not a figure
    // of its speed.
    EXPECT_LE(quitting.elapsed(), 2000);
    EXPECT_TRUE(road.shell.output().contains("[SearchIndex] read stopped")) << "the quit came after the read";
    EXPECT_TRUE(road.shell.output().contains("terminated"));
}
