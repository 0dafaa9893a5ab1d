// The capture road against the real X server: copies made by other programs become
// items, copy back writes the clipboard, and paste types Ctrl+V into another program.
#include "X11Helpers.h"

#include "capture/Clipboard.h"
#include "capture/TypeNames.h"
#include "capture/DuplicatePlugin.h"
#include "capture/HistoryBridge.h"
#include "capture/Plugins.h"
#include "foundation/Defaults.h"
#include "foundation/UserDefaultsProperties.h"
#include "history/History.h"
#include "history/ItemContents.h"
#include "platform/TerminalPasteKeys.h"
#include "platform/x11/X11FrontmostAppTracker.h"
#include "platform/x11/X11PasteFocus.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/XTestKeyPoster.h"
#include "store/CoreDataManager.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ObjectRef.h"
#include "store/SyncManager.h"
#include "testmain/TestImages.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <deque>

using namespace qv;
namespace T = qvtest::TypeNames;

namespace {

const QString kTargetId = QStringLiteral("org.quorvella.test.PasteTarget");

QByteArray pngBytes()
{
    return qvtest::solidImageBytes(4, 3, Qt::red);
}

class CaptureRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaultsProperties().setEnabledPasteboardTypes(T::supportedTypes);
        const QString data = profile.path() + QStringLiteral("/data");
        QDir().mkpath(data + QStringLiteral("/applications"));
        QFile desktop(data + QStringLiteral("/applications/") + kTargetId + QStringLiteral(".desktop"));
        ASSERT_TRUE(desktop.open(QIODevice::WriteOnly));
        desktop.write("[Desktop Entry]\nType=Application\nName=Paste Target\nExec=\"" + qvx::toolPath("qv_paste_target").toUtf8()
                      + "\" %U\n");
        desktop.close();

        CoreDataManager::Options o;
        o.storePath = data + QStringLiteral("/store/Storage.sqlite");
        o.uiTesting = false;
        o.syncManager = &sync;
        store = std::make_unique<CoreDataManager>(o);
        ASSERT_NE(store->viewContext(), nullptr);
        history = std::make_unique<History>(*store);
        bridge = std::make_unique<HistoryBridge>(*history);
        plugins = std::make_unique<Plugins>(*bridge);
        plugins->registerPlugin(std::make_shared<DuplicatePlugin>(*bridge));
        QObject::connect(plugins.get(), &Plugins::runFinished, [this] { ++finishedRuns; });
        // The user works in another program's window.
        ASSERT_TRUE(target.startAndWaitReady(qvx::toolPath("qv_paste_target"), {QStringLiteral("qv-capture-target")}));
        ASSERT_TRUE(qvx::activateWindow(qvx::WindowQuery::byName(QStringLiteral("^qv-capture-target$"))));
        // The tracker is made once the window is active: the new window may reuse the
        // id of the last test's window, which a tracker made earlier takes as no change.
        apps = std::make_unique<X11FrontmostAppTracker>(QStringList{data});
        ASSERT_TRUE(qvtest::waitUntil([this] {
            const auto app = apps->frontmostApplication();
            return app && app->bundleIdentifier == kTargetId;
        })) << (apps->frontmostApplication() ? apps->frontmostApplication()->bundleIdentifier.toStdString() : "none")
            << " pid " << (apps->frontmostApplication() ? apps->frontmostApplication()->processId : -1)
            << " target pid " << target.process().processId();

        focus = std::make_unique<X11PasteFocus>(*apps);
        clipboard = std::make_unique<Clipboard>(
            Clipboard::Services{pasteboard, *apps, *bridge, &keys, plugins.get(), nullptr, focus.get()});
        History::Services s;
        s.changeCount = [this] { return clipboard->changeCount(); };
        s.pipeline = [this](const QList<ObjectId> &ids) { plugins->process(ids); };
        History::setServices(s);
        clipboard->addNewCopyHook([this](const QList<HistoryItem *> &i) { hookLog << QStringLiteral("stack:%1").arg(i.size()); });
        clipboard->addNewCopyHook([this](const QList<HistoryItem *> &i) {
            hookLog << QStringLiteral("add");
            history->add(i);
        });
        clipboard->addNewCopyHook([this](const QList<HistoryItem *> &) { hookLog << QStringLiteral("title"); });
        clipboard->startMonitoring();
    }
    void TearDown() override
    {
        qvtest::waitUntil([this] { return plugins->runningCount() == 0; });
        clipboard->stopMonitoring();
        owners.clear();
        History::setServices({});
    }

    // Another program (xclip) copies `data` under `target` and keeps it on offer.
    void xclipCopy(const QByteArray &data, const QString &target = {})
    {
        owners.emplace_back();
        ASSERT_TRUE(owners.back().copyWithXclip(data, target));
    }
    QList<HistoryItem *> items()
    {
        FetchRequest r(EntityKind::HistoryItem);
        r.sortDescriptors = {{QStringLiteral("lastCopiedAt"), false}};
        return store->viewContext()->fetch<HistoryItem>(r);
    }
    bool waitForItems(int n, int timeoutMs = 5000)
    {
        return qvtest::waitUntil([&] { return items().size() == n && pipelineIdle(); }, timeoutMs);
    }
    // Copies a marker text and waits for it: every change before it has been handled.
    void sentinel(int expectedItems)
    {
        const int n = ++sentinels;
        xclipCopy("sentinel " + QByteArray::number(n));
        ASSERT_TRUE(waitForItems(expectedItems)) << "sentinel " << n << ": " << items().size() << " items, newest "
                                                 << ItemContents::text(*items().first()).value_or(QString()).toStdString();
        ASSERT_EQ(ItemContents::text(*items().first()), QStringLiteral("sentinel %1").arg(n));
    }
    // Every History.add so far has had its pipeline run (they start a turn later).
    bool pipelineIdle() const { return finishedRuns == hookLog.count(QStringLiteral("add")) && plugins->runningCount() == 0; }
    static QByteArray dataOf(HistoryItem *item, const QString &type)
    {
        return ItemContents::contentData(*item, QStringList{type}).value_or(QByteArray());
    }

    qvtest::TempProfile profile;
    SyncManager sync;
    std::unique_ptr<CoreDataManager> store;
    std::unique_ptr<History> history;
    std::unique_ptr<HistoryBridge> bridge;
    std::unique_ptr<Plugins> plugins;
    X11Pasteboard pasteboard;
    std::unique_ptr<X11FrontmostAppTracker> apps;
    XTestKeyPoster keys;
    std::unique_ptr<X11PasteFocus> focus;
    std::unique_ptr<Clipboard> clipboard;
    // Copies something that must not be captured and waits until the change has been
    // read and handled, so that the next copy does not race its owner's departure.
    void expectDropped(const std::function<void()> &copy)
    {
        const qint64 handled = clipboard->changeCount();
        const qsizetype before = items().size();
        copy();
        ASSERT_TRUE(qvtest::waitUntil([&] { return clipboard->changeCount() > handled && !pasteboard.isReading(); }, 12000));
        EXPECT_EQ(items().size(), before);
    }

    QStringList hookLog;
    int finishedRuns = 0;
    int sentinels = 0;
    qvx::Helper target;
    std::deque<qvx::Helper> owners;
};

} // namespace

TEST_F(CaptureRoad, CopiesOfOtherProgramsBecomeItemsWithTheirContentsAndSource)
{
    const QByteArray png = pngBytes();
    const struct {
        const char *what;
        QByteArray data;
        QString target;
        QString type;
        QByteArray stored;
        int contents;
    } cases[] = {
        {"text", "plain \xc3\xa9t\xc3\xa9 text", QString(), T::string, "plain \xc3\xa9t\xc3\xa9 text", 1},
        {"html", "<b>bold</b>", QStringLiteral("text/html"), T::html, "<b>bold</b>", 1},
        {"rtf", "{\\rtf1\\ansi rich}", QStringLiteral("text/rtf"), T::rtf, "{\\rtf1\\ansi rich}", 1},
        {"png", png, QStringLiteral("image/png"), T::png, png, 1},
        {"file list", "file:///tmp/a.txt\r\nfile:///tmp/b%20c.txt\r\n", QStringLiteral("text/uri-list"), T::fileURL, "file:///tmp/a.txt", 2},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        xclipCopy(c.data, c.target);
        ASSERT_TRUE(waitForItems(++n));
        HistoryItem *item = items().first();
        EXPECT_EQ(item->application(), kTargetId);
        EXPECT_EQ(item->contentsCount(), c.contents);
        EXPECT_EQ(dataOf(item, c.type), c.stored);
        EXPECT_EQ(item->contentsMd5().size(), 32);
    }
    // The hooks ran once per copy, in the order they were added.
    ASSERT_EQ(hookLog.size(), 3 * n);
    EXPECT_EQ(hookLog.mid(0, 3), (QStringList{QStringLiteral("stack:1"), QStringLiteral("add"), QStringLiteral("title")}));
}

// Another program copies while the previous copy is still being read: what the previous
// owner answered while it held the clipboard is stored, before the new copy.
TEST_F(CaptureRoad, ACopyReplacedWhileItWasReadKeepsWhatItsOwnerAnswered)
{
    // The owner answers HTML at once and sends its text without end: the read is still
    // under way when the next copy comes.
    qvx::Helper owner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QV_OWNER_TRACE"), QStringLiteral("1")); // a line for each request
    owner.process().setProcessEnvironment(env);
    owner.process().setProcessChannelMode(QProcess::MergedChannels);
    ASSERT_TRUE(owner.startAndWaitReady(qvx::toolPath("qv_hostile_owner"), {QStringLiteral("endless")}));
    // The target list, the HTML, then the text that never ends.
    ASSERT_TRUE(qvtest::waitUntil([&] { return owner.output().count("request target") >= 3; }, 10000))
        << owner.output().constData();
    ASSERT_TRUE(pasteboard.isReading());
    xclipCopy("the next copy");
    ASSERT_TRUE(waitForItems(2, 10000)) << items().size() << " items";
    const QList<HistoryItem *> all = items();
    EXPECT_EQ(ItemContents::text(*all.at(0)), QStringLiteral("the next copy"));
    EXPECT_EQ(dataOf(all.at(1), T::html), QByteArray("<b>ok</b>"));
    EXPECT_LT(all.at(1)->lastCopiedAt(), all.at(0)->lastCopiedAt());
}

TEST_F(CaptureRoad, PrivateTransientIgnoredAndOwnCopiesAreNotCaptured)
{
    // A password manager's secret.
    qvx::Helper secret;
    expectDropped([&] { ASSERT_TRUE(secret.startAndWaitReady(qvx::toolPath("qv_hostile_owner"), {QStringLiteral("secret")})); });
    sentinel(1);
    // Content marked transient.
    expectDropped([&] { xclipCopy("1", QStringLiteral("application/x-org.nspasteboard.TransientType")); });
    sentinel(2);
    // A type the user ignores.
    Defaults::ignoredPasteTypes.set({T::html});
    expectDropped([&] { xclipCopy("<i>x</i>", QStringLiteral("text/html")); });
    Defaults::ignoredPasteTypes.set({});
    sentinel(3);
    // An application the user ignores.
    Defaults::ignoredApps.set({kTargetId});
    expectDropped([&] { xclipCopy("from an ignored program"); });
    Defaults::ignoredApps.set({});
    sentinel(4);
    // Our own write.
    expectDropped([&] { clipboard->copy(items().first()); });
    EXPECT_EQ(qvx::xclipRead(QStringLiteral("UTF8_STRING")), QByteArray("sentinel 4"));
    sentinel(5);
    for (HistoryItem *item : items())
        EXPECT_TRUE(ItemContents::text(*item)->startsWith(QStringLiteral("sentinel"))) << ItemContents::text(*item)->toStdString();
    EXPECT_EQ(store->viewContext()->count(FetchRequest(EntityKind::HistoryItemContent)), 5);
}

TEST_F(CaptureRoad, SplitModeRepeatedCopyAndLateImageData)
{
    // Copy and split: one item per line.
    clipboard->setSplitChangeCount(pasteboard.changeCount() + 1);
    xclipCopy("first line\nsecond line");
    ASSERT_TRUE(waitForItems(2));
    EXPECT_EQ(ItemContents::text(*items().first()), QStringLiteral("first line"));

    // The same text again is merged into the older item.
    xclipCopy("second line");
    ASSERT_TRUE(qvtest::waitUntil([&] { return items().first()->numberOfCopies() == 2 && pipelineIdle(); }));
    EXPECT_EQ(items().size(), 2);
    EXPECT_EQ(ItemContents::text(*items().first()), QStringLiteral("second line"));

    // An image whose owner answers empty at first is read again and completed.
    qvx::Helper late;
    ASSERT_TRUE(late.startAndWaitReady(qvx::toolPath("qv_hostile_owner"), {QStringLiteral("late")}));
    ASSERT_TRUE(waitForItems(3));
    ASSERT_TRUE(qvtest::waitUntil([&] { return dataOf(items().first(), T::png) == QByteArray("late png bytes"); }));
    EXPECT_TRUE(qvtest::waitUntil([&] { return items().first()->contentsMd5().size() == 32; }));
}

TEST_F(CaptureRoad, HostileOwnersNeitherHangNorCrashTheMonitor)
{
    int expected = 0;
    for (const char *mode : {"silent", "malformed", "badatoms", "endless", "slow"}) {
        SCOPED_TRACE(mode);
        qvx::Helper owner;
        ASSERT_TRUE(owner.startAndWaitReady(qvx::toolPath("qv_hostile_owner"), {QString::fromLatin1(mode)}));
        // Whatever the owner does, the next copy is captured.
        const int before = int(items().size());
        xclipCopy("after " + QByteArray(mode));
        ASSERT_TRUE(qvtest::waitUntil([&] {
            const QList<HistoryItem *> all = items();
            return !all.isEmpty() && ItemContents::text(*all.first()) == QStringLiteral("after %1").arg(QLatin1String(mode));
        }, 15000));
        expected = int(items().size());
        EXPECT_GE(expected, before + 1);
    }
}

TEST_F(CaptureRoad, ACopyOutlivesItsOwnerAndIsStoredOnce)
{
    xclipCopy("owner leaves");
    ASSERT_TRUE(waitForItems(1));
    owners.back().stop(); // the program that copied exits
    ASSERT_TRUE(qvtest::waitUntil([&] { return pasteboard.reofferCount() == 1; }));
    EXPECT_EQ(qvx::xclipRead(QStringLiteral("UTF8_STRING")), QByteArray("owner leaves"));
    sentinel(2);
}

TEST_F(CaptureRoad, CopyBackWritesEveryTypeOrFormattedTextAndMovesToTop)
{
    xclipCopy("<b>Back</b> again", QStringLiteral("text/html"));
    ASSERT_TRUE(waitForItems(1));
    const ObjectRef<HistoryItem> html = items().first();
    xclipCopy("back to the clipboard");
    ASSERT_TRUE(waitForItems(2));
    const ObjectRef<HistoryItem> text = items().first();

    Defaults::quickMenuMoveToTop.set(true);
    clipboard->copyWithoutPaste(html);
    EXPECT_EQ(items().first(), html);
    const QByteArray targets = qvx::xclipRead(QStringLiteral("TARGETS"));
    EXPECT_TRUE(targets.contains("text/html")) << targets.constData();
    EXPECT_TRUE(targets.contains("application/x-com.pelmoris.quorvella.mac")) << targets.constData();
    EXPECT_EQ(qvx::xclipRead(QStringLiteral("text/html")), QByteArray("<b>Back</b> again"));

    clipboard->copy(text, false, {QStringLiteral("upperCase")}, false);
    EXPECT_EQ(qvx::xclipRead(QStringLiteral("UTF8_STRING")), QByteArray("BACK TO THE CLIPBOARD"));
    EXPECT_FALSE(qvx::xclipRead(QStringLiteral("TARGETS")).contains("text/html"));
    sentinel(3); // no write of ours became an item
}

TEST_F(CaptureRoad, PasteTypesTheItemIntoTheWindowTheUserWorksIn)
{
    xclipCopy("pasted by the capture road");
    ASSERT_TRUE(waitForItems(1));
    clipboard->copyThenPaste(items().first());
    EXPECT_TRUE(qvtest::waitUntil([&] { return target.output().contains("text:pasted by the capture road\n"); }))
        << target.output().constData();
    EXPECT_EQ(items().size(), 1);
}

TEST_F(CaptureRoad, HostileOffersAreStoredWithinBounds)
{
    // A file list of 100,000 URIs: one item of its first 1,000 files, the user told that
    // the others were left out, and copying it back offers those files.
    QList<QPair<DropReasons, bool>> leftOut;
    QObject::connect(clipboard.get(), &Clipboard::copyPartsDropped, [&](DropReasons why, bool restKept) { leftOut.append({why, restKept}); });
    qvx::Helper files;
    ASSERT_TRUE(files.startAndWaitReady(qvx::toolPath("qv_hostile_owner"), {QStringLiteral("uris"), QStringLiteral("100000")}));
    ASSERT_TRUE(waitForItems(1, 15000));
    const ObjectRef<HistoryItem> list = items().first();
    EXPECT_EQ(list->contentsCount(), 1000);
    ASSERT_EQ(leftOut.count(), 1);
    EXPECT_EQ(leftOut.first().first, DropReasons(DropReason::TooManyFiles));
    EXPECT_TRUE(leftOut.first().second);
    EXPECT_EQ(dataOf(list, T::fileURL), QByteArray("file:///tmp/qv-hostile/file-000000.txt"));
    expectDropped([&] { clipboard->copy(list); });
    const QByteArray offered = qvx::xclipRead(QStringLiteral("text/uri-list"));
    EXPECT_EQ(offered.count('\n'), 1000);
    EXPECT_TRUE(offered.endsWith("file:///tmp/qv-hostile/file-000999.txt\r\n"));

    // Target names of 60,000 bytes are no formats: only the text is stored; with the
    // transient marker nothing is.
    qvx::Helper names;
    ASSERT_TRUE(names.startAndWaitReady(qvx::toolPath("qv_hostile_owner"),
                                        {QStringLiteral("names"), QStringLiteral("40"), QStringLiteral("60000")}));
    ASSERT_TRUE(waitForItems(2));
    EXPECT_EQ(items().first()->contentsCount(), 1);
    EXPECT_EQ(dataOf(items().first(), T::string), QByteArray("copy 0"));
    qvx::Helper transient;
    expectDropped([&] {
        ASSERT_TRUE(transient.startAndWaitReady(qvx::toolPath("qv_hostile_owner"),
                                                {QStringLiteral("names"), QStringLiteral("40"), QStringLiteral("60000"),
                                                 QStringLiteral("1"), QStringLiteral("1000"), QStringLiteral("transient")}));
    });
    EXPECT_EQ(store->viewContext()->count(FetchRequest(EntityKind::HistoryItemContent)), 1001);
}

namespace {

// A floating window of this program that takes the focus, with a field that would show
// a paste typed into it.
struct OwnWindow {
    OwnWindow()
    {
        field.setWindowTitle(QStringLiteral("qv-own-floating"));
        field.setGeometry(500, 300, 300, 40);
        field.show();
        active = qvx::activateWindow(qvx::WindowQuery::byName(QStringLiteral("^qv-own-floating$")))
                 && qvtest::waitUntil([this] { return field.hasFocus(); });
    }
    QLineEdit field;
    bool active = false;
};

// Warnings of the paste target's log category, kept for the test to read.
QStringList pasteFocusWarnings;
void keepPasteFocusWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && context.category && QByteArray(context.category) == "qv.platform.pastefocus")
        pasteFocusWarnings.append(message);
}

} // namespace

TEST_F(CaptureRoad, APasteStartedFromAWindowOfOursLandsInTheWindowActiveBeforeIt)
{
    xclipCopy("handed back");
    ASSERT_TRUE(waitForItems(1));
    OwnWindow own;
    ASSERT_TRUE(own.active);
    clipboard->copyThenPaste(items().first());
    EXPECT_TRUE(qvtest::waitUntil([&] { return target.output().contains("text:handed back\n"); })) << target.output().constData();
    EXPECT_TRUE(own.field.text().isEmpty());
    EXPECT_EQ(apps->frontmostApplication()->bundleIdentifier, kTargetId);
}

TEST_F(CaptureRoad, NothingIsPastedWhenTheWindowManagerDoesNotHandTheFocusBack)
{
    qvx::Helper refuser;
    ASSERT_TRUE(refuser.startAndWaitReady(qvx::toolPath("qv_focus_refuser"), {QStringLiteral("qv-refuser")}));
    ASSERT_TRUE(qvx::activateWindow(qvx::WindowQuery::byName(QStringLiteral("^qv-refuser$"))));
    xclipCopy("never typed");
    ASSERT_TRUE(waitForItems(1));
    OwnWindow own;
    ASSERT_TRUE(own.active);
    refuser.process().write("refuse\n");
    ASSERT_TRUE(qvtest::waitUntil([&] { return refuser.output().contains("refusing\n"); }));

    pasteFocusWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepPasteFocusWarnings);
    clipboard->copyThenPaste(items().first());
    const bool logged = qvtest::waitUntil([] { return !pasteFocusWarnings.isEmpty(); });
    qvtest::waitUntil([] { return false; }, 300); // a paste posted anyway would arrive by now
    qInstallMessageHandler(previous);
    ASSERT_TRUE(logged);
    EXPECT_TRUE(pasteFocusWarnings.first().contains(QStringLiteral("did not make window")))
        << pasteFocusWarnings.first().toStdString();
    EXPECT_FALSE(pasteFocusWarnings.first().contains(QStringLiteral("never typed")));
    EXPECT_TRUE(own.field.text().isEmpty());
    EXPECT_FALSE(target.output().contains("never typed"));
}

TEST_F(CaptureRoad, StockTerminalsOfTheXtermFamilyReceiveThePaste)
{
    // Started as they come, with no resources of the test's: a fresh instance name, so no
    // resource a user keeps for "xterm" or "urxvt" applies either. Their stock keys paste
    // the primary selection with Shift+Insert and nothing pastes the clipboard. The
    // terminal echoes what it receives (for the screenshot) and the shell keeps it in a file.
    const struct {
        const char *what;
        QString program;
        QString name;
    } terminals[] = {
        {"xterm", QStringLiteral("xterm"), QStringLiteral("qv-stock-xterm")},
        {"urxvt", QStringLiteral("urxvt"), QStringLiteral("qv-stock-urxvt")},
    };
    int n = 0;
    for (const auto &t : terminals) {
        SCOPED_TRACE(t.what);
        const QString file = profile.path() + QStringLiteral("/terminal-input-%1").arg(++n);
        const QByteArray text = QByteArrayLiteral("into the terminal ") + QByteArray::number(n);
        qvx::Helper terminal;
        terminal.process().start(t.program, {QStringLiteral("-name"), t.name, QStringLiteral("-title"), t.name,
                                             QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                                             QStringLiteral("stty -icanon; exec cat > \"$0\""), file});
        ASSERT_TRUE(terminal.process().waitForStarted());
        ASSERT_TRUE(qvx::activateWindow(qvx::WindowQuery::byName(QLatin1Char('^') + t.name + QLatin1Char('$'))));
        ASSERT_TRUE(qvtest::waitUntil([&] { return QFile::exists(file); }));
        ASSERT_TRUE(qvtest::waitUntil([&] {
            const auto app = apps->frontmostApplication();
            return app && TerminalPasteKeys::pasteMethod(app->bundleIdentifier).primarySelection;
        })) << apps->frontmostApplication()->bundleIdentifier.toStdString();

        xclipCopy(text);
        ASSERT_TRUE(waitForItems(n));
        clipboard->copyThenPaste(items().first());
        auto typed = [&] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        EXPECT_TRUE(qvtest::waitUntil([&] { return typed() == text; })) << typed().toStdString();
        // Another program reading the primary selection now finds the pasted item too.
        EXPECT_EQ(qvx::runToEnd(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("primary")}),
                  text);
        // The terminal holding the pasted text, for a person to look at.
        QDir().mkpath(QStringLiteral(QV_TEST_OUTPUT_DIR));
        qvx::runToEnd(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                 QStringLiteral(QV_TEST_OUTPUT_DIR "/paste-into-%1.png").arg(QString::fromLatin1(t.what))});
        terminal.process().kill();
        terminal.process().waitForFinished();
    }
}

// An owner that answered its target list but takes longer than an answer's limit to make a
// representation ready is read whole, within the change's limit; one that never answers is
// given up at that limit and leaves no item of empty contents behind.
TEST_F(CaptureRoad, AnOwnerSlowToAnswerIsReadWholeAndOneThatStallsLeavesNoEmptyContent)
{
    const qint64 contentsBefore = store->viewContext()->count(FetchRequest(EntityKind::HistoryItemContent));
    qvx::Helper slow;
    ASSERT_TRUE(slow.startAndWaitReady(qvx::toolPath("qv_hostile_owner"),
                                       {QStringLiteral("uris"), QStringLiteral("3"), QStringLiteral("3500")}));
    ASSERT_TRUE(waitForItems(1, 15000));
    const ObjectRef<HistoryItem> list = items().first();
    EXPECT_EQ(list->contentsCount(), 3);
    for (HistoryItemContent *c : list->contents())
        EXPECT_FALSE(c->data().value_or(QByteArray()).isEmpty()) << c->type().toStdString();

    // Answers its list, then nothing before the change's limit (10 s).
    const qint64 handled = clipboard->changeCount();
    qvx::Helper stalls;
    ASSERT_TRUE(stalls.startAndWaitReady(qvx::toolPath("qv_hostile_owner"),
                                         {QStringLiteral("uris"), QStringLiteral("3"), QStringLiteral("30000")}));
    ASSERT_TRUE(qvtest::waitUntil([&] { return clipboard->changeCount() > handled && !pasteboard.isReading(); }, 20000));
    ASSERT_TRUE(waitForItems(1));
    EXPECT_EQ(store->viewContext()->count(FetchRequest(EntityKind::HistoryItemContent)), contentsBefore + 3);
}
