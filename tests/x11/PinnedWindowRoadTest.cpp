// The pinned window as a user meets it, in the private X11 session: the real program
// opened by its hot key, pasting into another program's text field.
#include "ShellProcess.h"
#include "X11Helpers.h"

#include "history/HistoryItems.h"
#include "platform/x11/AtspiAccessibility.h"
#include "store/CoreDataManager.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/ManagedObjectContext.h"
#include "store/SyncManager.h"
#include "testmain/Contrast.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using qvx::drag;

using namespace qvshell;

// Where the pinned panel's rows of one line lie below its top edge.
constexpr int kPinnedFirstRowY = 95;
constexpr int kPinnedRowHeight = 26;
// The chips of the row of lists in a new profile: "All", then "Favorites".
constexpr QPoint kAllChip{27, 48};
constexpr QPoint kFavoritesChip{82, 48};

const QString kOutputDir = QStringLiteral(QV_TEST_OUTPUT_DIR);

void screenshot(const QString &name)
{
    QDir().mkpath(kOutputDir);
    tool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), kOutputDir + QLatin1Char('/') + name});
}

void xdotool(const QStringList &args)
{
    tool(QStringLiteral("xdotool"), args);
}

void clickAt(const QPoint &at, int clicks)
{
    tool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                                     QStringLiteral("--repeat"), QString::number(clicks), QStringLiteral("--delay"), QStringLiteral("80"),
                                     QStringLiteral("1")});
}

// Keys typed one after another, named as xdotool names them and separated by spaces.
void key(const QString &keys)
{
    xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("120")} + keys.split(QLatin1Char(' ')));
}

// Moves a window of another program, found by its title, to a place on the screen.
void placeWindow(const QString &title, const QPoint &at)
{
    xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), qvx::waitForWindow(qvx::WindowQuery::byName(title)),
             QString::number(at.x()), QString::number(at.y())});
}

// The real program with a few copies, started in its own profile, and the panel opened by
// its hot key over another program's window.
struct Road {
    explicit Road(const QByteArray &settings = {}) : shell("quickMenuMoveToTop=false\n" + settings) {}

    // Copies `data` as `type` and waits until the program has kept it as its newest item:
    // `get 1` with `how` succeeds and prints `expected`.
    bool copy(const QByteArray &data, const QString &type, const QStringList &how, const QByteArray &expected)
    {
        owners.push_back(std::make_unique<qvx::Helper>());
        if (!owners.back()->copyWithXclip(data, type))
            return false;
        return qvtest::waitUntil([&] {
            const Finished got = shell.run(QStringList{QStringLiteral("get"), QStringLiteral("1")} + how);
            return got.exitCode == 0 && got.out.contains(expected);
        });
    }
    bool copyText(const QByteArray &text) { return copy(text, QStringLiteral("UTF8_STRING"), {}, text); }

    bool openPanel()
    {
        xdotool({QStringLiteral("key"), QStringLiteral("super+shift+semicolon")});
        if (!qvtest::waitUntil([&] { return (panel = pinnedWindow()).has_value(); }) || !shell.waitFor("rows-shown reason=open"))
            return false;
        QTest::qWait(300);
        return true;
    }
    QPoint at(const QPoint &offset) const { return panel->topLeft() + offset; }
    QPoint row(int n) const { return at(QPoint(120, kPinnedFirstRowY + (n - 1) * kPinnedRowHeight)); }
    // Selects row `first`, then adds row `second` with Ctrl held.
    void selectRows(int first, int second) const
    {
        clickAt(row(first), 1);
        xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl")});
        clickAt(row(second), 1);
        xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl")});
    }
    // Whether the window shows exactly the rows whose texts are `texts` (newest first,
    // joined by line feeds; rows without text add none), as a user finds out: every row
    // selected (a click on a row, Up to the first, Shift+Down past the last) and copied
    // with Ctrl+C. The clipboard then holds the window's own copy of their texts.
    bool showsRows(const QByteArray &texts, int atMost = 3) const
    {
        clickAt(row(1), 1);
        key(QStringLiteral("Up ").repeated(atMost).trimmed());
        key(QStringLiteral("shift+Down ").repeated(atMost).trimmed());
        key(QStringLiteral("ctrl+c"));
        QByteArray got;
        const bool shown = qvtest::waitUntil([&] {
            got = qvx::xclipRead(QStringLiteral("UTF8_STRING"));
            return got == texts && qvx::xclipRead(QStringLiteral("TARGETS")).contains("application/x-com.pelmoris.quorvella.mac");
        });
        if (!shown)
            ADD_FAILURE() << "the rows shown read \"" << got.constData() << "\"";
        return shown;
    }
    // Brings another program's window (found by title) to the front and waits until the
    // program has seen that program (`application`) become the active one: copies made
    // now come from it.
    bool workIn(const QString &title, const QByteArray &application)
    {
        if (!qvx::activateWindow(qvx::WindowQuery::byName(QLatin1Char('^') + title + QLatin1Char('$'))))
            return false;
        return qvtest::waitUntil([&] {
            const QByteArray out = shell.output();
            const qsizetype last = out.lastIndexOf("Active app changed: ");
            if (last < 0)
                return false;
            const QByteArray line = out.mid(last);
            return line.left(line.indexOf('\n')) == "Active app changed: " + application;
        });
    }

    Shell shell;
    std::vector<std::unique_ptr<qvx::Helper>> owners;
    std::optional<QRect> panel;
};

// The program's windows on screen (the panel, its popovers and tooltips), by id.
QStringList visibleProgramWindows()
{
    return qvx::searchWindows(qvx::WindowQuery::byClass(QStringLiteral("quorvella")));
}

// Whether the window is a tooltip (one may come up under a resting pointer at any time).
bool isTooltip(const QString &id)
{
    return tool(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_WINDOW_TYPE")}).contains("TOOLTIP");
}

// Waits until a window of the program that is not among `before` (nor a tooltip) is on
// screen, and gives its id; an empty id when none came.
QString waitForNewWindow(const QStringList &before)
{
    QString found;
    qvtest::waitUntil([&] {
        for (const QString &id : visibleProgramWindows())
            if (!before.contains(id) && !isTooltip(id)) {
                found = id;
                return true;
            }
        return false;
    });
    return found;
}

bool waitForWindowGone(const QString &id)
{
    return qvtest::waitUntil([&] { return !visibleProgramWindows().contains(id); });
}

QImage grabRect(const QRect &r)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

// Lists made in the profile's store before the program starts, newest first in the row.
void seedLists(const Shell &shell, int count)
{
    qv::SyncManager sync;
    qv::CoreDataManager::Options o;
    o.storePath = shell.storePath();
    o.uiTesting = false;
    o.syncManager = &sync;
    qv::CoreDataManager store(o);
    ASSERT_TRUE(store.viewContext());
    for (int i = 0; i < count; ++i) {
        auto *g = store.viewContext()->insert<qv::GroupItem>();
        g->setName(QStringLiteral("Project list %1").arg(i + 1));
        g->setPersistentId(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        g->setIconBgColor(QStringLiteral("teal"));
        g->setTimestamp(1000 - i);
    }
    ASSERT_TRUE(store.saveViewContext(QStringLiteral("test")));
    store.closeStore();
}

// An item with an alias stored in the profile's store before the program starts, from no
// known program (its row joins those of the copies made with xclip).
void seedAliasedText(const Shell &shell, const QByteArray &text, const QString &alias)
{
    qv::SyncManager sync;
    qv::CoreDataManager::Options o;
    o.storePath = shell.storePath();
    o.uiTesting = false;
    o.syncManager = &sync;
    qv::CoreDataManager store(o);
    ASSERT_TRUE(store.viewContext());
    qv::HistoryItem *item =
        qv::HistoryItems::insertNew(*store.viewContext(), {{QStringLiteral("public.utf8-plain-text"), text}}, QString());
    item->setTitle(QString::fromUtf8(text));
    item->setAlias(alias);
    ASSERT_TRUE(store.saveViewContext(QStringLiteral("test")));
    store.closeStore();
}

// The names the program's windows have on the accessibility bus: a tooltip's is its text.
QStringList accessibleWindowNames(qv::AtspiAccessibility &bus, qint64 pid)
{
    QStringList names;
    if (const qv::AccessibleElementPtr app = bus.applicationForProcess(pid))
        if (const auto windows = app->children())
            for (const qv::AccessibleElementPtr &w : *windows)
                if (const std::optional<QString> name = w ? w->title() : std::nullopt)
                    names << *name;
    return names;
}

QByteArray pngBytes(int width = 48, int height = 32)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0x20, 0x80, 0xd0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

TEST(PinnedWindowRoad, PastesIntoTheProgramTheUserWasIn)
{
    Shell shell;
    // Pasted items keep their place, so the rows stay where the clicks expect them.
    QFile settings(shell.path(QStringLiteral("config/com.pelmoris.quorvella.mac/settings.ini")));
    ASSERT_TRUE(settings.open(QIODevice::Append));
    settings.write("quickMenuMoveToTop=false\n");
    settings.close();
    shell.start();
    ASSERT_TRUE(shell.waitFor("services-started"));
    for (const QByteArray text : {"alpha", "beta", "gamma"}) {
        ASSERT_TRUE(copyWithXclip(text));
        ASSERT_TRUE(qvtest::waitUntil([&] { return shell.run({QStringLiteral("get"), QStringLiteral("1")}).out == text; }));
    }
    qvx::Helper target;
    ASSERT_TRUE(target.startAndWaitReady(kToolDir + QStringLiteral("/qv_paste_target"), {QStringLiteral("qv pinned paste target")}));
    qvx::activateWindow(qvx::WindowQuery::byName(QStringLiteral("qv pinned paste target")));
    ASSERT_TRUE(qvtest::waitUntil([&] { return target.output().contains("active"); }));

    // Super+Shift+; opens the panel, newest copy first: gamma, beta, alpha.
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("super+shift+semicolon")});
    std::optional<QRect> panel;
    ASSERT_TRUE(qvtest::waitUntil([&] { return (panel = pinnedWindow()).has_value(); })) << shell.output().constData();
    ASSERT_TRUE(shell.waitFor("rows-shown reason=open"));
    EXPECT_EQ(panel->size(), QSize(340, 500));
    const auto row = [&](int n) { return panel->topLeft() + QPoint(120, kPinnedFirstRowY + (n - 1) * kPinnedRowHeight); };
    // The paste's wait is over and the panel has the keys again.
    const auto settled = [] {
        QTest::qWait(400);
        return qvtest::waitUntil([] { return tool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")}).trimmed() == "Pinned"; });
    };
    ASSERT_TRUE(settled());

    // A row's label key pastes that row.
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("2")});
    EXPECT_TRUE(qvtest::waitUntil([&] { return target.output().contains("text:beta\n"); })) << target.output().constData();
    ASSERT_TRUE(settled());

    // A double click pastes its row.
    clickAt(row(3), 2);
    EXPECT_TRUE(qvtest::waitUntil([&] { return target.output().contains("text:betaalpha\n"); })) << target.output().constData();
    // In front of everything, the panel stays and gives the keys back to the text field.
    EXPECT_TRUE(qvtest::waitUntil([] {
        return tool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")}).trimmed() == "qv pinned paste target";
    }));
    EXPECT_TRUE(pinnedWindow().has_value());

    // Two rows selected (gamma, then alpha with Ctrl): Ctrl+C copies them merged, newest
    // first, and Return pastes them one by one with a line break between them.
    clickAt(row(1), 1);
    tool(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("ctrl")});
    clickAt(row(3), 1);
    tool(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("ctrl")});
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+c")});
    EXPECT_TRUE(qvtest::waitUntil([] { return qvx::xclipRead(QStringLiteral("UTF8_STRING")) == "gamma\nalpha"; }))
        << qvx::xclipRead(QStringLiteral("UTF8_STRING")).constData();
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(qvtest::waitUntil([&] { return target.output().contains("text:betaalphagamma\\nalpha\n"); })) << target.output().constData();
    EXPECT_TRUE(pinnedWindow().has_value());

    // A letter that labels no row pastes nothing.
    ASSERT_TRUE(settled());
    const QByteArray before = target.output();
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("eacute")});
    QTest::qWait(800);
    EXPECT_EQ(target.output(), before);
    EXPECT_EQ(shell.terminate(), 0);
}

TEST(PinnedWindowRoad, TheQuickMenuClosedOverItGivesTheKeysBackToTheProgramTheUserWasIn)
{
    // Kept in front or not, the focused pinned window gives up the keys as the quick menu
    // opened over it closes: the next letter goes to the other program's field, not to
    // the pinned window, whose key monitor would paste a row for it. However late the
    // window manager acts on what the closing asked (here: stopped for a second around
    // the Escape, as on a busy machine), and also when it then makes the pinned window
    // active again by itself (played here by a request to activate it, queued behind the
    // program's while the window manager is stopped).
    for (const bool front : {true, false}) {
        SCOPED_TRACE(front ? "kept in front" : "not kept in front");
        Shell shell(front ? "pinAlwaysFront=true\n" : "pinAlwaysFront=false\n");
        shell.start();
        ASSERT_TRUE(shell.waitFor("services-started"));
        for (const QByteArray text : {"alpha", "beta"}) {
            ASSERT_TRUE(copyWithXclip(text));
            ASSERT_TRUE(qvtest::waitUntil([&] { return shell.run({QStringLiteral("get"), QStringLiteral("1")}).out == text; }));
        }
        qvx::Helper target;
        ASSERT_TRUE(target.startAndWaitReady(kToolDir + QStringLiteral("/qv_paste_target"), {QStringLiteral("qv pinned key target")}));
        ASSERT_TRUE(qvx::activateWindow(qvx::WindowQuery::byName(QStringLiteral("^qv pinned key target$"))));
        const auto activeName = [] {
            return tool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")}).trimmed();
        };
        ASSERT_TRUE(qvtest::waitUntil([&] { return activeName() == "qv pinned key target"; }));

        key(QStringLiteral("super+shift+semicolon"));
        ASSERT_TRUE(qvtest::waitUntil([] { return pinnedWindow().has_value(); }));
        ASSERT_TRUE(qvtest::waitUntil([&] { return activeName() == "Pinned"; }));
        const QString pinned = QString::fromUtf8(tool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")})).trimmed();
        QTest::qWait(300);
        key(QStringLiteral("super+semicolon"));
        const auto quickMenu = [] { return !qvx::searchWindows(qvx::WindowQuery::byName(QStringLiteral("^Quick Menu$"))).isEmpty(); };
        ASSERT_TRUE(qvtest::waitUntil(quickMenu));
        QTest::qWait(300);
        const pid_t wm = qvx::windowManagerPid();
        ASSERT_GT(wm, 0) << "no window manager found for this display";
        ASSERT_EQ(::kill(wm, SIGSTOP), 0);
        {
            const auto resume = qScopeGuard([wm] { ::kill(wm, SIGCONT); });
            key(QStringLiteral("Escape"));
            ASSERT_TRUE(qvtest::waitUntil([&] { return !quickMenu(); }));
            QTest::qWait(300);
            xdotool({QStringLiteral("windowactivate"), pinned});
            QTest::qWait(700);
        }
        EXPECT_TRUE(qvtest::waitUntil([&] { return activeName() == "qv pinned key target"; })) << activeName().constData();
        // It stays so: the window manager's late answers do not make the pinned window
        // active again.
        QTest::qWait(500);
        EXPECT_EQ(activeName(), QByteArray("qv pinned key target"));
        screenshot(QStringLiteral("pinned-quick-menu-closed-%1.png").arg(front ? QStringLiteral("front") : QStringLiteral("not-front")));
        key(QStringLiteral("z"));
        EXPECT_TRUE(qvtest::waitUntil([&] { return target.output().contains("text:z\n"); })) << target.output().constData();
        QTest::qWait(300);
        EXPECT_FALSE(target.output().contains("alpha") || target.output().contains("beta")) << "a row was pasted";
        // Kept in front, it stays on screen without the keys; else it closes as on any
        // loss of the keys.
        const std::optional<QRect> panel = pinnedWindow();
        EXPECT_EQ(panel.has_value(), front);
        if (panel) {
            // A click into it, right after: the user turns to it, and it keeps the keys; its
            // label key pastes its row ("alpha") into the field.
            clickAt(panel->topLeft() + QPoint(120, kPinnedFirstRowY), 1);
            EXPECT_TRUE(qvtest::waitUntil([&] { return activeName() == "Pinned"; })) << activeName().constData();
            QTest::qWait(600);
            EXPECT_EQ(activeName(), QByteArray("Pinned"));
            key(QStringLiteral("2"));
            EXPECT_TRUE(qvtest::waitUntil([&] { return target.output().contains("text:zalpha\n"); })) << target.output().constData();
        }
        EXPECT_EQ(shell.terminate(), 0);
    }
}

TEST(PinnedWindowRoad, DragsRowsOutWithTheirFormatsAndTakesDropsOnlyFromItsOwnRows)
{
    Road road;
    road.shell.start();
    ASSERT_TRUE(road.shell.waitFor("services-started"));
    // Oldest first: an image, a copied file, then two texts; the texts are the top rows.
    // The copied files: two at once, as a file manager copies them.
    QByteArray uris;
    for (const char *name : {"notes.txt", "more.txt"}) {
        QFile notes(road.shell.path(QString::fromLatin1(name)));
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("some notes\n");
        uris += QUrl::fromLocalFile(notes.fileName()).toEncoded() + "\r\n";
    }
    const QString image = road.shell.path(QStringLiteral("got.png"));
    ASSERT_TRUE(road.copy(pngBytes(), QStringLiteral("image/png"), {QStringLiteral("--image"), image}, ""));
    ASSERT_TRUE(road.copy(uris, QStringLiteral("text/uri-list"), {QStringLiteral("--file")}, "more.txt"));
    ASSERT_TRUE(road.copyText("alpha"));
    ASSERT_TRUE(road.copyText("beta"));

    qvx::Helper target;
    ASSERT_TRUE(target.startAndWaitReady(kToolDir + QStringLiteral("/qv_drop_target"), {QStringLiteral("qv drop target")}));
    placeWindow(QStringLiteral("qv drop target"), QPoint(300, 120));
    ASSERT_TRUE(road.openPanel()) << road.shell.output().constData();
    const QPoint dropAt(430, 200);
    const auto dropped = [&](const QByteArray &line) {
        return qvtest::waitUntil([&] { return target.output().contains(line); });
    };

    // One row: its text, as plain text in both of its names.
    drag(road.row(1), dropAt, [] { screenshot(QStringLiteral("pinned-drag.png")); });
    EXPECT_TRUE(dropped("text:beta\n")) << target.output().constData();
    EXPECT_TRUE(target.output().contains("format:text/plain bytes=4\n")) << target.output().constData();

    // The selection (beta, then alpha with Ctrl): the texts joined, newest first.
    road.selectRows(1, 2);
    drag(road.row(2), dropAt);
    EXPECT_TRUE(dropped("text:beta\\nalpha\n")) << target.output().constData();

    // Copied files offer their URI list, every file, an image its picture.
    clickAt(road.row(1), 1);
    const qsizetype before = target.output().size();
    drag(road.row(3) - QPoint(0, 6), dropAt);
    ASSERT_TRUE(dropped("drop\n"));
    EXPECT_TRUE(qvtest::waitUntil([&] {
        return target.output().mid(before).contains("format:text/uri-list bytes=" + QByteArray::number(uris.size()) + "\n");
    }))
        << target.output().mid(before).constData();
    const qsizetype beforeImage = target.output().size();
    drag(road.row(4) + QPoint(0, 24), dropAt);
    EXPECT_TRUE(qvtest::waitUntil([&] { return target.output().mid(beforeImage).contains("format:image/png bytes="); }))
        << target.output().mid(beforeImage).constData();

    // Another program's drag, even one naming items the way the window's own drags do,
    // is refused on the row of lists and on the rows.
    qvx::Helper foreign;
    ASSERT_TRUE(foreign.startAndWaitReady(
        kToolDir + QStringLiteral("/qv_drop_target"),
        {QStringLiteral("qv foreign source"),
         QStringLiteral("application/x-com.pelmoris.quorvella.mac.items=x-coredata://00000000-0000-0000-0000-000000000000/HistoryItem/p1"),
         QStringLiteral("text/plain=from elsewhere")}));
    placeWindow(QStringLiteral("qv foreign source"), QPoint(300, 420));
    for (const QPoint &into : {road.at(kFavoritesChip), road.at(QPoint(300, 48)), road.row(2)}) {
        const int results = int(foreign.output().count("drag-result:"));
        drag(QPoint(420, 500), into);
        ASSERT_TRUE(qvtest::waitUntil([&] { return foreign.output().count("drag-result:") > results; })) << foreign.output().constData();
        EXPECT_TRUE(foreign.output().endsWith("drag-result:0\n")) << foreign.output().constData();
    }

    // The window's own row dropped on a list's chip joins that list.
    drag(road.row(2), road.at(kFavoritesChip));
    clickAt(road.at(kFavoritesChip), 1);
    ASSERT_TRUE(qvtest::waitUntil([&] { return road.shell.output().count("rows-shown reason=filter") >= 1; }));
    QTest::qWait(300);
    const qsizetype beforeList = target.output().size();
    drag(road.row(1), dropAt);
    EXPECT_TRUE(qvtest::waitUntil([&] { return target.output().mid(beforeList).contains("text:alpha\n"); }))
        << target.output().mid(beforeList).constData();
    clickAt(road.at(kAllChip), 1);
    EXPECT_EQ(road.shell.terminate(), 0);
}

TEST(PinnedWindowRoad, AnAliasAndASeparatorSetInTheWindowShapeWhatItPastes)
{
    Road road("includeAliasInPaste=true\n");
    road.shell.start();
    ASSERT_TRUE(road.shell.waitFor("services-started"));
    ASSERT_TRUE(road.copyText("alpha"));
    ASSERT_TRUE(road.copyText("beta"));
    qvx::Helper target;
    ASSERT_TRUE(target.startAndWaitReady(kToolDir + QStringLiteral("/qv_paste_target"), {QStringLiteral("qv pinned paste target")}));
    qvx::activateWindow(qvx::WindowQuery::byName(QStringLiteral("qv pinned paste target")));
    ASSERT_TRUE(qvtest::waitUntil([&] { return target.output().contains("active"); }));
    ASSERT_TRUE(road.openPanel()) << road.shell.output().constData();
    const auto rowImage = [&](int n) {
        const QPoint r = road.row(n);
        return QGuiApplication::primaryScreen()->grabWindow(0, r.x() - 100, r.y() - 12, 300, 24).toImage();
    };
    const QImage plain = rowImage(2);
    const QStringList panelOnly = visibleProgramWindows();
    // The row's context menu under the pointer, once the click before it is over; its window.
    const auto openMenu = [&] {
        QTest::qWait(400);
        xdotool({QStringLiteral("click"), QStringLiteral("3")});
        return waitForNewWindow(panelOnly);
    };

    // The row's menu (one item: paste as plain, paste, paste settings, copy, merge settings,
    // add to lists, edit, alias) opens the alias editor; what is typed is the alias.
    clickAt(road.row(2), 1);
    QString menu = openMenu();
    ASSERT_FALSE(menu.isEmpty()) << "no menu opened";
    key(QStringLiteral("Down Down Down Down Down Down Down Down Return"));
    ASSERT_TRUE(waitForWindowGone(menu));
    // The editor is up, and it has the keys: its field holds the alias typed so far.
    const QString editor = waitForNewWindow(panelOnly);
    ASSERT_FALSE(editor.isEmpty()) << "no alias editor";
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("greet")});
    screenshot(QStringLiteral("pinned-alias-editor.png"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitForWindowGone(editor));
    EXPECT_TRUE(qvtest::waitUntil([&] { return rowImage(2) != plain; })) << "the row shows its alias";
    screenshot(QStringLiteral("pinned-alias-row.png"));

    // Opened again, it shows the alias; what is typed is kept when Escape closes it.
    clickAt(road.row(2), 1);
    menu = openMenu();
    ASSERT_FALSE(menu.isEmpty()) << "no menu opened";
    key(QStringLiteral("Down Down Down Down Down Down Down Down Return"));
    ASSERT_TRUE(waitForWindowGone(menu));
    const QString again = waitForNewWindow(panelOnly);
    ASSERT_FALSE(again.isEmpty()) << "no alias editor";
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("ing")});
    screenshot(QStringLiteral("pinned-alias-editor-again.png"));
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(waitForWindowGone(again));
    screenshot(QStringLiteral("pinned-alias-row-after-escape.png"));

    // With the alias rule on, the row's key pastes the alias line, then the item.
    key(QStringLiteral("2"));
    EXPECT_TRUE(qvtest::waitUntil([&] { return target.output().contains("text:greeting\\nalpha\n"); })) << target.output().constData();
    // The paste's wait is over and the panel has the keys again.
    ASSERT_TRUE(qvtest::waitUntil([] {
        return tool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")}).trimmed() == "Pinned";
    }));

    // Both rows selected; their menu (paste as plain, paste one by one, paste settings,
    // merged paste, merged copy, merge settings) sets a separator of its own.
    road.selectRows(1, 2);
    menu = openMenu();
    ASSERT_FALSE(menu.isEmpty()) << "no menu opened";
    // In the merge settings: reverse order, none, return, tab, then the custom separator.
    key(QStringLiteral("Down Down Down Down Down Down Right"));
    const QString submenu = waitForNewWindow(panelOnly + QStringList{menu});
    ASSERT_FALSE(submenu.isEmpty()) << "no merge settings";
    key(QStringLiteral("Down Down Down Down Return"));
    ASSERT_TRUE(waitForWindowGone(submenu));
    ASSERT_TRUE(waitForWindowGone(menu));
    const QString input = waitForNewWindow(panelOnly);
    ASSERT_FALSE(input.isEmpty()) << "no separator field";
    key(QStringLiteral("ctrl+a"));
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral(" | ")});
    screenshot(QStringLiteral("pinned-separator-input.png"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitForWindowGone(input));

    // The merged paste of the selection puts the separator between the texts, newest first.
    const QByteArray before = target.output();
    road.selectRows(1, 2);
    menu = openMenu();
    ASSERT_FALSE(menu.isEmpty()) << "no menu opened";
    key(QStringLiteral("Down Down Down Down Return"));
    EXPECT_TRUE(qvtest::waitUntil([&] { return target.output().mid(before.size()).contains("beta | alpha\n"); }))
        << target.output().constData();
    EXPECT_EQ(road.shell.terminate(), 0);
}

// What the pointer meets first in the window: the filter's title opens the application
// filter without moving the window, the row of lists scrolls with the wheel, a group's
// header explains itself, and a row dragged from its trailing strip drags nothing.
TEST(PinnedWindowRoad, TitleRowOfListsHeadersAndTheTrailingStripAnswerThePointer)
{
    // No welcome items: the rows are the copies below.
    Road road("firstlaunched=true\n");
    seedLists(road.shell, 10);
    road.shell.start();
    ASSERT_TRUE(road.shell.waitFor("services-started"));
    // An image and "alpha" from no program, "beta" from the drop target's (the one
    // application seen).
    ASSERT_TRUE(road.copy(pngBytes(200, 80), QStringLiteral("image/png"), {QStringLiteral("--image"), road.shell.path(QStringLiteral("got.png"))}, ""));
    ASSERT_TRUE(road.copyText("alpha"));
    qvx::Helper target;
    ASSERT_TRUE(target.startAndWaitReady(kToolDir + QStringLiteral("/qv_drop_target"), {QStringLiteral("qv drop target")}));
    placeWindow(QStringLiteral("qv drop target"), QPoint(300, 120));
    ASSERT_TRUE(road.workIn(QStringLiteral("qv drop target"), "qv_drop_target")) << road.shell.output().right(2000).constData();
    ASSERT_TRUE(road.copyText("beta"));
    ASSERT_TRUE(road.openPanel()) << road.shell.output().constData();
    ASSERT_TRUE(road.showsRows("beta\nalpha"));
    screenshot(QStringLiteral("pinned-rows.png"));
    const QRect panel = *road.panel;

    // A click on "All Items": the application filter drops down under the title, whole on
    // the screen (the window stands near the screen's top), and the window stays.
    const QStringList before = visibleProgramWindows();
    clickAt(road.at(QPoint(50, 22)), 1);
    const QString opened = waitForNewWindow(before);
    ASSERT_FALSE(opened.isEmpty()) << "no menu opened";
    std::optional<QRect> opening;
    ASSERT_TRUE(qvtest::waitUntil([&] { return (opening = windowGeometry(QStringLiteral("0x%1 ").arg(opened.toULongLong(), 0, 16))).has_value(); }));
    QTest::qWait(300);
    screenshot(QStringLiteral("pinned-title-menu.png"));
    EXPECT_TRUE(QGuiApplication::primaryScreen()->geometry().contains(*opening));
    EXPECT_GT(opening->top(), panel.y() + 30) << "the menu does not open under the title";
    EXPECT_EQ(pinnedWindow(), panel) << "the click moved the window";
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return visibleProgramWindows().size() == before.size(); }));

    // A click on the filter's last row (the one application seen) narrows the window to
    // it and closes the filter; a click on its first row widens it again.
    const auto chooseRow = [&](bool last) {
        const QStringList shown = visibleProgramWindows();
        clickAt(road.at(QPoint(50, 22)), 1);
        const QString popup = waitForNewWindow(shown);
        ASSERT_FALSE(popup.isEmpty()) << "no menu opened";
        std::optional<QRect> menu;
        const QString needle = QStringLiteral("0x%1 ").arg(popup.toULongLong(), 0, 16);
        ASSERT_TRUE(qvtest::waitUntil([&] { return (menu = windowGeometry(needle)).has_value(); }));
        QTest::qWait(300);
        const int filters = int(road.shell.output().count("rows-shown reason=filter"));
        clickAt(QPoint(menu->center().x(), last ? menu->bottom() - 24 : menu->top() + 24), 1);
        EXPECT_TRUE(waitForWindowGone(popup)) << "the filter stayed open";
        EXPECT_TRUE(qvtest::waitUntil([&] { return road.shell.output().count("rows-shown reason=filter") > filters; }))
            << "the click chose no filter";
        QTest::qWait(300);
    };
    chooseRow(true);
    screenshot(QStringLiteral("pinned-filtered-by-application.png"));
    EXPECT_TRUE(road.showsRows("beta")) << "the window did not narrow to the application's copies";
    chooseRow(false);
    EXPECT_TRUE(road.showsRows("beta\nalpha")) << "the window did not widen to every copy";

    // The wheel over the row of lists brings the chips past the edge into view, and back.
    // (Each picture is taken with the pointer away, so no chip shows its hover.)
    const QRect strip(panel.x() + 6, panel.y() + 40, panel.width() - 12, 18);
    const auto turn = [&](const char *button, int times) {
        xdotool({QStringLiteral("mousemove"), QString::number(strip.center().x()), QString::number(strip.center().y())});
        QTest::qWait(200);
        for (int i = 0; i < times; ++i)
            xdotool({QStringLiteral("click"), QLatin1String(button)});
        xdotool({QStringLiteral("mousemove"), QString::number(panel.center().x()), QString::number(panel.bottom() - 60)});
        QTest::qWait(500);
    };
    turn("5", 0);
    const QImage start = grabRect(strip);
    turn("5", 4);
    screenshot(QStringLiteral("pinned-lists-scrolled.png"));
    EXPECT_NE(grabRect(strip), start) << "the wheel did not move the row of lists";
    turn("4", 30);
    EXPECT_EQ(grabRect(strip), start) << "the wheel did not bring the row back";

    // Resting on a group's header shows its tooltip.
    const QStringList beforeTip = visibleProgramWindows();
    xdotool({QStringLiteral("mousemove"), QString::number(panel.x() + 40), QString::number(panel.y() + kPinnedFirstRowY - 23)});
    EXPECT_TRUE(qvtest::waitUntil([&] { return visibleProgramWindows().size() > beforeTip.size(); })) << "no tooltip on the header";
    screenshot(QStringLiteral("pinned-header-tooltip.png"));

    // A drag from a row's trailing 24 points drags nothing; from its body the row goes.
    const QPoint dropAt(430, 200);
    clickAt(road.row(1), 1); // the first row alone selected
    drag(QPoint(panel.right() - 8, road.row(1).y()), dropAt);
    QTest::qWait(500);
    EXPECT_FALSE(target.output().contains("drop")) << target.output().constData();
    drag(road.row(1), dropAt);
    EXPECT_TRUE(qvtest::waitUntil([&] { return target.output().contains("text:beta\n"); })) << target.output().constData();
    EXPECT_EQ(road.shell.terminate(), 0);
}

// A row's alias chip answers a resting pointer with the whole alias, however much of it
// the chip shows; the rest of the row has no tooltip. A row under a resting pointer is lit
// in the accent, as the selected row is, its text white.
TEST(PinnedWindowRoad, TheAliasChipShowsTheWholeAliasAndAHoveredRowIsLitInTheAccent)
{
    // Longer than the chip shows, even shrunk.
    const QString alias = QStringLiteral("Reply to the landlord about the heating, the spare keys for the flat upstairs, the "
                                         "broken window in the stairwell and the meter readings for the last quarter");
    Road road("firstlaunched=true\n");
    seedAliasedText(road.shell, "heating reply", alias);
    road.shell.start();
    ASSERT_TRUE(road.shell.waitFor("services-started"));
    ASSERT_TRUE(road.copyText("alpha"));
    ASSERT_TRUE(road.copyText("beta"));
    ASSERT_TRUE(road.openPanel()) << road.shell.output().constData();
    qv::AtspiAccessibility bus;
    const qint64 pid = road.shell.processId();
    const auto tipShown = [&] { return accessibleWindowNames(bus, pid).contains(alias); };
    screenshot(QStringLiteral("pinned-alias-chip.png"));

    // Rows: beta, alpha, then the aliased item, its chip above its text.
    const QPoint chip = road.at(QPoint(60, kPinnedFirstRowY + 2 * kPinnedRowHeight + 1));
    xdotool({QStringLiteral("mousemove"), QString::number(chip.x() - 20), QString::number(chip.y() + 2)});
    QTest::qWait(100);
    xdotool({QStringLiteral("mousemove"), QString::number(chip.x()), QString::number(chip.y())});
    EXPECT_TRUE(qvtest::waitUntil(tipShown)) << accessibleWindowNames(bus, pid).join(QLatin1Char('|')).toStdString();
    QTest::qWait(300);
    screenshot(QStringLiteral("pinned-alias-tooltip.png"));

    // Off the chip, on the row's own text: the tooltip goes and none comes.
    const QPoint text = chip + QPoint(0, 20);
    xdotool({QStringLiteral("mousemove"), QString::number(text.x()), QString::number(text.y())});
    EXPECT_TRUE(qvtest::waitUntil([&] { return !tipShown(); })) << "the alias stayed up off the chip";
    QTest::qWait(1500);
    EXPECT_FALSE(tipShown()) << "the row's text shows the alias";

    // The first row selected, the pointer resting on the second: both in the accent, their
    // text white.
    clickAt(road.row(1), 1);
    const QPoint hovered = road.row(2);
    xdotool({QStringLiteral("mousemove"), QString::number(hovered.x()), QString::number(hovered.y())});
    QTest::qWait(500);
    const QImage rows = grabRect(QRect(road.at(QPoint(0, kPinnedFirstRowY - kPinnedRowHeight / 2)), QSize(road.panel->width(), 2 * kPinnedRowHeight)));
    screenshot(QStringLiteral("pinned-hover-and-selected.png"));
    const QColor selected = rows.pixelColor(300, kPinnedRowHeight / 2);
    const QColor lit = rows.pixelColor(300, kPinnedRowHeight + kPinnedRowHeight / 2);
    const QColor idle = grabRect(QRect(road.at(QPoint(300, kPinnedFirstRowY + 3 * kPinnedRowHeight + 20)), QSize(1, 1))).pixelColor(0, 0);
    EXPECT_GT(selected.saturation(), 80) << qPrintable(selected.name());
    const auto near = [](const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 && std::abs(a.blue() - b.blue()) <= 3;
    };
    EXPECT_TRUE(near(lit, selected)) << "the hovered row is " << qPrintable(lit.name()) << ", the selected one "
                                     << qPrintable(selected.name());
    EXPECT_NE(lit.rgb(), idle.rgb()) << "the hovered row is not lit";
    // The words of both rows ("beta", "alpha") are white on the accent: no dark pixel.
    for (int row = 0; row < 2; ++row) {
        int white = 0, dark = 0;
        for (int x = 24; x < 90; ++x)
            for (int y = row * kPinnedRowHeight + 6; y < (row + 1) * kPinnedRowHeight - 6; ++y) {
                const QColor c = rows.pixelColor(x, y);
                white += c.lightness() > 235;
                dark += c.lightness() < 80;
            }
        EXPECT_GT(white, 10) << (row ? "the hovered" : "the selected") << " row's text is not white";
        EXPECT_EQ(dark, 0) << (row ? "the hovered" : "the selected") << " row's text is dark";
    }
    EXPECT_EQ(road.shell.terminate(), 0);
}

// A row dropped on a list's chip, then that list picked with the pointer left resting on
// the chip: the row of lists is built again under the pointer, and the "All" chip, no
// longer picked, reads as the other chips do.
TEST(PinnedWindowRoad, AfterADropOnAChipTheAllChipStillReads)
{
    Road road;
    road.shell.start();
    ASSERT_TRUE(road.shell.waitFor("services-started"));
    ASSERT_TRUE(road.copyText("alpha"));
    ASSERT_TRUE(road.openPanel()) << road.shell.output().constData();
    const int scopes = int(road.shell.output().count("rows-shown reason=filter"));
    drag(road.row(1), road.at(kFavoritesChip));
    clickAt(road.at(kFavoritesChip), 1);
    ASSERT_TRUE(qvtest::waitUntil([&] { return road.shell.output().count("rows-shown reason=filter") > scopes; }))
        << road.shell.output().constData();
    QTest::qWait(500);
    // The word "All" beside its swatch, on the window's background.
    const QImage word = grabRect(QRect(road.at(kAllChip + QPoint(-1, -7)), QSize(18, 14)));
    const QColor ground = qvtest::commonestColour(grabRect(QRect(road.at(QPoint(8, 58)), QSize(200, 6))));
    screenshot(QStringLiteral("pinned-chips-after-drop.png"));
    EXPECT_GE(qvtest::strongestContrast(word, ground), 4.5) << "the All chip's name is faint";
    EXPECT_EQ(road.shell.terminate(), 0);
}

// The default filter chosen on the settings page switches the open window at once: to the
// copies of the program the user works in, and back to every copy.
TEST(PinnedWindowRoad, TheDefaultFilterChosenInTheSettingsSwitchesTheOpenWindow)
{
    Road road("pinAlwaysFront=true\nfirstlaunched=true\n");
    road.shell.start();
    ASSERT_TRUE(road.shell.waitFor("services-started"));
    // "beta" copied in the editor, then "alpha" in another program; then the user goes
    // back to the editor.
    qvx::Helper editor;
    ASSERT_TRUE(editor.startAndWaitReady(kToolDir + QStringLiteral("/qv_paste_target"), {QStringLiteral("qv editor")}));
    placeWindow(QStringLiteral("qv editor"), QPoint(20, 600));
    qvx::Helper other;
    ASSERT_TRUE(other.startAndWaitReady(kToolDir + QStringLiteral("/qv_drop_target"), {QStringLiteral("qv other program")}));
    placeWindow(QStringLiteral("qv other program"), QPoint(20, 300));
    ASSERT_TRUE(road.workIn(QStringLiteral("qv editor"), "qv_paste_target")) << road.shell.output().right(2000).constData();
    ASSERT_TRUE(road.copyText("beta"));
    ASSERT_TRUE(road.workIn(QStringLiteral("qv other program"), "qv_drop_target")) << road.shell.output().right(2000).constData();
    ASSERT_TRUE(road.copyText("alpha"));
    ASSERT_TRUE(road.workIn(QStringLiteral("qv editor"), "qv_paste_target")) << road.shell.output().right(2000).constData();
    ASSERT_TRUE(road.openPanel()) << road.shell.output().constData();
    // The window shows its rows anew after each change of its filter.
    qsizetype filtered = road.shell.output().count("rows-shown reason=filter");
    const auto refiltered = [&] {
        const bool shown = qvtest::waitUntil([&] { return road.shell.output().count("rows-shown reason=filter") > filtered; });
        filtered = road.shell.output().count("rows-shown reason=filter");
        return shown;
    };

    EXPECT_EQ(road.shell.run({QStringLiteral("qv://settings/mainWindow")}).exitCode, 0);
    ASSERT_TRUE(road.shell.waitFor("[Settings] page mainWindow"));
    const auto toSettings = [] { return qvx::activateWindow(qvx::WindowQuery::byName(QStringLiteral("^Settings$"))); };
    ASSERT_TRUE(toSettings());
    std::optional<QRect> settings;
    ASSERT_TRUE(qvtest::waitUntil([&] { return (settings = windowGeometry(QStringLiteral("\"Settings\""))).has_value(); }));
    QTest::qWait(500);
    // The page's first control, "Show at first": focused (its list opened and closed
    // again), then the active program's items chosen from the keyboard.
    clickAt(settings->topLeft() + QPoint(546, 91), 1);
    QTest::qWait(400);
    key(QStringLiteral("Escape"));
    key(QStringLiteral("Down"));
    ASSERT_TRUE(refiltered()) << road.shell.output().right(2000).constData();
    screenshot(QStringLiteral("pinned-default-filter-frontmost.png"));
    EXPECT_TRUE(road.showsRows("beta")) << "the window does not show the editor's copies alone";

    // Back on the page: every copy again.
    ASSERT_TRUE(toSettings());
    QTest::qWait(300);
    key(QStringLiteral("Up"));
    ASSERT_TRUE(refiltered());
    EXPECT_TRUE(road.showsRows("alpha\nbeta")) << "the window does not show every copy again";
    EXPECT_EQ(road.shell.terminate(), 0);
}

TEST(PinnedWindowRoad, ClicksAreNeverLostArrowsMoveTheSelectionAndEscapeClosesThePreview)
{
    Road road;
    road.shell.start();
    ASSERT_TRUE(road.shell.waitFor("services-started"));
    for (const QByteArray text : {"one", "two", "three", "four", "five"})
        ASSERT_TRUE(road.copyText(text));
    qvx::Helper field;
    ASSERT_TRUE(field.startAndWaitReady(kToolDir + QStringLiteral("/qv_paste_target"), {QStringLiteral("qv pinned field")}));
    placeWindow(QStringLiteral("qv pinned field"), QPoint(100, 300));
    const auto activateField = [] {
        qvx::activateWindow(qvx::WindowQuery::byName(QStringLiteral("qv pinned field")));
        QTest::qWait(200);
    };
    // The rows of the top five drawn selected, seen with the pointer away (a hovered row
    // is tinted too).
    const auto selectedRows = [&] {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("790")});
        QTest::qWait(400);
        QList<int> rows;
        for (int n = 1; n <= 5; ++n) {
            const QPoint at = road.at(QPoint(300, kPinnedFirstRowY + (n - 1) * kPinnedRowHeight));
            if (grabRect(QRect(at, QSize(1, 1))).pixelColor(0, 0).saturation() > 80)
                rows << n;
        }
        return rows;
    };
    const auto copied = [](const QByteArray &expected) {
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+c")});
        return qvtest::waitUntil([&] { return qvx::xclipRead(QStringLiteral("UTF8_STRING")) == expected; });
    };

    // Opened from another program's window again and again: each opening starts with no
    // selection, and the first click on a row selects it.
    for (int opening = 1; opening <= 4; ++opening) {
        SCOPED_TRACE(opening);
        activateField();
        ASSERT_TRUE(road.openPanel()) << road.shell.output().constData();
        EXPECT_EQ(selectedRows(), QList<int>{});
        clickAt(road.row(1), 1);
        EXPECT_EQ(selectedRows(), QList<int>{1});
        xdotool({QStringLiteral("key"), QStringLiteral("super+shift+semicolon")});
        ASSERT_TRUE(qvtest::waitUntil([] { return !pinnedWindow().has_value(); }));
    }

    // ↓ and ↑ move the selection, Shift+↓ extends it; Ctrl+C copies what is selected.
    activateField();
    ASSERT_TRUE(road.openPanel());
    clickAt(road.row(1), 1);
    struct Step {
        const char *keys;
        QList<int> rows;
        QByteArray copy;
    };
    for (const Step &step : {Step{"Down Down", {3}, "three"}, Step{"shift+Down", {3, 4}, "three\ntwo"}, Step{"Up", {3}, "three"},
                             Step{"Up Up Up", {1}, "five"}}) {
        SCOPED_TRACE(step.keys);
        key(QString::fromLatin1(step.keys));
        EXPECT_EQ(selectedRows(), step.rows);
        EXPECT_TRUE(copied(step.copy)) << qvx::xclipRead(QStringLiteral("UTF8_STRING")).constData();
    }

    // Space opens the preview of the selected row, Escape closes it.
    const QStringList before = visibleProgramWindows();
    key(QStringLiteral("space"));
    const QString preview = waitForNewWindow(before);
    ASSERT_FALSE(preview.isEmpty());
    screenshot(QStringLiteral("pinned-preview-open.png"));
    key(QStringLiteral("Escape"));
    EXPECT_TRUE(waitForWindowGone(preview));
    EXPECT_TRUE(pinnedWindow().has_value());

    // A click between the bottom toolbar's buttons moves nothing: the window stays where it
    // is while the pointer goes on.
    const std::optional<QRect> at = pinnedWindow();
    ASSERT_TRUE(at);
    clickAt(road.at(QPoint(270, 473)), 1);
    for (int step = 1; step <= 5; ++step) {
        xdotool({QStringLiteral("mousemove"), QString::number(at->left() + 270 - 40 * step), QString::number(at->top() + 473 - 30 * step)});
        QTest::qWait(80);
    }
    QTest::qWait(300);
    screenshot(QStringLiteral("pinned-toolbar-click.png"));
    EXPECT_EQ(pinnedWindow(), at);
    // (A move the window manager still held would end with this click.)
    clickAt(QPoint(5, 790), 1);
    EXPECT_EQ(road.shell.terminate(), 0);
}

namespace {

// The control of a settings row, found on the accessibility bus by the row's label: the
// element beside the one named `label` among the program's windows.
qv::AccessibleElementPtr controlBeside(qv::AtspiAccessibility &bus, qint64 pid, const QString &label)
{
    std::vector<qv::AccessibleElementPtr> queue;
    if (const qv::AccessibleElementPtr app = bus.applicationForProcess(pid))
        queue.push_back(app);
    for (std::size_t i = 0; i < queue.size() && i < 4000; ++i) {
        const auto children = queue[i]->children();
        if (!children)
            continue;
        for (std::size_t c = 0; c < children->size(); ++c) {
            const qv::AccessibleElementPtr &child = (*children)[c];
            if (!child)
                continue;
            if (child->title() == label && c + 1 < children->size())
                return (*children)[c + 1];
            queue.push_back(child);
        }
    }
    return nullptr;
}

} // namespace

// The selected row is filled with the accent the user chose, from the first paint on, and
// switching to the desktop's accent on the settings page repaints the open window.
TEST(PinnedWindowRoad, TheSelectedRowTakesTheChosenAccentAndFollowsItsChange)
{
    Road road("customAccentColor=teal\nfirstlaunched=true\n");
    road.shell.start();
    ASSERT_TRUE(road.shell.waitFor("services-started"));
    ASSERT_TRUE(road.copyText("alpha"));
    ASSERT_TRUE(road.copyText("beta"));
    ASSERT_TRUE(road.openPanel()) << road.shell.output().constData();
    clickAt(road.row(1), 1);
    // Off the rows, so that no hover shade lies over the one read.
    xdotool({QStringLiteral("mousemove"), QString::number(road.panel->left() - 40), QString::number(road.panel->top() + 200)});
    // Right of the row's short text, left of its trailing strip: only the row's fill.
    const QRect fill(road.at(QPoint(280, kPinnedFirstRowY)), QSize(1, 1));
    const QColor teal(0x26, 0xA2, 0x69);
    const auto near = [](const QColor &c, const QColor &want) {
        return std::abs(c.red() - want.red()) <= 3 && std::abs(c.green() - want.green()) <= 3 && std::abs(c.blue() - want.blue()) <= 3;
    };
    QColor shown;
    EXPECT_TRUE(qvtest::waitUntil([&] { return near(shown = grabRect(fill).pixelColor(0, 0), teal); }))
        << "the selected row is " << qPrintable(shown.name());
    screenshot(QStringLiteral("pinned-accent-teal.png"));

    // The settings page's switch to the desktop's accent, pressed while the window is open.
    EXPECT_EQ(road.shell.run({QStringLiteral("qv://settings/mainWindow")}).exitCode, 0);
    ASSERT_TRUE(road.shell.waitFor("[Settings] page mainWindow"));
    // Beside the window, not over it.
    placeWindow(QStringLiteral("^Settings$"), QPoint(0, 0));
    qv::AtspiAccessibility bus;
    qv::AccessibleElementPtr toggle;
    ASSERT_TRUE(qvtest::waitUntil([&] {
        return (toggle = controlBeside(bus, road.shell.processId(), QStringLiteral("Use the desktop's accent colour"))) != nullptr;
    }));
    // Clicked as a user clicks it.
    const std::optional<QRect> box = toggle->frame();
    ASSERT_TRUE(box);
    clickAt(box->center(), 1);
    EXPECT_TRUE(qvtest::waitUntil([&] {
        shown = grabRect(fill).pixelColor(0, 0);
        return !near(shown, teal) && shown.saturation() > 80;
    })) << "the selected row is " << qPrintable(shown.name());
    screenshot(QStringLiteral("pinned-accent-desktop.png"));
    EXPECT_EQ(road.shell.terminate(), 0);
}
