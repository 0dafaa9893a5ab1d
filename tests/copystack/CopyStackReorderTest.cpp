// Reordering the copy stack's rows: making a row the next one, and moves by drag and drop
// named by the drag payload.
#include "CopyStackFixture.h"

#include <QUuid>

using qv::CopyStack;
using qv::DragPayload;
using qv::DropDestination;

namespace qvtest {

namespace {

// Used items, then pending items, as texts.
struct Lists {
    // In display order, and the display index runs on from here into the pending texts: with {"u",
    // "v"} used and {"a"} pending, index 0 is u and index 2 is a.
    QStringList used;
    // The first text here is the next item to be pasted; the boundary between the two lists is
    // what consuming an item moves.
    QStringList pending;
};

} // namespace

// Tables of expected lists drive the first two tests: fill() builds a starting state, payloadOf()
// and to() turn display indexes into the drag data that move() takes.
class CopyStackReorderTest : public CopyStackTest {
protected:
    // Opens the stack with `lists`: every text copied, then the used ones consumed.
    void fill(const Lists &lists)
    {
        stack->open();
        // Used texts are copied first because markUsed() consumes from the front; for {"a", "b"}
        // and {"c", "d"} it consumes two of four and leaves c next.
        copyAll(lists.used + lists.pending);
        stack->markUsed(int(lists.used.size()));
        // Both halves are checked before the test acts, so a wrong starting state shows up here
        // and not as a wrong move. ASSERT macros need a function returning void, which is why
        // fill() returns nothing.
        ASSERT_EQ(usedTexts(), lists.used);
        ASSERT_EQ(pending(), lists.pending);
    }
    // The result is dereferenced unchecked, so the index must name a row that exists at the time
    // of the call.
    DragPayload payloadOf(int displayIndex) const { return *stack->dragPayload(stack->displayId(displayIndex)); }
    // Only "before" and "after" read `displayIndex`; the other words ignore it.
    DropDestination to(const char *where, int displayIndex = 0) const
    {
        const QString w = QString::fromLatin1(where);
        if (w == QLatin1String("before"))
            return DropDestination::before(payloadOf(displayIndex));
        if (w == QLatin1String("after"))
            return DropDestination::after(payloadOf(displayIndex));
        if (w == QLatin1String("start"))
            return DropDestination::start();
        if (w == QLatin1String("end"))
            return DropDestination::end();
        // Any word not matched above lands here, so a misspelt one in a table acts as an
        // unresolved drop.
        return DropDestination::unresolved();
    }
};

// The row given becomes the number of used items: from two used, row 1 makes b pending again, row
// 3 consumes c, and row 2 changes nothing. Rows 9 and -1 are out of range and leave both lists
// alone.
TEST_F(CopyStackReorderTest, MakingARowTheNextOneMovesOnlyTheBoundary)
{
    struct Case {
        int row;
        Lists after;
    };
    for (const Case &c : {Case{1, {{"a"}, {"b", "c", "d"}}}, Case{3, {{"a", "b", "c"}, {"d"}}},
                          Case{0, {{}, {"a", "b", "c", "d"}}}, Case{2, {{"a", "b"}, {"c", "d"}}},
                          Case{9, {{"a", "b"}, {"c", "d"}}}, Case{-1, {{"a", "b"}, {"c", "d"}}}}) {
        nextRound();
        fill({{"a", "b"}, {"c", "d"}});
        stack->setCurrent(c.row);
        EXPECT_EQ(usedTexts(), c.after.used) << "row " << c.row;
        EXPECT_EQ(pending(), c.after.pending) << "row " << c.row;
        // A heard paste key is served from the clipboard: the new next item is there.
        if (c.row >= 0 && c.row < 4) {
            // Rows 0 to 3 leave at least one text pending, so first() has something to return.
            EXPECT_EQ(clipboardText(), c.after.pending.first()) << "row " << c.row;
        }
    }
}

// A moved row takes the side it lands on. Dropping a at the start, ahead of the used u, makes it
// used; dropping the used u after the pending a makes it pending again.
TEST_F(CopyStackReorderTest, DropsMoveTheDraggedRow)
{
    struct Case {
        const char *name;
        Lists before;
        int dragged;
        const char *where;
        int target;
        // What move() returns. It is true even when the order stays the same, as with a dropped
        // before its neighbour b, but false for a row dropped on itself.
        bool accepted;
        Lists after;
    };
    const QList<Case> cases{
        {"after the last", {{}, {"a", "b", "c"}}, 0, "after", 2, true, {{}, {"b", "c", "a"}}},
        {"before the first", {{}, {"a", "b", "c"}}, 2, "before", 0, true, {{}, {"c", "a", "b"}}},
        {"before the next row", {{}, {"a", "b", "c"}}, 0, "before", 1, true, {{}, {"a", "b", "c"}}},
        {"on itself", {{}, {"a", "b", "c"}}, 1, "after", 1, false, {{}, {"a", "b", "c"}}},
        {"to the end", {{}, {"a", "b", "c"}}, 0, "end", 0, true, {{}, {"b", "c", "a"}}},
        {"to the start, used first", {{"u"}, {"a", "b"}}, 1, "start", 0, true, {{"a", "u"}, {"b"}}},
        {"to the end, nothing pending", {{"u", "v"}, {"p"}}, 0, "end", 0, true, {{"v", "p", "u"}, {}}},
        {"used into pending", {{"u", "v"}, {"a"}}, 0, "after", 2, true, {{"v"}, {"a", "u"}}},
        {"unresolved", {{}, {"a", "b"}}, 0, "unresolved", 0, false, {{}, {"a", "b"}}},
    };
    for (const Case &c : cases) {
        nextRound();
        fill(c.before);
        // "to the end, nothing pending": the pending row is moved to the used list first.
        if (QByteArray(c.name) == "to the end, nothing pending")
            stack->markUsed(1);
        // Both payloads are built before move() runs, so `dragged` and `target` count rows in the
        // order before the drop.
        EXPECT_EQ(stack->move(payloadOf(c.dragged), to(c.where, c.target)), c.accepted) << c.name;
        EXPECT_EQ(usedTexts(), c.after.used) << c.name;
        EXPECT_EQ(pending(), c.after.pending) << c.name;
        // first() must not be called on an empty list, which the case with nothing pending
        // expects.
        if (!c.after.pending.isEmpty()) {
            EXPECT_EQ(clipboardText(), c.after.pending.first()) << c.name;
        }
    }
}

TEST_F(CopyStackReorderTest, APersistentIdAloneThatNamesTwoRowsIsRefused)
{
    auto *content = bridge->makeContent(TypeNames::string, QByteArray("twice"));
    qv::HistoryItem *original = bridge->insertNew({content}, QStringLiteral("org.kde.kate"));
    auto *other = bridge->makeContent(TypeNames::string, QByteArray("other"));
    // The same item is opened twice, so rows 0 and 2 share a persistent id and differ in their
    // object URI.
    stack->open({original, bridge->insertNew({other}, QStringLiteral("org.kde.kate")), original});
    const DragPayload last = payloadOf(2);
    // Both fields must be set: the id is used alone below, and the URI is dereferenced at the end.
    ASSERT_TRUE(last.persistentId && last.objectIDURI);
    EXPECT_FALSE(stack->move(DragPayload{std::nullopt, last.persistentId}, DropDestination::start()));
    EXPECT_EQ(pending(), (QStringList{"twice", "other", "twice"}));
    // With its object URI the payload names that very copy.
    EXPECT_TRUE(stack->move(last, DropDestination::before(payloadOf(0))));
    // Comparing texts could not tell the two copies apart, so the id at the front is compared; it
    // also shows that a row keeps its id when moved.
    EXPECT_EQ(stack->orderedStackIds().at(0).toString(), *last.objectIDURI);
    EXPECT_EQ(stack->currentIndex(DragPayload{std::nullopt, QStringLiteral("no such id")}), std::nullopt);
}

TEST_F(CopyStackReorderTest, ARowWhoseCopyIsGoneCannotBeMoved)
{
    fill({{}, {"a", "b"}});
    // Taken before the removal, since afterwards index 0 would name b.
    const DragPayload a = payloadOf(0);
    stack->removeItem(0);
    EXPECT_FALSE(stack->move(a, DropDestination::end()));
    EXPECT_EQ(pending(), QStringList{QStringLiteral("b")});
}

// Decoding needs no stack, so this is a plain TEST without the fixture. Input that names no row
// gives nullopt, not an empty payload.
TEST(DragPayloadTest, DecodesOnlyWhatNamesARow)
{
    // The braces are left out because decode() refuses a bare id that has them, as a case below
    // checks.
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString uri = QStringLiteral("x-quorvella-store://%1/HistoryItem/p4").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    struct Case {
        const char *name;
        QByteArray bytes;
        std::optional<DragPayload> payload;
    };
    // Unknown JSON fields are ignored if a known one is present, and white space around a bare URI
    // is dropped. The last input is kMaxBytes plus the 19 bytes of JSON around the value, so it is
    // over the limit.
    const QList<Case> cases{
        {"json both", DragPayload{uri, uuid}.toJson(), DragPayload{uri, uuid}},
        {"json one", QByteArray("{\"persistentId\":\"") + uuid.toUtf8() + "\",\"extra\":1}", DragPayload{std::nullopt, uuid}},
        {"json without fields", "{\"other\":\"x\"}", std::nullopt},
        {"digits", "  12345\n", std::nullopt},
        {"bare uri", "  " + uri.toUtf8() + "\n", DragPayload{uri, std::nullopt}},
        {"other scheme", "x-coredata://abc/HistoryItem/p1", std::nullopt},
        {"bare uuid", uuid.toUtf8(), DragPayload{std::nullopt, uuid}},
        {"uuid in braces", ("{" + uuid + "}").toUtf8(), std::nullopt},
        {"plain text", "hello", std::nullopt},
        {"not utf-8", QByteArray("\xff\xfe\xfd"), std::nullopt},
        {"empty", QByteArray(), std::nullopt},
        {"too large", "{\"persistentId\":\"" + QByteArray(DragPayload::kMaxBytes, 'a') + "\"}", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DragPayload::decode(c.bytes), c.payload) << c.name;
    const DragPayload idOnly{std::nullopt, uuid};
    // An absent field is left out of the JSON altogether, not written as null or as an empty
    // string.
    EXPECT_EQ(idOnly.toJson(), QByteArray("{\"persistentId\":\"") + uuid.toUtf8() + "\"}");
}

} // namespace qvtest
