// Copy and split: every line of the text becomes an item as a copy of that line would,
// whatever the text's encoding, dated by the clock every other copy is dated by.
#include "CaptureFixture.h"

#include <functional>
#include <string>
#include <vector>

using namespace qv;
using namespace qvtest;
namespace T = qvtest::TypeNames;

namespace {

// A split text and what each of its lines keeps, first line first: its bytes and the title
// a copy of those bytes gets.
struct SplitText {
    QByteArray text;
    QList<QByteArray> lines;
    QStringList titles;
};

// A short text is cut on the GUI thread, one of this many lines a batch at a time.
constexpr int kShortLines = 3;
constexpr int kBatchedLines = 40;
static_assert(kShortLines < Clipboard::kSplitOffThreadLines && kBatchedLines >= Clipboard::kSplitOffThreadLines);

QByteArray numbered(const char *text, int i, int count)
{
    return QByteArray(text) + ' ' + QByteArray::number(i) + " of " + QByteArray::number(count);
}

// The title of a line of ASCII and single Latin-1 bytes: each of those bytes, which UTF-8
// cannot read, shown as U+FFFD.
QString titleOf(const QByteArray &line)
{
    QString title;
    for (const char b : line)
        title += uchar(b) < 0x80 ? QChar(QLatin1Char(b)) : QChar(0xFFFD);
    return title;
}

} // namespace

TEST_F(CaptureTest, SplitLinesKeepTheirBytesWhateverTheTextsEncoding)
{
    struct Case {
        const char *name;
        std::function<SplitText(int count)> make;
    };
    const Case cases[] = {
        {"Latin-1 lines",
         [](int count) {
             SplitText s;
             for (int i = 1; i <= count; ++i) {
                 const QByteArray line = numbered("caf\xE9 cr\xE8me line", i, count);
                 s.text += line + '\n';
                 s.lines << line;
                 s.titles << titleOf(line);
             }
             return s;
         }},
        {"one line with a stray byte",
         [](int count) {
             SplitText s;
             for (int i = 1; i <= count; ++i) {
                 const QByteArray line = numbered(i == 2 ? "stray \xFF byte" : "plain line", i, count);
                 s.text += line + '\n';
                 s.lines << line;
                 s.titles << titleOf(line);
             }
             return s;
         }},
        {"CR LF, empty lines and a lone CR",
         [](int count) {
             SplitText s;
             for (int i = 1; i <= count; ++i) {
                 const QByteArray line = numbered(i == 1 ? "a\rb" : i == 3 ? "r\xE9sum\xE9" : "crlf line", i, count);
                 s.text += line + (i == 2 ? "\r\n\r\n\n" : "\r\n");
                 s.lines << line;
                 s.titles << titleOf(line);
             }
             return s;
         }},
    };
    for (const Case &c : cases) {
        for (const int count : {kShortLines, kBatchedLines}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(count) + " lines");
            const SplitText s = c.make(count);
            const qsizetype before = items().size();
            const qsizetype hooksBefore = hooked.size();
            clipboard->setSplitChangeCount(pasteboard.changeCount() + 1);
            copy({{T::string, s.text}, {T::html, "<p>not kept</p>"}});
            // The lines are in once the hooks have had them (a batch is in the store a moment
            // before the GUI thread hands it to them).
            const auto hookedLines = [&] {
                qsizetype n = 0;
                for (qsizetype h = hooksBefore; h < hooked.size(); ++h)
                    n += hooked.at(h).size();
                return n;
            };
            ASSERT_TRUE(waitUntil([&] { return hookedLines() >= s.lines.size(); })) << hookedLines() << " lines";
            settle();
            EXPECT_EQ(hookedLines(), s.lines.size());
            const QList<HistoryItem *> all = items();
            ASSERT_EQ(all.size(), before + s.lines.size());
            for (qsizetype i = 0; i < s.lines.size(); ++i) {
                HistoryItem *item = all.at(i);
                EXPECT_EQ(typesOf(item), QStringList{T::string}) << "line " << i + 1;
                EXPECT_EQ(dataOf(item, T::string), s.lines.at(i)) << "line " << i + 1;
                EXPECT_EQ(item->title(), s.titles.at(i)) << "line " << i + 1;
            }
        }
    }
    EXPECT_EQ(contentCount(), items().size()); // no HTML of a split copy
}

// A text of line breaks only gives no line: the copy is kept whole rather than lost.
TEST_F(CaptureTest, ASplitWithoutALineKeepsTheCopyAsOneItem)
{
    for (const int count : {kShortLines, kBatchedLines}) {
        SCOPED_TRACE(count);
        const QByteArray html = "<p>words " + QByteArray::number(count) + "</p>";
        const qsizetype before = items().size();
        clipboard->setSplitChangeCount(pasteboard.changeCount() + 1);
        copy({{T::string, QByteArray(count, '\n')}, {T::html, html}});
        ASSERT_EQ(items().size(), before + 1);
        EXPECT_EQ(typesOf(items().first()), (QStringList{T::html, T::string}));
        EXPECT_EQ(dataOf(items().first(), T::html), html);
        EXPECT_EQ(hooked.last(), QStringList{items().first()->persistentId()});
    }
}

// Copies that wait behind a large one are dated as they are read, each a millisecond after
// the one before however fast they come, so their dates run ahead of the wall clock. A split
// made then is dated after them, as every copy is, and a copy made after it after its lines:
// the history keeps the order in which they were made.
TEST_F(CaptureTest, SplitLinesAreDatedByTheClockOfEveryOtherCopy)
{
    constexpr int kWaiting = 50;
    // The hot key's copy of many lines, taken in a batch at a time, or a short text split
    // on the GUI thread (as the quick menu splits an item).
    for (const bool hotKey : {true, false}) {
        SCOPED_TRACE(hotKey ? "hot key" : "short text");
        const QByteArray tag = hotKey ? " (hot key)" : " (short)";
        const qsizetype before = items().size();
        QList<QByteArray> expected; // newest first
        const QByteArray large = QByteArray(Clipboard::kPrepareOffThreadBytes + 1, 'L') + tag;
        pasteboard.simulateCopy({{T::string, large}});
        clipboard->checkForChangesInPasteboard();
        expected.prepend(large);
        for (int i = 1; i <= kWaiting; ++i) {
            const QByteArray waiting = "waiting " + QByteArray::number(i) + tag;
            pasteboard.simulateCopy({{T::string, waiting}});
            clipboard->checkForChangesInPasteboard();
            expected.prepend(waiting);
        }
        QByteArray text;
        QList<QByteArray> lines;
        for (int i = 1; i <= (hotKey ? kBatchedLines : kShortLines); ++i) {
            lines << "split line " + QByteArray::number(i) + tag;
            text += lines.last() + '\n';
        }
        if (hotKey) {
            clipboard->setSplitChangeCount(pasteboard.changeCount() + 1);
            pasteboard.simulateCopy({{T::string, text}});
            clipboard->checkForChangesInPasteboard();
        } else {
            clipboard->splitAndStore(QString::fromLatin1(text));
        }
        expected = lines + expected;
        const QByteArray after = "after the split" + tag;
        pasteboard.simulateCopy({{T::string, after}});
        clipboard->checkForChangesInPasteboard();
        expected.prepend(after);

        ASSERT_TRUE(waitUntil([&] { return items().size() >= before + expected.size(); }, kWholeSplitMs));
        settle(kWholeSplitMs);
        const QList<HistoryItem *> all = items();
        ASSERT_EQ(all.size(), before + expected.size());
        std::vector<std::string> order, wanted;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            order.push_back(dataOf(all.at(i), T::string).left(40).toStdString());
            wanted.push_back(expected.at(i).left(40).toStdString());
        }
        EXPECT_EQ(order, wanted);
        // The lines share their copy's date: the copy after them is newer, the one before older.
        const QDateTime linesAt = all.at(1)->lastCopiedAt();
        for (qsizetype i = 1; i <= lines.size(); ++i)
            EXPECT_EQ(all.at(i)->lastCopiedAt(), linesAt) << "line " << i;
        EXPECT_GT(all.at(0)->lastCopiedAt(), linesAt);
        EXPECT_LT(all.at(lines.size() + 1)->lastCopiedAt(), linesAt);
    }
}
