// The copy stack's lists: what a copy does to them, what a paste does, opening, closing,
// pausing and the freeing of copies.
#include "CopyStackFixture.h"
#include "capture/HeldContentPool.h"

#include "history/DedupeKey.h"
#include "history/HistoryItems.h"
#include "history/ItemFetches.h"
#include "store/ManagedObjectContext.h"

#include <QSignalSpy>

#include <ostream>

using qv::CopyStack;
using qv::PasteStackOrder;

namespace qvtest {

namespace {

struct InsertCase {
    const char *name;
    PasteStackOrder order;
    int random;
    QStringList pending;
    qint64 insertTo; // display index, with one used item before the pending ones
};
void PrintTo(const InsertCase &c, std::ostream *os) { *os << c.name; }

} // namespace

class CopyStackInsertTest : public CopyStackTest, public ::testing::WithParamInterface<InsertCase> {};

TEST_P(CopyStackInsertTest, ANewCopyGoesWhereTheOrderSays)
{
    const InsertCase c = GetParam();
    stack->open();
    copyAll({QStringLiteral("u"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    stack->setCurrent(1); // "u" used, a b c pending
    qv::Defaults::pasteStackOrder.set(c.order);
    nextRandom = c.random;
    copyText(QStringLiteral("n"));
    EXPECT_EQ(pending(), c.pending);
    EXPECT_EQ(usedTexts(), QStringList{QStringLiteral("u")});
    EXPECT_EQ(stack->insertAction().insertTo, std::optional<qint64>(c.insertTo));
    // The pasteboard holds the first pending item again.
    EXPECT_EQ(clipboardText(), c.pending.first());
}

INSTANTIATE_TEST_SUITE_P(
    Orders, CopyStackInsertTest,
    ::testing::Values(InsertCase{"stack", PasteStackOrder::stack, 0, {"n", "a", "b", "c"}, 1},
                      InsertCase{"queue", PasteStackOrder::queue, 0, {"a", "b", "c", "n"}, 4},
                      InsertCase{"shuffleMiddle", PasteStackOrder::shuffle, 2, {"a", "b", "n", "c"}, 3},
                      InsertCase{"shuffleEnd", PasteStackOrder::shuffle, 3, {"a", "b", "c", "n"}, 4}),
    [](const auto &info) { return std::string(info.param.name); });

// Copy and split: the lines join in the order they were copied, and a stack pastes the
// last line first.
TEST_F(CopyStackTest, SplitLinesJoinInLineOrderAndReversedOnlyForTheStackOrder)
{
    struct Case {
        PasteStackOrder order;
        QStringList pending;
    };
    for (const Case &c : {Case{PasteStackOrder::queue, {"a", "l1", "l2", "l3"}},
                          Case{PasteStackOrder::shuffle, {"a", "l1", "l2", "l3"}},
                          Case{PasteStackOrder::stack, {"l3", "l2", "l1", "a"}}}) {
        nextRound();
        qv::Defaults::pasteStackOrder.set(c.order);
        nextRandom = 1; // shuffle: after "a"
        stack->open();
        copyText(QStringLiteral("a"));
        clipboard->splitAndStore(QStringLiteral("l1\nl2\nl3"));
        settle();
        EXPECT_EQ(pending(), c.pending) << qv::rawValue(c.order).toStdString();
    }
}

TEST_F(CopyStackTest, APausedOrClosedStackCollectsNothing)
{
    stack->open();
    copyText(QStringLiteral("a"));
    stack->togglePause();
    EXPECT_EQ(stack->state(), CopyStack::State::paused);
    copyText(QStringLiteral("while paused"));
    EXPECT_EQ(pending(), QStringList{QStringLiteral("a")});
    // The paste key still gives the current item: it is back on the clipboard.
    EXPECT_EQ(clipboardText(), QStringLiteral("a"));
    stack->close();
    copyText(QStringLiteral("while closed"));
    EXPECT_EQ(pending(), QStringList{QStringLiteral("a")});
    EXPECT_EQ(clipboardText(), QStringLiteral("while closed"));
    // Pausing a closed stack does not start it.
    stack->togglePause();
    EXPECT_EQ(stack->state(), CopyStack::State::closed);
}

// The stack's own writes are told apart by what marks them, never by when a change
// comes: every copy of another program is collected, in order, however soon after the
// stack wrote the clipboard or during a paste.
TEST_F(CopyStackTest, OwnWritesAreNotCollectedAgainButEveryOtherCopyIs)
{
    auto copyNow = [this](const char *text) {
        pasteboard.simulateCopy({{TypeNames::string, QByteArray(text)}});
        clipboard->checkForChangesInPasteboard();
        settle();
    };
    stack->open();
    testing::internal::CaptureStdout();
    copyAll({"one", "two", "three", "four", "five", "six"});
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(pending(), (QStringList{"one", "two", "three", "four", "five", "six"}));
    EXPECT_EQ(out.find("suppress"), std::string::npos) << out;
    ASSERT_EQ(clipboardText(), QStringLiteral("one")) << "the stack wrote its first item";
    // Its own write, seen by the monitor again, is no copy.
    const int writes = int(pasteboard.writes().size());
    clipboard->checkForChangesInPasteboard();
    settle();
    EXPECT_EQ(stack->pendingCount(), 6);
    EXPECT_EQ(int(pasteboard.writes().size()), writes);
    // A copy made during a paste, between the key and the stack's advance, is collected.
    listener.press();
    advance(10);
    copyNow("during paste");
    advance(CopyStack::kConsumeDelayMs + CopyStack::kPreloadDelayMs + 10);
    EXPECT_EQ(pending(), (QStringList{"two", "three", "four", "five", "six", "during paste"}));
    EXPECT_EQ(usedTexts(), QStringList{"one"});
    // The same content as the stack's write, within 5 s, is taken for the stack's own
    // write once (the trace names the copy hash, a digest, never the text); copied again
    // it is collected.
    stack->clear();
    copyNow("a");
    ASSERT_EQ(clipboardText(), QStringLiteral("a"));
    advance(1500);
    const QString hash = CopyStack::copyHash(*stack->orderedStack().first());
    testing::internal::CaptureStdout();
    copyNow("a");
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(pending(), QStringList{QStringLiteral("a")});
    EXPECT_NE(out.find("[CopyStack] ignore internal paste copy hash=" + hash.toStdString() + "\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("hash=\n"), std::string::npos) << out;
    copyNow("a");
    EXPECT_EQ(pending(), (QStringList{QStringLiteral("a"), QStringLiteral("a")}));
}

TEST_F(CopyStackTest, ALargeCopyIsToldFromTheStacksOwnWriteByTheDigestTakenOnTheWorker)
{
    // Hundreds of kilobytes, made ready on a worker as tens of megabytes are: while the
    // worker is held the GUI thread goes on without it; then the stack collects it, knows
    // its own write of it by the digest the worker took (no hashing of the copy on the GUI
    // thread), and writes it back byte for byte, its marker carrying the same bytes.
    const QByteArray large = QStringLiteral("\u7684\u4e00 a long copied line\n").repeated(20000).toUtf8();
    ASSERT_GT(large.size(), qv::Clipboard::kPrepareOffThreadBytes);
    auto copyBytes = [this](const QByteArray &bytes) {
        pasteboard.simulateCopy({{TypeNames::string, bytes}});
        clipboard->checkForChangesInPasteboard();
        settle();
    };
    // Waits until the stack holds `count` copies, the last one the small text `last`.
    auto collected = [this](int count, const QString &last) {
        return qvtest::waitUntil([&] {
            settle();
            return stack->pendingCount() == count && pending().last() == last;
        });
    };
    stack->open();
    {
        qvtest::HeldContentPool held;
        copyBytes(large);
        copyBytes("small after it"); // waits for the large one
        EXPECT_EQ(stack->pendingCount(), 0);
    }
    ASSERT_TRUE(collected(2, QStringLiteral("small after it")));
    qv::HistoryItem *copy = stack->orderedStack().first();
    EXPECT_TRUE(qv::ItemContents::textUtf8(*copy) == large);
    EXPECT_EQ(CopyStack::copyHash(*copy), qv::DedupeKey::digest(*copy).value_or(QStringLiteral("none")));
    const QList<qv::PasteboardItem> written = pasteboard.items();
    ASSERT_FALSE(written.isEmpty());
    EXPECT_TRUE(written.first().data(TypeNames::string) == large);
    EXPECT_TRUE(written.first().data(qv::PasteboardType::pasteStack.rawValue()) == large);

    // Its own write is no copy; another program's copy of the same bytes within 5 s is
    // taken for it once, then collected; every other copy is collected.
    const int writes = int(pasteboard.writes().size());
    clipboard->checkForChangesInPasteboard();
    settle();
    EXPECT_EQ(stack->pendingCount(), 2);
    EXPECT_EQ(int(pasteboard.writes().size()), writes);
    advance(1000);
    copyBytes(large);
    copyBytes(large);
    copyBytes("second small");
    ASSERT_TRUE(collected(4, QStringLiteral("second small")));
    EXPECT_TRUE(qv::ItemContents::textUtf8(*stack->orderedStack().at(2)) == large);
}

// A copy that is still being read when the stack would write its waiting item keeps the
// clipboard: the stack writes once that copy has come in.
TEST_F(CopyStackTest, ACopyBeingReadKeepsTheClipboardUntilItIsCollected)
{
    stack->open();
    copyText(QStringLiteral("one"));
    ASSERT_EQ(clipboardText(), QStringLiteral("one"));
    pasteboard.simulateCopy({{TypeNames::string, QByteArray("two")}});
    clipboard->checkForChangesInPasteboard();
    // The next copy comes before the stack's turn to write for "two".
    pasteboard.simulateCopyBeingRead({qv::PasteboardItem{{{TypeNames::string, QByteArray("three")}}}});
    clipboard->checkForChangesInPasteboard();
    const qsizetype writes = pasteboard.writes().size();
    settle();
    EXPECT_EQ(pasteboard.writes().size(), writes) << "the copy being read was taken away";
    pasteboard.finishReading();
    clipboard->checkForChangesInPasteboard();
    settle();
    EXPECT_EQ(pending(), (QStringList{"one", "two", "three"}));
    EXPECT_EQ(clipboardText(), QStringLiteral("one"));
}

// Trace lines name a copy's title by its length only: copied text never reaches a log.
TEST_F(CopyStackTest, TheFirstItemTraceGivesTheTitlesLengthNotTheTitle)
{
    stack->open();
    testing::internal::CaptureStdout();
    copyText(QStringLiteral("secret words"));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\u2B55\uFE0F firstToClipboard() title.length=12\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("secret"), std::string::npos) << out;

    struct Case {
        QString title; // null: no title
        QString trace;
    };
    for (const Case &c : {Case{QString(), QStringLiteral("title=nil")}, Case{QStringLiteral(""), QStringLiteral("title.length=0")},
                          Case{QStringLiteral("\u00e9t\u00e9"), QStringLiteral("title.length=3")}}) {
        qv::HistoryItem *item = stack->orderedStack().first();
        item->setTitle(c.title);
        EXPECT_EQ(CopyStack::titleTrace(*item), c.trace);
    }
}

TEST_F(CopyStackTest, ConsumingMovesToUsedAndRefillsOrRemoves)
{
    struct Step {
        QStringList pending;
        QStringList used;
    };
    struct Case {
        bool removeAfterPaste;
        QList<Step> steps; // after each consumption
    };
    const QList<Case> cases{
        {false, {{{"b", "c"}, {"a"}}, {{"c"}, {"a", "b"}}, {{"a", "b", "c"}, {}}}},
        {true, {{{"b", "c"}, {}}, {{"c"}, {}}, {{}, {}}, {{}, {}}}},
    };
    for (const Case &c : cases) {
        nextRound();
        qv::Defaults::removeAfterPaste.set(c.removeAfterPaste);
        stack->open();
        copyAll({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        for (const Step &s : c.steps) {
            stack->onConsumed();
            EXPECT_EQ(pending(), s.pending) << "removeAfterPaste=" << c.removeAfterPaste;
            EXPECT_EQ(usedTexts(), s.used) << "removeAfterPaste=" << c.removeAfterPaste;
        }
    }
}

TEST_F(CopyStackTest, FlippingTheOrderReversesThePendingItems)
{
    stack->open();
    copyAll({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    stack->setStackOrder(true);
    EXPECT_EQ(pending(), (QStringList{"c", "b", "a"}));
    qv::Defaults::pasteStackOrder.set(PasteStackOrder::stack);
    copyText(QStringLiteral("n"));
    EXPECT_EQ(pending(), (QStringList{"n", "c", "b", "a"}));
}

TEST_F(CopyStackTest, ToggleKeepsTheListsAndOpeningWithItemsReplacesThem)
{
    stack->toggle();
    copyAll({QStringLiteral("a"), QStringLiteral("b")});
    stack->onConsumed();
    stack->toggle();
    stack->toggle();
    EXPECT_EQ(pending(), QStringList{QStringLiteral("b")});
    EXPECT_EQ(usedTexts(), QStringList{QStringLiteral("a")});

    // Items chosen elsewhere: copies of history items, first given pasted first.
    QList<qv::HistoryItem *> chosen;
    for (const QString &t : {QStringLiteral("x"), QStringLiteral("y")}) {
        auto *c = bridge->makeContent(TypeNames::string, t.toUtf8());
        chosen << bridge->insertNew({c}, QStringLiteral("org.kde.kate"));
    }
    stack->open(chosen);
    EXPECT_EQ(pending(), (QStringList{"x", "y"}));
    EXPECT_TRUE(usedTexts().isEmpty());
    EXPECT_NE(stack->orderedStack().first(), chosen.first()) << "the stack holds copies, not the history's items";
    EXPECT_EQ(clipboardText(), QStringLiteral("x"));
}

TEST_F(CopyStackTest, ClosingTearsDownTheListenerAndTheHotKeys)
{
    stack->open();
    EXPECT_TRUE(listener.isListening());
    for (const QString &name : CopyStack::openStackHotKeys())
        EXPECT_TRUE(grabbed(name)) << name.toStdString();
    QSignalSpy closePanel(stack.get(), &CopyStack::closePanelRequested);
    stack->close();
    EXPECT_EQ(closePanel.count(), 1);
    EXPECT_FALSE(listener.isListening());
    for (const QString &name : CopyStack::openStackHotKeys())
        EXPECT_FALSE(grabbed(name)) << name.toStdString();
    EXPECT_FALSE(grabbed(CopyStack::pasteNextHotKey()));
}

TEST_F(CopyStackTest, CopiesAreFreedWhenNeitherListHoldsThem)
{
    qv::ManagedObjectContext &copies = *store.manager->memoryPersistentContainer()->viewContext();
    stack->open();
    copyAll({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    EXPECT_EQ(stack->liveCopyCount(), 3);
    stack->removeItem(0);
    EXPECT_EQ(stack->liveCopyCount(), 2);
    qv::Defaults::removeAfterPaste.set(true);
    stack->onConsumed();
    EXPECT_EQ(stack->liveCopyCount(), 1);
    stack->clear();
    EXPECT_EQ(stack->liveCopyCount(), 0);
    // Items and their contents are gone from the in-memory store.
    EXPECT_EQ(copies.registeredObjectCount(), 0);
    EXPECT_EQ(copies.releasedObjectCount(), 0);
}

// The stack holds its own unsaved copies by identifier: release passes of both stores, and
// the history items the copies came from being deleted, leave what it pastes unchanged.
TEST_F(CopyStackTest, KeepsItsCopiesThroughReleasePassesAndDeletesInTheHistory)
{
    qv::ManagedObjectContext &copies = *store.manager->memoryPersistentContainer()->viewContext();
    qv::ManagedObjectContext &view = *store.manager->viewContext();
    stack->open();
    copyAll({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    ASSERT_EQ(pending(), (QStringList{"a", "b", "c"}));
    for (qv::HistoryItem *i : qv::ItemFetches::all(view))
        qv::HistoryItems::removeWithoutSave(*i);
    ASSERT_TRUE(store.manager->saveViewContext(QStringLiteral("test")));
    for (const QString expected : {"a", "b", "c"}) {
        view.releaseUnusedObjects();
        copies.releaseUnusedObjects();
        EXPECT_EQ(clipboardText(), expected);
        listener.press();
        settle();
        advance(qv::CopyStack::kConsumeDelayMs);
        advance(qv::CopyStack::kPreloadDelayMs);
        advance(300);
    }
    EXPECT_EQ(pending(), (QStringList{"a", "b", "c"})) << "all pasted: the stack starts over";
    EXPECT_EQ(stack->liveCopyCount(), 3);
}

TEST_F(CopyStackTest, PostActionsFollowEachConsumption)
{
    struct Case {
        const char *postAction;
        QList<qv::KeyEventPoster::Stroke> keys;
    };
    using S = qv::KeyEventPoster::Stroke;
    for (const Case &c : {Case{"enter", {S::KeypadEnter}}, Case{"tab", {S::Tab}}, Case{"none", {}}, Case{"text", {}},
                          Case{"bogus", {}}}) {
        nextRound();
        qv::UserDefaults::standard().set(qv::Defaults::postAction.name(), QString::fromLatin1(c.postAction));
        stack->open();
        copyText(QStringLiteral("a"));
        keys.clear();
        stack->onConsumed();
        advance(CopyStack::kPostActionDelayMs - 1);
        EXPECT_TRUE(keys.posted().isEmpty()) << c.postAction;
        advance(1);
        EXPECT_EQ(keys.posted(), c.keys) << c.postAction;
    }
}

// A heard paste key reaches the target together with us, so what the next paste writes
// is on the clipboard before the key: a format or post action switched while the stack
// waits applies to the item already there.
TEST_F(CopyStackTest, SwitchingAFormatRewritesTheWaitingItemAtOnce)
{
    struct Case {
        const char *key;
        QVariant value;
        QString clipboard;
    };
    const Case cases[] = {
        {"upperCase", true, QStringLiteral("TWO  WORDS")},
        {"removeExtraSpaces", true, QStringLiteral("Two words")},
        {"postAction", QStringLiteral("text"), QStringLiteral("Two  words;")},
    };
    qv::Defaults::postActionText.set(QStringLiteral(";"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        nextRound();
        stack->open();
        copyText(QStringLiteral("Two  words"));
        ASSERT_EQ(clipboardText(), QStringLiteral("Two  words"));
        qv::UserDefaults::standard().set(QString::fromLatin1(c.key), c.value);
        settle();
        EXPECT_EQ(clipboardText(), c.clipboard);
        qv::UserDefaults::standard().remove(QString::fromLatin1(c.key));
        settle();
        EXPECT_EQ(clipboardText(), QStringLiteral("Two  words")) << "switched off again";
    }
    // Closed, the stack leaves the clipboard alone.
    stack->close();
    pasteboard.simulateCopy({{TypeNames::string, QByteArray("theirs")}});
    qv::UserDefaults::standard().set(QStringLiteral("upperCase"), true);
    settle();
    EXPECT_EQ(clipboardText(), QStringLiteral("theirs"));
    qv::UserDefaults::standard().remove(QStringLiteral("upperCase"));
}

TEST_F(CopyStackTest, PostActionTextFollowsTextButNotImagesOrFiles)
{
    qv::Defaults::postAction.set(qv::PostActionType::text);
    qv::Defaults::postActionText.set(QStringLiteral(";"));
    stack->open();
    copyText(QStringLiteral("word"));
    EXPECT_EQ(clipboardText(), QStringLiteral("word;"));
    const QList<qv::PasteboardContent> written = pasteboard.writes().last();
    EXPECT_TRUE(std::any_of(written.cbegin(), written.cend(), [](const auto &c) { return c.type == TypeNames::fromQuorvella; }));

    stack->clear();
    const QByteArray png = tinyPng();
    pasteboard.simulateCopy({{TypeNames::png, png}, {TypeNames::string, QByteArray("caption")}});
    clipboard->checkForChangesInPasteboard();
    settle();
    ASSERT_EQ(stack->pendingCount(), 1);
    const QList<qv::PasteboardContent> image = pasteboard.writes().last();
    const auto pngWritten = std::find_if(image.cbegin(), image.cend(), [](const auto &c) { return c.type == TypeNames::png; });
    ASSERT_NE(pngWritten, image.cend()) << "the image is written whole";
    EXPECT_EQ(pngWritten->data.value_or(QByteArray()), png);
    EXPECT_EQ(clipboardText(), QStringLiteral("caption"));
}

} // namespace qvtest
