// Keys typed right after the key that chooses what to paste, as a quick typist goes on
// typing, at several speeds. Where the choosing window goes with the paste (a digit or
// Return in the quick menu, the paste key while the copy stack is open), the other
// program's Qt field reads exactly what it held, the pasted text, then the keys typed after
// the choice, in the order typed. The pinned window stays and keeps the keys: what is
// typed after a row's label or Return is its own, handled in order after the paste.
#include "QuickMenuRoad.h"

#include <functional>

using namespace qvshell;
using namespace qmroad;

namespace {

// What the choosing key pastes: the newest item from the quick menu, the copy stack's new
// copy.
struct PastePath {
    const char *name;
    const char *choose; // the key, as xdotool names it
    // Gets the path ready (the field active, the window that takes the choice open) and
    // says what the choice will paste; empty when it could not be made ready.
    std::function<QString(Road &, int attempt)> ready;
};

void keys(const QStringList &names, int delayMs)
{
    xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QString::number(delayMs)} + names);
}

QString item(Road &road, int position)
{
    return QString::fromUtf8(road.shell.run({QStringLiteral("get"), QString::number(position)}).out);
}

QString activeName()
{
    return xdotool({QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")});
}

// Back to the field holding "x", nothing of the program open.
bool clean(Road &road)
{
    for (const auto &[title, hotKey] : {std::pair{"Pinned", "super+shift+semicolon"}, std::pair{"Copy Stack", "super+apostrophe"}})
        if (!windowNamed(QString::fromLatin1(title)).isEmpty()) {
            keys({QString::fromLatin1(hotKey)}, 12);
            if (!qvtest::waitUntil([&] { return windowNamed(QString::fromLatin1(title)).isEmpty(); }, 3000))
                return false;
        }
    if (!popupWindow().isEmpty()) {
        keys({QStringLiteral("Escape")}, 12);
        if (!road.popupClosed())
            return false;
    }
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), road.fieldWindow});
    if (!qvtest::waitUntil([&] { return activeWindow() == road.fieldWindow; }))
        return false;
    if (road.fieldText() != QStringLiteral("x"))
        keys({QStringLiteral("ctrl+a"), QStringLiteral("BackSpace"), QStringLiteral("x")}, 40);
    return qvtest::waitUntil([&] { return road.fieldText() == QStringLiteral("x"); });
}

const PastePath kPaths[] = {
    {"a digit in the quick menu", "1",
     [](Road &road, int) { return road.openPopup() ? item(road, 1) : QString(); }},
    {"Return in the quick menu", "Return",
     [](Road &road, int) {
         // The highlighted card is the newest item.
         return road.openPopup() && qvtest::waitUntil([&] { return road.shell.run({QStringLiteral("get"), QStringLiteral("--selected")}).out == item(road, 1).toUtf8(); })
                    ? item(road, 1)
                    : QString();
     }},
    {"the paste key with the copy stack open", "ctrl+v",
     [](Road &road, int attempt) {
         keys({QStringLiteral("super+apostrophe")}, 12);
         if (!qvtest::waitUntil([] { return !windowNamed(QStringLiteral("Copy Stack")).isEmpty(); }))
             return QString();
         // The field is the window the paste key goes to.
         if (!qvtest::waitUntil([&] { return activeWindow() == road.fieldWindow; }))
             return QString();
         const QString text = QStringLiteral("stacked %1").arg(attempt);
         const qsizetype written = road.shell.output().count("firstToClipboard()");
         if (!copyWithXclip(text.toUtf8()))
             return QString();
         if (!qvtest::waitUntil([&] { return road.shell.output().count("firstToClipboard()") > written; }))
             return QString();
         pause(200);
         return text;
     }},
};

TEST(TypedAfterAChoiceRoad, KeysTypedAfterTheChoiceFollowThePastedTextInOrderOnEveryPastePath)
{
    // Pasted items keep their places: the same key pastes the same item every time.
    Road road(QStringLiteral("qv_paste_target"), false, "quickMenuMoveToTop=false\npasteStackOrder=stack\n");
    int attempt = 0;
    for (const PastePath &path : kPaths) {
        for (const int delayMs : {0, 20, 60}) {
            SCOPED_TRACE(QStringLiteral("%1, keys %2 ms apart").arg(QLatin1String(path.name)).arg(delayMs).toStdString());
            ASSERT_TRUE(clean(road));
            const QString pasted = path.ready(road, ++attempt);
            ASSERT_FALSE(pasted.isEmpty()) << "the path could not be made ready";
            keys({QString::fromLatin1(path.choose), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")}, delayMs);
            const QString expected = QStringLiteral("x") + pasted + QStringLiteral("xyz");
            EXPECT_TRUE(qvtest::waitUntil([&] { return road.fieldText() == expected; }, 3000))
                << "the field reads \"" << road.fieldText().toStdString() << "\", not \"" << expected.toStdString() << "\"";
            // Nothing arrives late.
            pause(400);
            EXPECT_EQ(road.fieldText(), expected);
        }
    }
    EXPECT_TRUE(clean(road));
    EXPECT_EQ(road.shell.terminate(), 0);
}

// Opens the pinned window over the field; it has the keys once its rows are shown.
bool openPinned(Road &road)
{
    const qsizetype shown = road.shell.output().count("rows-shown reason=open");
    keys({QStringLiteral("super+shift+semicolon")}, 12);
    if (!qvtest::waitUntil([&] { return activeName() == QStringLiteral("Pinned") && road.shell.output().count("rows-shown reason=open") > shown; }))
        return false;
    pause(300);
    return true;
}

TEST(TypedAfterAChoiceRoad, KeysTypedAfterAPasteFromThePinnedWindowAreItsOwnInOrder)
{
    Road road(QStringLiteral("qv_paste_target"), false, "quickMenuMoveToTop=false\n");
    // 25 items: the labels below reach row 25 ("o").
    for (int i = 4; i <= 25; ++i) {
        const QByteArray text = "item " + QByteArray::number(i);
        ASSERT_TRUE(copyWithXclip(text));
        ASSERT_TRUE(qvtest::waitUntil([&] { return road.shell.run({QStringLiteral("get"), QStringLiteral("1")}).out == text; }));
    }
    QStringList rows{QString()};
    for (int n = 1; n <= 25; ++n)
        rows << item(road, n);
    const struct {
        const char *keys;
        QList<int> pasted; // the rows the field gets, in order
    } kCases[] = {
        // A label, then another: both rows.
        {"1 2", {1, 2}},
        // Space opens no preview (nothing is selected); each letter pastes its row.
        {"1 space h e l l o", {1, 18, 15, 22, 22, 25}},
        // Down selects the first row, again the second; Return pastes it, then a label.
        {"Down Down Return 1", {2, 1}},
    };
    for (const auto &c : kCases) {
        for (const int delayMs : {0, 20, 60, 120}) {
            SCOPED_TRACE(QStringLiteral("\"%1\", keys %2 ms apart").arg(QLatin1String(c.keys)).arg(delayMs).toStdString());
            ASSERT_TRUE(clean(road));
            ASSERT_TRUE(openPinned(road)) << "the pinned window did not take the keys";
            // What the program said during the case, shown when it fails.
            const qsizetype traced = road.shell.output().size(), warned = road.shell.errors().size();
            const auto said = [&] {
                return "the program's trace:\n" + road.shell.output().mid(traced).toStdString() + "its warnings:\n"
                       + road.shell.errors().mid(warned).toStdString();
            };
            keys(QString::fromLatin1(c.keys).split(QLatin1Char(' ')), delayMs);
            QString expected = QStringLiteral("x");
            for (const int row : c.pasted)
                expected += rows[row];
            EXPECT_TRUE(qvtest::waitUntil([&] { return road.fieldText() == expected; }, 3000 + 1000 * int(c.pasted.size())))
                << "the field reads \"" << road.fieldText().toStdString() << "\", not \"" << expected.toStdString() << "\"\n"
                << said();
            // Nothing arrives late, and the window has the keys again.
            EXPECT_TRUE(qvtest::waitUntil([] { return activeName() == QStringLiteral("Pinned"); }))
                << "the active window is " << activeName().toStdString();
            pause(400);
            EXPECT_EQ(road.fieldText(), expected) << said();
        }
    }
    EXPECT_TRUE(clean(road));
    EXPECT_EQ(road.shell.terminate(), 0);
}

// A program that asks for what it pastes only a while after the paste key, as a busy one
// does, still gets each of two rows chosen one right after the other, in order: the second
// takes the clipboard only once the first has been read.
TEST(TypedAfterAChoiceRoad, AProgramSlowToAskForItsPasteGetsBothRowsChosenAtOnceFromThePinnedWindow)
{
    Road road(QStringLiteral("qv_paste_target"), false, "quickMenuMoveToTop=false\n",
              {QStringLiteral("--slow-paste"), QStringLiteral("400")});
    const QString expected = QStringLiteral("x") + item(road, 1) + item(road, 2);
    ASSERT_TRUE(clean(road));
    ASSERT_TRUE(openPinned(road)) << "the pinned window did not take the keys";
    keys({QStringLiteral("1"), QStringLiteral("2")}, 0);
    EXPECT_TRUE(qvtest::waitUntil([&] { return road.fieldText() == expected; }, 5000))
        << "the field reads \"" << road.fieldText().toStdString() << "\", not \"" << expected.toStdString() << "\"";
    pause(600);
    EXPECT_EQ(road.fieldText(), expected);
    EXPECT_TRUE(clean(road));
    EXPECT_EQ(road.shell.terminate(), 0);
}

} // namespace
