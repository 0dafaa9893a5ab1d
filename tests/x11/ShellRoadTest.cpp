// The program as a user meets it, in the private X11 session: the real binary with its
// tray icon, its answers to second starts and script commands, its global hot keys and
// the clipboard shared with other programs.
#include "ShellProcess.h"
#include "capture/OCRPlugin.h"
#include "foundation/Localization.h"
#include "platform_ocr/TextImage.h"
#include "store/SqliteDatabase.h"

#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using namespace qvshell;

bool quickMenuShown()
{
    return !qvx::searchWindows(qvx::WindowQuery::byName(QStringLiteral("^Quick Menu$"))).isEmpty();
}

TEST(ShellRoad, TrayIconAppearsWithoutAWindowAndItsMenuOpensOnASecondaryClick)
{
    Shell shell;
    shell.start();
    ASSERT_TRUE(shell.waitFor("status-item-shown")) << shell.output().constData();

    std::optional<QRect> icon;
    ASSERT_TRUE(qvtest::waitUntil([&] { return (icon = trayIconGeometry()).has_value(); }))
        << "no tray icon window";
    EXPECT_FALSE(programIsInClientList()) << "the program has a window the taskbar would show";
    const int before = visibleWindowsOfProgram();

    clickTrayIcon(*icon, 3);
    EXPECT_TRUE(qvtest::waitUntil([&] { return visibleWindowsOfProgram() > before; })) << "the menu did not open";
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(qvtest::waitUntil([&] { return visibleWindowsOfProgram() == before; }));

    // A primary click opens the pinned window, a second one closes it.
    clickTrayIcon(*icon, 1);
    EXPECT_TRUE(qvtest::waitUntil([] { return pinnedWindow().has_value(); })) << "the pinned window did not open";
    EXPECT_FALSE(shell.output().contains("no window registered"));
    clickTrayIcon(*icon, 1);
    EXPECT_TRUE(qvtest::waitUntil([] { return !pinnedWindow().has_value(); })) << "the pinned window did not close";
    EXPECT_EQ(shell.terminate(), 0);
}

TEST(ShellRoad, CopiesAreAnsweredAndSelectPastesIntoAnotherProgramAfterAHotKey)
{
    Shell shell;
    shell.start();
    ASSERT_TRUE(shell.waitFor("services-started"));

    ASSERT_TRUE(copyWithXclip("first copy"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return shell.run({QStringLiteral("get"), QStringLiteral("1")}).out == "first copy"; }));
    ASSERT_TRUE(copyWithXclip("second copy"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return shell.run({QStringLiteral("get"), QStringLiteral("1")}).out == "second copy"; }));

    const Finished second = shell.run({QStringLiteral("get"), QStringLiteral("2")});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.out, "first copy");
    const Finished beyond = shell.run({QStringLiteral("get"), QStringLiteral("100000")});
    EXPECT_NE(beyond.exitCode, 0);
    EXPECT_TRUE(beyond.out.isEmpty());
    const Finished selected = shell.run({QStringLiteral("get"), QStringLiteral("--selected")});
    EXPECT_NE(selected.exitCode, 0);

    // Keys typed through XTest first, by another program and by this one (copy-and-split
    // posts Ctrl+C), and another program owning the clipboard after that: the program
    // must still be able to take the clipboard.
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("super+semicolon")});
    ASSERT_TRUE(shell.waitFor("[HotKey] popup down"));
    // The quick menu it opened holds the keyboard until Escape closes it.
    ASSERT_TRUE(qvtest::waitUntil(quickMenuShown));
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(qvtest::waitUntil([] { return !quickMenuShown(); }));
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("super+shift+c")});
    ASSERT_TRUE(shell.waitFor("[HotKey] copyAndSplit up"));
    ASSERT_TRUE(copyWithXclip("third copy"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return shell.run({QStringLiteral("get"), QStringLiteral("1")}).out == "third copy"; }));

    qvx::Helper target;
    ASSERT_TRUE(target.startAndWaitReady(kToolDir + QStringLiteral("/qv_paste_target"), {QStringLiteral("qv shell paste target")}));

    const Finished select = shell.run({QStringLiteral("select"), QStringLiteral("3")});
    EXPECT_EQ(select.exitCode, 0) << select.err.constData();
    EXPECT_EQ(select.out, "first copy");
    EXPECT_TRUE(qvtest::waitUntil([] { return qvx::xclipRead(QStringLiteral("UTF8_STRING")) == "first copy"; }));

    qvx::activateWindow(qvx::WindowQuery::byName(QStringLiteral("qv shell paste target")));
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+v")});
    EXPECT_TRUE(qvtest::waitUntil([&] { return target.output().contains("text:first copy\n"); })) << target.output().constData();
    EXPECT_EQ(shell.terminate(), 0);
}

// A copy of several files (a file manager's uri-list) is one item that keeps every file:
// titled by their paths, one a line, never as file:// URLs; `get --file` prints every
// path; and the item goes back to the clipboard with every URL.
TEST(ShellRoad, ACopyOfSeveralFilesKeepsShowsAndGivesBackEveryFile)
{
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString notes = files.filePath(QStringLiteral("notes.txt"));
    const QString photo = files.filePath(QStringLiteral("my photo.jpg"));
    for (const QString &path : {notes, photo}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("seventeen bytes!\n");
    }
    const QByteArray uris = QUrl::fromLocalFile(notes).toEncoded() + "\r\n" + QUrl::fromLocalFile(photo).toEncoded() + "\r\n";

    Shell shell;
    shell.start();
    ASSERT_TRUE(shell.waitFor("services-started"));
    ASSERT_TRUE(copyWithXclip(uris, QStringLiteral("text/uri-list")));
    const QByteArray paths = notes.toUtf8() + '\n' + photo.toUtf8() + '\n';
    ASSERT_TRUE(qvtest::waitUntil([&] { return shell.run({QStringLiteral("get"), QStringLiteral("1"), QStringLiteral("--file")}).out == paths; }))
        << shell.run({QStringLiteral("get"), QStringLiteral("1"), QStringLiteral("--file")}).out.constData();

    {
        qv::StoreError error;
        auto db = qv::SqliteDatabase::open(shell.storePath(), false, false, &error);
        ASSERT_TRUE(db) << error.description.toStdString();
        qv::SqlStatement newest = db->prepare(QStringLiteral("SELECT title FROM HistoryItem ORDER BY lastCopiedAt DESC LIMIT 1"));
        ASSERT_TRUE(newest.step());
        EXPECT_EQ(newest.text(0), notes + QChar(0x23CE) + photo);
        EXPECT_FALSE(newest.text(0).contains(QStringLiteral("file:")));
    }

    // Another copy, then the file copy back on the clipboard: both URLs, in their order.
    ASSERT_TRUE(copyWithXclip("something else"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return shell.run({QStringLiteral("get"), QStringLiteral("1")}).out == "something else"; }));
    EXPECT_EQ(shell.run({QStringLiteral("select"), QStringLiteral("2")}).exitCode, 0);
    EXPECT_TRUE(qvtest::waitUntil([&] { return qvx::xclipRead(QStringLiteral("text/uri-list")) == uris; }))
        << qvx::xclipRead(QStringLiteral("text/uri-list")).constData();
    EXPECT_EQ(shell.terminate(), 0);
}

// Texts longer than their summary are read off the GUI thread and passed on as stored; an
// HTML-only copy answers with, and goes back with, its text.
TEST(ShellRoad, LongTextsAndHtmlOnlyCopiesComeBackWhole)
{
    Shell shell;
    shell.start();
    ASSERT_TRUE(shell.waitFor("services-started"));

    QByteArray longText;
    for (int i = 0; longText.size() < 600'000; ++i)
        longText += "line " + QByteArray::number(i) + " of a long copy, caf\xc3\xa9\n";
    ASSERT_TRUE(copyWithXclip(longText));
    ASSERT_TRUE(qvtest::waitUntil([&] { return shell.run({QStringLiteral("get"), QStringLiteral("1")}).out == longText; }));

    const QByteArray html = "<p>Hello <b>world</b></p>";
    ASSERT_TRUE(copyWithXclip(html, QStringLiteral("text/html")));
    ASSERT_TRUE(qvtest::waitUntil([&] { return shell.run({QStringLiteral("get"), QStringLiteral("1"), QStringLiteral("--html")}).out == html; }));
    const struct {
        QStringList args;
        QByteArray out;
    } cases[] = {
        {{QStringLiteral("get"), QStringLiteral("1")}, "Hello world"},
        {{QStringLiteral("select"), QStringLiteral("1")}, "Hello world"},
        {{QStringLiteral("get"), QStringLiteral("2"), QStringLiteral("--html")}, {}},
    };
    for (const auto &c : cases) {
        const Finished f = shell.run(c.args);
        EXPECT_EQ(f.out, c.out) << c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(f.exitCode, c.out.isEmpty() ? 1 : 0) << c.args.join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_EQ(qvx::xclipRead(QStringLiteral("UTF8_STRING")), QByteArray("Hello world"));
    EXPECT_EQ(shell.terminate(), 0);
}

TEST(ShellRoad, GlobalHotKeysReachTheirHandlersOnKeyDownOrKeyUp)
{
    Shell shell;
    shell.start();
    ASSERT_TRUE(shell.waitFor("services-started"));
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("super+semicolon")});
    EXPECT_TRUE(shell.waitFor("[HotKey] popup down"));
    ASSERT_TRUE(qvtest::waitUntil(quickMenuShown)) << "the quick menu did not open";
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(qvtest::waitUntil([] { return !quickMenuShown(); }));
    // The pinned window's key acts when it is released.
    tool(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("shift+super+semicolon")});
    qvtest::waitUntil([] { return false; }, 300);
    EXPECT_FALSE(shell.output().contains("[HotKey] pinnedWindow"));
    tool(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("shift+super+semicolon")});
    EXPECT_TRUE(shell.waitFor("[HotKey] pinnedWindow up"));
    EXPECT_EQ(shell.terminate(), 0);
}

TEST(ShellRoad, AKeyHeldByAnotherProgramIsReportedAndTheProgramRuns)
{
    qvx::Helper holder;
    holder.process().start(kToolDir + QStringLiteral("/qv_hotkey_holder"), {QStringLiteral("3b"), QStringLiteral("40")});
    ASSERT_TRUE(qvtest::waitUntil([&] { return holder.output().contains("grabbed"); }));

    Shell shell;
    shell.start();
    ASSERT_TRUE(shell.waitFor("services-started"));
    EXPECT_TRUE(shell.waitFor("[HotKey] popup not active: combination held by another program")) << shell.output().constData();
    // The user is told beside the tray icon, not only on standard output.
    EXPECT_TRUE(qvtest::waitUntil([] { return programShowsAMessage(); }, 8000)) << "no message beside the tray icon";
    EXPECT_TRUE(shell.isRunning());
    const Finished answered = shell.run({QStringLiteral("get"), QStringLiteral("1")});
    EXPECT_FALSE(answered.err.contains("not running"));
    EXPECT_GE(answered.exitCode, 0);
    EXPECT_EQ(shell.terminate(), 0);
}

TEST(ShellRoad, ASecondStartForwardsItsArgumentsAndExits)
{
    Shell shell;
    shell.start();
    ASSERT_TRUE(shell.waitFor("services-started"));

    const Finished plain = shell.run({});
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_TRUE(shell.waitFor("[Settings] page general"));

    const Finished link = shell.run({QStringLiteral("qv://settings/general")});
    EXPECT_EQ(link.exitCode, 0);
    EXPECT_TRUE(shell.waitFor("open url qv://settings/general"));

    const Finished other = shell.run({QStringLiteral("qv://copystack")});
    EXPECT_EQ(other.exitCode, 1);
    const Finished foreign = shell.run({QStringLiteral("https://settings/general")});
    EXPECT_EQ(foreign.exitCode, 1);
    const Finished usage = shell.run({QStringLiteral("select")});
    EXPECT_EQ(usage.exitCode, 2);
    // A wrong command line gets one line that names what was wrong.
    for (const QStringList &wrong : {QStringList{QStringLiteral("get"), QStringLiteral("-1")}, QStringList{QStringLiteral("get"), QStringLiteral("1"), QStringLiteral("2")},
                                     QStringList{QStringLiteral("frobnicate")}}) {
        const Finished r = shell.run(wrong);
        EXPECT_EQ(r.exitCode, 2) << wrong.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.constData();
        EXPECT_TRUE(r.err.contains(wrong.last().toUtf8())) << r.err.constData();
        EXPECT_TRUE(r.err.contains("Try 'quorvella --help'")) << r.err.constData();
    }
    const Finished version = shell.run({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.startsWith("quorvella ")) << version.out.constData();
    // Printed texts end their last line, so a shell prompt starts on a line of its own.
    for (const QStringList &words : {QStringList{QStringLiteral("--help")}, QStringList{QStringLiteral("-h")},
                                     QStringList{QStringLiteral("help")}, QStringList{QStringLiteral("--version")},
                                     QStringList{QStringLiteral("ui-testing"), QStringLiteral("--help")}}) {
        const Finished r = shell.run(words);
        EXPECT_EQ(r.exitCode, 0) << words.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(r.out.endsWith('\n') && !r.out.endsWith("\n\n")) << words.join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_TRUE(shell.isRunning());
    EXPECT_EQ(shell.terminate(), 0);

    // Without a running instance a script command fails and starts nothing.
    const Finished alone = shell.run({QStringLiteral("get"), QStringLiteral("1")});
    EXPECT_EQ(alone.exitCode, 1);
    EXPECT_TRUE(alone.err.contains("not running"));
}

// Two sessions of the user (each with its own runtime folder) on one data folder: the
// second process says so and ends; the first keeps the data to itself.
TEST(ShellRoad, ASecondProcessOnTheSameDataSaysSoAndEnds)
{
    Shell shell;
    shell.start();
    ASSERT_TRUE(shell.waitFor("services-started"));
    const QString otherRuntime = shell.path(QStringLiteral("runtime2"));
    QDir().mkpath(otherRuntime);
    QFile::setPermissions(otherRuntime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const Finished second = shell.run({}, 15000, {{QStringLiteral("XDG_RUNTIME_DIR"), otherRuntime}});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_TRUE(second.err.contains("another Quorvella process is using the data")) << second.err.constData();
    EXPECT_FALSE(second.out.contains("services-started"));
    EXPECT_TRUE(shell.isRunning());

    ASSERT_TRUE(copyWithXclip("only one capture"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return shell.run({QStringLiteral("get"), QStringLiteral("1")}).out == "only one capture"; }));
    EXPECT_EQ(shell.terminate(), 0);
    EXPECT_FALSE(shell.output().contains("Unresolved error"));
}

TEST(ShellRoad, TheTrayMenuKeyEquivalentsWorkWhileItIsOpen)
{
    Shell shell;
    shell.start();
    ASSERT_TRUE(shell.waitFor("status-item-shown"));
    std::optional<QRect> icon;
    ASSERT_TRUE(qvtest::waitUntil([&] { return (icon = trayIconGeometry()).has_value(); })) << "no tray icon window";
    const int before = visibleWindowsOfProgram();
    clickTrayIcon(*icon, 3);
    ASSERT_TRUE(qvtest::waitUntil([&] { return visibleWindowsOfProgram() > before; })) << "the menu did not open";
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+q")});
    EXPECT_EQ(shell.waitForExit(), 0);
    EXPECT_TRUE(shell.output().contains("terminated"));
}

// A store that refuses a save (here another connection makes every new item fail, as a
// full disk would): the user is told beside the tray icon, and quitting ends with an error.
TEST(ShellRoad, ASaveThatFailsIsToldAndQuittingWithLostChangesFails)
{
    Shell shell;
    shell.start();
    ASSERT_TRUE(shell.waitFor("services-started"));
    ASSERT_TRUE(qvtest::waitUntil([] { return trayIconGeometry().has_value(); }));
    {
        qv::StoreError error;
        auto db = qv::SqliteDatabase::open(shell.storePath(), false, false, &error);
        ASSERT_TRUE(db) << error.description.toStdString();
        ASSERT_TRUE(db->exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON HistoryItem BEGIN SELECT RAISE(ABORT, 'disk says no'); END")));
    }
    ASSERT_TRUE(copyWithXclip("cannot be kept"));
    EXPECT_TRUE(shell.waitFor("Unresolved error"));
    EXPECT_TRUE(qvtest::waitUntil([] { return programShowsAMessage(); }, 8000)) << "no message beside the tray icon";
    EXPECT_EQ(shell.terminate(), 1);
    EXPECT_TRUE(shell.errors().contains("could not be saved")) << shell.errors().constData();
}

TEST(ShellRoad, StartUpRunsInOrderAndQuittingSavesTheHistory)
{
    Shell shell;
    shell.start();
    ASSERT_TRUE(shell.waitFor("permission-check"));
    const auto loaded = shell.metric(QStringLiteral("store-loaded"));
    const auto services = shell.metric(QStringLiteral("services-started"));
    const auto check = shell.metric(QStringLiteral("permission-check"));
    ASSERT_TRUE(loaded && services && check) << shell.output().constData();
    EXPECT_LE(*loaded, *services);
    EXPECT_GE(*check - *services, 800);
    EXPECT_EQ(shell.output().count("services-started"), 1);

    ASSERT_TRUE(copyWithXclip("kept across runs"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return shell.run({QStringLiteral("get"), QStringLiteral("1")}).out == "kept across runs"; }));
    EXPECT_EQ(shell.terminate(), 0);
    EXPECT_TRUE(shell.output().contains("terminated"));

    shell.start();
    ASSERT_TRUE(shell.waitFor("services-started"));
    EXPECT_EQ(shell.run({QStringLiteral("get"), QStringLiteral("1")}).out, "kept across runs");
    EXPECT_EQ(shell.terminate(), 0);
}

// A first start opens the tutorial, whose clips start Qt's FFmpeg media back end: what
// that back end and FFmpeg print at normal use (its codec list, its probe of hardware
// decoders) is not passed on, nor is a line for every command; the program's own lines are.
TEST(ShellRoad, AFirstStartPrintsNoDebugLineOfTheMediaLibrary)
{
    Shell shell;
    QFile settings(shell.path(QStringLiteral("config/com.pelmoris.quorvella.mac/settings.ini")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate)); // a first start: no tutorial marks
    settings.close();
    shell.start();
    ASSERT_TRUE(shell.waitFor("services-started"));
    const QString tutorial = QLatin1Char('^') + qv::Localization::localized(QStringLiteral("tutorial_title")) + QLatin1Char('$');
    EXPECT_TRUE(qvtest::waitUntil([&] {
        return !qvx::searchWindows(qvx::WindowQuery::byName(tutorial)).isEmpty();
    })) << "the tutorial is shown";
    EXPECT_TRUE(qvtest::waitUntil([&] { return shell.errors().contains("BackupManager initialized"); }))
        << "the program's own messages still reach standard error: " << shell.errors().constData();
    for (int i = 0; i < 3; ++i)
        shell.run({QStringLiteral("get"), QStringLiteral("1")});
    EXPECT_EQ(shell.terminate(), 0);
    const QByteArray printed = shell.output() + shell.errors();
    for (const char *libraryLine : {"listing codecs", "HW acceleration", "HW context", "Cannot load lib", "device creation", "pa_context_connect",
                                    "request with"})
        EXPECT_FALSE(printed.contains(libraryLine)) << libraryLine << " in: " << shell.errors().constData();
}

TEST(ShellRoad, AStoreThatFailsToLoadIsShownAndTheProgramExitsWithAnError)
{
    Shell shell;
    QDir().mkpath(QFileInfo(shell.storePath()).path());
    QFile f(shell.storePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(8192, 'x'));
    f.close();

    shell.start();
    const QString window = qvx::waitForWindow(qvx::WindowQuery::byName(QStringLiteral("^Quorvella$")));
    ASSERT_FALSE(window.isEmpty()) << "no message was shown";
    EXPECT_TRUE(shell.isRunning());
    EXPECT_FALSE(shell.output().contains("services-started"));
    tool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_EQ(shell.waitForExit(), 1);
    EXPECT_TRUE(shell.errors().contains("could not be loaded"));
}

// Text recognition brings Tesseract and its image libraries along: a start never loads
// them; the first copied image does, and its text is recognised.
TEST(ShellRoad, TextRecognitionIsLoadedWithTheFirstCopiedImage)
{
    Shell shell;
    shell.start();
    ASSERT_TRUE(shell.waitFor("services-started"));
    QTest::qWait(1500); // what start-up leaves for later has run
    for (const char *heavy : {"libtesseract", "liblept", "lib/quorvella/ocr.so"})
        EXPECT_FALSE(shell.mappedFiles().contains(heavy)) << heavy << " is loaded at start";

    const QByteArray png = qvtest::encodeImage(qvtest::renderTextImage({QStringLiteral("Loaded with the first image")}), "PNG");
    ASSERT_TRUE(copyWithXclip(png, QStringLiteral("image/png")));
    EXPECT_TRUE(qvtest::waitUntil(
        [&] { return shell.mappedFiles().contains("lib/quorvella/ocr.so") && shell.mappedFiles().contains("libtesseract"); }, 15000));
    // Text was recognised: the image got its recognised-text content (only found text is kept).
    auto recognised = [&] {
        qv::StoreError error;
        auto db = qv::SqliteDatabase::open(shell.storePath(), false, false, &error);
        if (!db)
            return qint64(0);
        qv::SqlStatement s = db->prepare(QStringLiteral("SELECT count(*) FROM HistoryItemContent WHERE type = ?"));
        s.bind(1, QString::fromLatin1(qv::OCRPlugin::ocrTextType));
        return s.step() ? s.int64(0) : qint64(0);
    };
    EXPECT_TRUE(qvtest::waitUntil([&] { return recognised() == 1; }, 15000));
    EXPECT_EQ(shell.terminate(), 0);
}

} // namespace
