/*
 * Checks what the program writes to the pasteboard itself, and the helpers around such a write:
 * paste keys, output formats, frontmost and ignored applications, and the copy sound. The
 * CaptureTest cases store an item, have the clipboard write it, and then read the recorded writes
 * and key strokes. Two rules run through them: the clipboard takes note of the change count of its
 * own write, so that the next monitor tick does not capture it, and a paste key is posted on a
 * later turn of the event loop, so tests wait for it. The plain TEST cases need no store and drive
 * the helper classes directly.
 */
#include "CaptureFixture.h"
#include "HeldContentPool.h"

#include "capture/CSoundManager.h"
#include "capture/FrontmostAppManager.h"
#include "capture/IgnoredAppManager.h"
#include "capture/OutputFormatterUtils.h"
#include "foundation/Defaults.h"

#include <QDir>
#include <QSet>
#include <QFile>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QUrl>

using namespace qv;
using namespace qvtest;
namespace T = qvtest::TypeNames;

namespace {

// Keeps the order of the write, so comparing the result with a list checks the order of the types
// as well as their presence.
QStringList writtenTypes(const QList<PasteboardContent> &contents)
{
    QStringList out;
    for (const PasteboardContent &c : contents)
        out.append(c.type);
    return out;
}

// Returns the data of the first entry of the type. A missing type and an entry without data both
// give an empty array, so presence has to be checked through writtenTypes.
QByteArray writtenData(const QList<PasteboardContent> &contents, const QString &type)
{
    for (const PasteboardContent &c : contents)
        if (c.type == type)
            return c.data.value_or(QByteArray());
    return QByteArray();
}

} // namespace

TEST_F(CaptureTest, CopyBackWritesTheChosenTypesAndOurMarkerAndIsNotCaptured)
{
    struct Case {
        const char *name;
        QList<PasteboardContent> stored;
        bool removeFormatting;
        QStringList formats;
        QStringList written; // in order; the file offer is checked apart
        QByteArray text;     // what "public.utf8-plain-text" carries
    };
    // The formats run in list order: "a b c" becomes "A B C" and then "ABC", while plainText keeps
    // "a b c" and the HTML is left out. Text derived from rich text goes through the formats too,
    // hence "A B" for the RTF. The byte 0xff is not valid UTF-8, so that HTML yields no plain text
    // and is written alone with the marker.
    const QList<Case> cases{
        {"all types", {{T::rtf, "{\\rtf1 Hi}"}, {T::html, "<b>Hi</b>"}, {T::string, "Hi"}}, false, {},
         {T::rtf, T::html, T::string, T::fromQuorvella}, "Hi"},
        {"formatting removed", {{T::rtf, "{\\rtf1 Hi}"}, {T::html, "<b>Hi</b>"}, {T::string, "Hi"}}, true, {},
         {T::string, T::fromQuorvella}, "Hi"},
        {"output formats on the string type only", {{T::string, "a b c"}, {T::plainText, "a b c"}, {T::html, "<p>a</p>"}}, false,
         {QStringLiteral("upperCase"), QStringLiteral("stripAllWhiteSpaces")}, {T::string, T::plainText, T::fromQuorvella}, "ABC"},
        {"no contents", {}, false, {}, {T::fromQuorvella}, QByteArray()},
        // Rich text only: its text goes along, for programs that take plain text only.
        {"html only", {{T::html, "<p>Hi <b>there</b></p>"}}, false, {}, {T::html, T::string, T::fromQuorvella}, "Hi there"},
        {"html only, formatting removed", {{T::html, "<p>Hi</p>"}}, true, {}, {T::string, T::fromQuorvella}, "Hi"},
        {"rtf only, through output formats", {{T::rtf, "{\\rtf1 a b}"}}, false, {QStringLiteral("upperCase")},
         {T::string, T::fromQuorvella}, "A B"},
        {"unreadable html", {{T::html, "<b>\xff</b>"}}, false, {}, {T::html, T::fromQuorvella}, QByteArray()},
        // The image's temporary file goes to file managers only: never as a text form.
        {"image", {{T::png, "\x89PNG-bytes"}}, false, {}, {T::png, T::fileManagerFiles, T::fromQuorvella}, QByteArray()},
        {"image with its own file", {{T::png, "\x89PNG-bytes"}, {T::fileURL, "file:///tmp/x.png"}}, false, {},
         {T::png, T::fileURL, T::fromQuorvella}, QByteArray()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<HistoryItemContent *> contents;
        for (const PasteboardContent &p : c.stored)
            contents.append(history->makeContent(p.type, p.data));
        // The item goes straight into the store, past the pasteboard and the new-copy hooks, and
        // is inserted before the counts below are taken. Any later growth can then only come from
        // a capture of our own write.
        HistoryItem *item = history->insertNew(contents, QStringLiteral("firefox"));
        history->save();
        const int hooksBefore = int(hooked.size());
        const qsizetype itemsBefore = items().size();

        clipboard->copy(item, c.removeFormatting, c.formats, false);
        // Stops the test before last() is called on an empty list.
        ASSERT_FALSE(pasteboard.writes().isEmpty());
        const QList<PasteboardContent> written = pasteboard.writes().last();
        QStringList types = writtenTypes(written);
        EXPECT_EQ(types, c.written);
        EXPECT_EQ(writtenData(written, T::string), c.text);
        // Comparing with a std::string compares the characters; two const char pointers would
        // compare addresses.
        if (c.name == std::string("output formats on the string type only")) {
            EXPECT_EQ(writtenData(written, T::plainText), QByteArray("a b c"));
        }
        if (c.name == std::string("image")) {
            // The file offer is the word "copy", a newline and one encoded file URL. A trailing
            // newline would make split return a third, empty line and fail the size check.
            const QList<QByteArray> lines = writtenData(written, T::fileManagerFiles).split('\n');
            ASSERT_EQ(lines.size(), 2);
            EXPECT_EQ(lines[0], QByteArray("copy"));
            const QString path = QUrl::fromEncoded(lines[1]).toLocalFile();
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray("\x89PNG-bytes"));
            // The temporary file holds clipboard data, so neither the group nor other users may
            // have read permission on it.
            EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
        }
        // Our own change was consumed at once and stays out of the history.
        EXPECT_EQ(clipboard->changeCount(), pasteboard.changeCount());
        // This tick would capture the write if the change count had not been taken over.
        clipboard->checkForChangesInPasteboard();
        settle();
        EXPECT_EQ(hooked.size(), hooksBefore);
        EXPECT_EQ(items().size(), itemsBefore);
    }
}

TEST_F(CaptureTest, CopyStackWritesCarryItsOwnMarkerAndLeaveTheItem)
{
    HistoryItem *item = history->insertNew({history->makeContent(T::string, "stack")}, QString());
    history->save();
    const QDateTime before = item->lastCopiedAt();
    // Moves the clock on, so that a write which touched lastCopiedAt would give a different time
    // from the one noted above.
    store.scheduler->advance(5000);
    clipboard->copyContents(item);
    EXPECT_EQ(writtenTypes(pasteboard.writes().last()), (QStringList{T::string, T::pasteStack}));
    // The marker entry is not empty here: it carries the item's text.
    EXPECT_EQ(writtenData(pasteboard.writes().last(), T::pasteStack), QByteArray("stack"));
    EXPECT_EQ(item->lastCopiedAt(), before);
    EXPECT_EQ(clipboard->changeCount(), pasteboard.changeCount());
}

TEST_F(CaptureTest, CopyThenPasteMovesToTopOnlyWhenAskedAndPostsThePasteKeyLater)
{
    copyText(QStringLiteral("older"));
    copyText(QStringLiteral("newer"));
    // items() sorts newest first and copy() moves the clock on a second each time, so last() is
    // the text copied first.
    const ObjectRef<HistoryItem> older = items().last();
    store.scheduler->advance(1000);

    Defaults::quickMenuMoveToTop.set(false);
    const QDateTime kept = older->lastCopiedAt();
    clipboard->copyThenPaste(older);
    EXPECT_EQ(older->lastCopiedAt(), kept);
    EXPECT_TRUE(keys.posted().isEmpty()); // on a later turn of the event loop
    ASSERT_TRUE(waitUntil([&] { return !keys.posted().isEmpty(); }));
    EXPECT_EQ(keys.posted(), QList<KeyEventPoster::Stroke>{KeyEventPoster::Stroke::CommandV});

    Defaults::quickMenuMoveToTop.set(true);
    clipboard->copyThenPaste(older);
    // The clock has not moved since the advance above, so the new time is exactly the current one,
    // a second after that of "newer".
    EXPECT_EQ(older->lastCopiedAt(), store.scheduler->wallClock());
    EXPECT_EQ(items().first(), older);
    // The recorder keeps earlier strokes: one from the first paste and one from this make two.
    EXPECT_TRUE(waitUntil([&] { return keys.posted().size() == 2; }));
    EXPECT_EQ(items().size(), 2);
}

TEST_F(CaptureTest, PasteWithoutKeyPostingAsksForThePermissionInstead)
{
    keys.setAvailable(false);
    QSignalSpy prompt(clipboard.get(), &Clipboard::accessibilityPromptRequested);
    clipboard->paste();
    // wait() reports only a signal that arrives while it is waiting, so the request has to come
    // from a later turn of the event loop and not from inside paste(). The spy must exist before
    // the call.
    EXPECT_TRUE(prompt.wait(2000));
    EXPECT_TRUE(keys.posted().isEmpty());
}

// Each format works on the result of the one before it: "Ab" through upperCase and lowerCase is
// "AB" and then "ab", where the reverse order would end in "AB". Names that stand for no text
// change, such as "nonsense", leave the text as it is, its trailing space included.
TEST(OutputFormats, ApplyEachNameInListOrder)
{
    struct Case {
        QStringList names;
        QString in, out;
    };
    // capitalizeWords also lowers the rest of a word, so "wORLD" becomes "World", and a tab starts
    // a new word. removeExtraSpaces turns three spaces into one and a blank line with its indent
    // into a single newline, and drops the spaces at the end.
    const QList<Case> cases{
        {{QStringLiteral("upperCase")}, QStringLiteral("Mixed case"), QStringLiteral("MIXED CASE")},
        {{QStringLiteral("lowerCase")}, QStringLiteral("Mixed CASE"), QStringLiteral("mixed case")},
        {{QStringLiteral("capitalizeWords")}, QStringLiteral("hello wORLD\tagain"), QStringLiteral("Hello World\tAgain")},
        {{QStringLiteral("stripAllWhiteSpaces")}, QStringLiteral(" a b\n c "), QStringLiteral("abc")},
        {{QStringLiteral("removeExtraSpaces")}, QStringLiteral("a   b\n\n  c  "), QStringLiteral("a b\nc")},
        {{QStringLiteral("upperCase"), QStringLiteral("lowerCase")}, QStringLiteral("Ab"), QStringLiteral("ab")},
        {{QStringLiteral("plainMode"), QStringLiteral("nonsense")}, QStringLiteral("Ab "), QStringLiteral("Ab ")},
        {{}, QStringLiteral("same"), QStringLiteral("same")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OutputFormatterUtils::applyAll(c.names, c.in), c.out) << c.names.join(QLatin1Char(',')).toStdString();
}

TEST(FrontmostApplications, ActiveAppFollowsOtherProgramsOnly)
{
    TempProfile profile;
    FakeFrontmostAppTracker apps;
    apps.activate(QStringLiteral("firefox"));
    FrontmostAppManager manager(apps);
    QStringList told;
    // Connected before start(), because start() itself reports the application that is already
    // active. That is the first "firefox" in the list; the second comes from the repeated
    // activation, which is passed on although the value is the same.
    QObject::connect(&manager, &FrontmostAppManager::activeAppChanged, [&](const QString &a) { told.append(a); });
    manager.start();
    EXPECT_EQ(manager.activeApp(), QStringLiteral("firefox"));
    apps.activate(QStringLiteral("com.pelmoris.quorvella.mac")); // our own settings window
    apps.activateUnknown();                                       // a window that names no program
    EXPECT_EQ(manager.activeApp(), QStringLiteral("firefox"));
    apps.activate(QStringLiteral("firefox")); // told again, same value
    apps.activate(QStringLiteral("org.kde.kate"));
    EXPECT_EQ(told, (QStringList{QStringLiteral("firefox"), QStringLiteral("firefox"), QStringLiteral("org.kde.kate")}));
}

TEST(FrontmostApplications, IgnoreCommandsEditTheListOfIgnoredApps)
{
    TempProfile profile;
    UserDefaults &d = UserDefaults::standard();
    FakeFrontmostAppTracker apps;
    IgnoredAppManager manager(apps);
    QStringList activations;
    manager.startObserving([&](const RunningApplication &app) { activations.append(app.bundleIdentifier); });

    apps.activate(QStringLiteral("keepassxc"));
    EXPECT_FALSE(IgnoredAppManager::isFrontmostAppIgnored(apps, d));
    EXPECT_TRUE(IgnoredAppManager::addCurrentAppToIgnored(apps, d));
    // The second call finds the application in the list, returns false and adds no duplicate.
    EXPECT_FALSE(IgnoredAppManager::addCurrentAppToIgnored(apps, d));
    EXPECT_EQ(Defaults::ignoredApps.value(), QStringList{QStringLiteral("keepassxc")});
    EXPECT_TRUE(IgnoredAppManager::isFrontmostAppIgnored(apps, d));

    // The name stands in the list twice, and one removal has to take out both entries while
    // leaving "x" alone.
    Defaults::ignoredApps.set({QStringLiteral("keepassxc"), QStringLiteral("x"), QStringLiteral("keepassxc")});
    EXPECT_TRUE(IgnoredAppManager::removeCurrentAppFromIgnored(apps, d));
    EXPECT_EQ(Defaults::ignoredApps.value(), QStringList{QStringLiteral("x")});

    // A window that names no program can be neither added nor counted as ignored, yet the observer
    // is still told of it, with an empty identifier.
    apps.activateUnknown();
    EXPECT_FALSE(IgnoredAppManager::addCurrentAppToIgnored(apps, d));
    EXPECT_FALSE(IgnoredAppManager::isFrontmostAppIgnored(apps, d));
    EXPECT_EQ(activations, (QStringList{QStringLiteral("keepassxc"), QString()}));
}

TEST(CopySound, EachSoundNameHasAFreedesktopSoundAndAPreviewCutsOffThePreviousSound)
{
    // One table: every name the settings offer plays a distinct freedesktop sound.
    QSet<QString> themeSounds;
    for (const QString &name : CSoundManager::soundNames()) {
        const QString theme = CSoundManager::themeSound(name);
        EXPECT_FALSE(theme.isEmpty()) << name.toStdString();
        themeSounds.insert(theme);
    }
    EXPECT_EQ(CSoundManager::soundNames().size(), 14);
    // The set drops repeats, so equal sizes mean that no two names share a theme sound.
    EXPECT_EQ(themeSounds.size(), CSoundManager::soundNames().size());

    QTemporaryDir sounds;
    QDir(sounds.path()).mkpath(QStringLiteral("freedesktop/stereo"));
    // Empty files are enough, since soundPath is only asked where a sound lies and nothing plays
    // from this folder.
    for (const char *file : {"freedesktop/stereo/complete.oga", "freedesktop/stereo/bell.oga"}) {
        QFile f(sounds.path() + QLatin1Char('/') + QLatin1String(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QStringList dirs{sounds.path()};
    EXPECT_EQ(CSoundManager::soundPath(QStringLiteral("copy"), dirs), sounds.path() + QStringLiteral("/freedesktop/stereo/complete.oga"));
    EXPECT_EQ(CSoundManager::soundPath(QStringLiteral("dooo"), dirs), sounds.path() + QStringLiteral("/freedesktop/stereo/bell.oga"));
    // Names outside the table name nothing, theme sounds' own names included.
    for (const char *bad : {"", "bell", "complete", "../copy", "kb"})
        EXPECT_TRUE(CSoundManager::soundPath(QString::fromLatin1(bad), dirs).isEmpty()) << bad;

    // The installed theme (sound-theme-freedesktop) has every sound.
    for (const QString &name : CSoundManager::soundNames())
        EXPECT_FALSE(CSoundManager::soundPath(name).isEmpty()) << name.toStdString();

    CSoundManager player;
    QStringList started, stopped;
    QObject::connect(&player, &CSoundManager::soundStarted, [&](const QString &p) { started << p; });
    QObject::connect(&player, &CSoundManager::soundStopped, [&](const QString &p) { stopped << p; });
    // A name outside the table starts nothing, which is why started holds two entries below and
    // not three.
    player.play(QStringLiteral("nothing"));
    EXPECT_FALSE(player.hasSound());
    player.play(QStringLiteral("copy"));
    player.play(QStringLiteral("dooo"));
    // Has to hold before started.first() is read.
    ASSERT_EQ(started.size(), 2);
    EXPECT_EQ(stopped, QStringList{started.first()});
    EXPECT_EQ(player.lastSound(), CSoundManager::soundPath(QStringLiteral("dooo")));
}

// The quick menu's write of an item whose bytes are only in a large file waits for that
// file to be read; a write the copy stack makes meanwhile (its item, or a text with its
// post action) is newer and lands at once. The older one must not land over it later, nor
// its paste key paste what the user did not choose.
TEST_F(CaptureTest, TheProgramsOwnWritesLandInTheOrderTheyWereAskedFor)
{
    // Just over the size from which contents are prepared off the GUI thread. The letter is ASCII,
    // so the number of characters is also the number of UTF-8 bytes.
    const QString longText(Clipboard::kPrepareOffThreadBytes + 1024, QLatin1Char('L'));
    copyText(longText);
    // The settle() inside copyText can return before the item exists, because no plug-in run is
    // counted while a worker still prepares it. Hence the wait for the item and then a second
    // settle() for its run.
    ASSERT_TRUE(waitUntil([&] { return !items().isEmpty(); }));
    settle();
    // The id is kept and not the pointer; each case looks the item up afresh, after its bytes have
    // left memory.
    const ObjectId longId = items().first()->objectId();
    copyText(QStringLiteral("on the stack"));
    const ObjectRef<HistoryItem> stacked = items().first();

    struct Case {
        const char *name;
        std::function<void()> laterWrite;
        QString marker;
        QByteArray text;
    };
    const QList<Case> cases{
        {"the copy stack's item", [&] { clipboard->copyContents(stacked.get()); }, T::pasteStack, "on the stack"},
        {"a text with its post action", [&] { clipboard->writeText("on the stack\n"); }, T::fromQuorvella, "on the stack\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QCoreApplication::processEvents(); // the long item's bytes leave memory with the turn
        HistoryItem *longItem = store.view()->existing<HistoryItem>(longId);
        ASSERT_NE(longItem, nullptr);
        // A precondition of the case: with the bytes still in memory the write would not have to
        // wait for the file, and nothing could overtake it.
        ASSERT_FALSE(longItem->contents().first()->cachingData().has_value());
        // Both recorders run on through all cases, so every case measures against its own starting
        // counts.
        const qsizetype writesBefore = pasteboard.writes().size();
        const qsizetype postedBefore = keys.posted().size();
        {
            // Holds background reads until the end of this block, so the later write is certain to
            // be made while the older one is still waiting.
            HeldContentPool held; // the long item's file is still being read
            clipboard->copyThenPaste(longItem);
            EXPECT_EQ(pasteboard.writes().size(), writesBefore);
            c.laterWrite();
        }
        ContentFileStorage::waitForBackgroundWork();
        // Gives a result that the finished read may have queued for this thread the turns it needs
        // to arrive; checking at once could miss an older write that lands late.
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
        // Exactly one new write, the later one. If the older write also landed, whether before or
        // after it, there would be two.
        ASSERT_EQ(pasteboard.writes().size(), writesBefore + 1);
        EXPECT_EQ(writtenData(pasteboard.writes().last(), c.marker), c.text);
        EXPECT_EQ(writtenData(pasteboard.writes().last(), T::string), c.text);
        // The overtaken copyThenPaste must drop its paste key along with its write, as the key
        // would now paste the newer text.
        EXPECT_EQ(keys.posted().size(), postedBefore);
        // A paste asked for now follows the newer write.
        clipboard->paste();
        // One stroke more, from this paste alone; the dropped one does not come back.
        EXPECT_TRUE(waitUntil([&] { return keys.posted().size() == postedBefore + 1; }));
        EXPECT_EQ(clipboard->changeCount(), pasteboard.changeCount());
    }
}
