// A screenshot another program copies ends up in the history with its text: the real
// clipboard monitor, the pipeline the program builds and the Tesseract engine.
#include "X11Helpers.h"

#include "capture/Clipboard.h"
#include "capture/DefaultPlugins.h"
#include "capture/HistoryBridge.h"
#include "capture/Plugins.h"
#include "capture/TypeNames.h"
#include "foundation/UserDefaultsProperties.h"
#include "history/History.h"
#include "history/ItemContents.h"
#include "platform/ocr/TesseractTextRecognizer.h"
#include "platform/x11/X11FrontmostAppTracker.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform_ocr/TextImage.h"
#include "store/CoreDataManager.h"
#include "store/HistoryItem.h"
#include "store/SyncManager.h"

#include <gtest/gtest.h>

#include <deque>

using namespace qv;
namespace T = qvtest::TypeNames;

namespace {

// The fixture wires store, history, plugins and clipboard together in one process, so that a copy
// travels the whole way. A change on the pasteboard reaches the new-copy hook, which adds the item
// to the history; the history holds a callback that hands item ids to the plugins, and these
// include the recognizer. SetUp builds each object after the ones it refers to and starts
// monitoring last, once the hook and the callbacks are in place.
class CopiedImageText : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaultsProperties().setEnabledPasteboardTypes(T::supportedTypes);
        CoreDataManager::Options o;
        o.storePath = profile.path() + QStringLiteral("/data/store/Storage.sqlite");
        o.uiTesting = false;
        o.syncManager = &sync;
        store = std::make_unique<CoreDataManager>(o);
        ASSERT_NE(store->viewContext(), nullptr);
        history = std::make_unique<History>(*store);
        bridge = std::make_unique<HistoryBridge>(*history);
        plugins = std::make_unique<Plugins>(*bridge);
        DefaultPlugins::registerAll(*plugins, *bridge, std::make_shared<TesseractTextRecognizer>());
        apps = std::make_unique<X11FrontmostAppTracker>(QStringList{profile.path() + QStringLiteral("/data")});
        clipboard = std::make_unique<Clipboard>(Clipboard::Services{pasteboard, *apps, *bridge, nullptr, plugins.get()});
        // These callbacks capture the fixture and are set on the class, not on one History object,
        // so they would outlive the test if TearDown did not replace them with empty ones.
        History::Services s;
        s.changeCount = [this] { return clipboard->changeCount(); };
        s.pipeline = [this](const QList<ObjectId> &ids) { plugins->process(ids); };
        History::setServices(s);
        clipboard->addNewCopyHook([this](const QList<HistoryItem *> &i) { history->add(i); });
        clipboard->startMonitoring();
    }
    void TearDown() override
    {
        // Plugin work still running uses the bridge and the store, so it gets up to a minute to
        // finish before the members are destroyed.
        qvtest::waitUntil([this] { return plugins->runningCount() == 0; }, 60000);
        clipboard->stopMonitoring();
        owners.clear();
        History::setServices({});
    }

    // Fetches afresh from the view context on each call, so a polling caller sees items and
    // contents added since the last one.
    QList<HistoryItem *> items()
    {
        FetchRequest r(EntityKind::HistoryItem);
        r.sortDescriptors = {{QStringLiteral("lastCopiedAt"), false}};
        return store->viewContext()->fetch<HistoryItem>(r);
    }

    // Members are destroyed in reverse order: the clipboard goes before the plugins, bridge,
    // history and store it reaches, and the profile holding the store's file goes last.
    qvtest::TempProfile profile;
    SyncManager sync;
    std::unique_ptr<CoreDataManager> store;
    std::unique_ptr<History> history;
    std::unique_ptr<HistoryBridge> bridge;
    std::unique_ptr<Plugins> plugins;
    X11Pasteboard pasteboard;
    std::unique_ptr<X11FrontmostAppTracker> apps;
    std::unique_ptr<Clipboard> clipboard;
    std::deque<qvx::Helper> owners;
};

} // namespace

TEST_F(CopiedImageText, AScreenshotCopiedByAnotherProgramIsFoundByItsText)
{
    const QStringList lines{QStringLiteral("Quarterly report is ready"), QStringLiteral("Meeting moved to Friday")};
    const QByteArray png = qvtest::encodeImage(qvtest::renderTextImage(lines), "PNG");
    owners.emplace_back();
    ASSERT_TRUE(owners.back().copyWithXclip(png, QStringLiteral("image/png")));

    const QStringList ocrType{QStringLiteral("com.pelmoris.quorvella.mac.ocrtext")};
    // Text alone is not enough: the plugins must be idle too, and a second item would keep the
    // condition false. A timeout ends the test here, so first() below never meets an empty list.
    ASSERT_TRUE(qvtest::waitUntil(
        [&] {
            const auto all = items();
            return all.size() == 1 && ItemContents::hasContent(*all.first(), ocrType) && plugins->runningCount() == 0;
        },
        60000))
        << items().size() << " items";
    HistoryItem *item = items().first();
    EXPECT_EQ(ItemContents::contentData(*item, QStringList{T::png}), png);
    // Each recognized line ends with a newline, the last one too: two lines, two newlines.
    EXPECT_EQ(ItemContents::contentData(*item, ocrType), QByteArray("Quarterly report is ready\nMeeting moved to Friday\n"));
}
