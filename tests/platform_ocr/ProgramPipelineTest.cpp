// The pipeline as the program builds it (DefaultPlugins: OCR on the real Tesseract
// engine, Final Cut Pro, duplicate merge) over a real store, fed by the capture from a
// played pasteboard.
#include "capture/CaptureFixture.h"
#include "capture/FcpFixture.h"

#include "capture/DefaultPlugins.h"
#include "foundation/Defaults.h"
#include "foundation/FCPCustomData.h"
#include "foundation/FCPCustomDataTransformer.h"
#include "foundation/ValueTransformer.h"
#include "history/ItemContents.h"
#include "platform/ocr/TesseractTextRecognizer.h"
#include "TextImage.h"

using namespace qv;
using namespace qvtest;
namespace T = qvtest::TypeNames;

namespace {

const QString kOcrText = QStringLiteral("com.pelmoris.quorvella.mac.ocrtext");
const QString kFcpType = QStringLiteral("com.apple.flexo.proFFPasteboardUTI");

// One engine for the whole binary, as the program has one.
std::shared_ptr<TextRecognizer> engine()
{
    static const auto shared = std::make_shared<TesseractTextRecognizer>();
    return shared;
}

QByteArray textPng()
{
    return encodeImage(renderTextImage(qvtest::kTextLines), "PNG");
}

class ProgramPipeline : public CaptureTest {
protected:
    void registerPlugins() override { DefaultPlugins::registerAll(*plugins, *history, engine()); }

    // A copy whose run may wait for the engine (loaded on the first image).
    void copySlow(const QList<PasteboardContent> &contents)
    {
        store.scheduler->advance(1000);
        pasteboard.simulateCopy(contents);
        clipboard->checkForChangesInPasteboard();
        QCoreApplication::processEvents();
        ASSERT_TRUE(waitUntil([this] { return plugins->runningCount() == 0; }, 120000));
    }
    static bool hasType(HistoryItem *item, const QString &type)
    {
        for (HistoryItemContent *c : item->contents())
            if (c->type() == type)
                return true;
        return false;
    }
    static std::optional<FCPCustomData> clipData(HistoryItem *item)
    {
        const QVariant v = item->customDataValue();
        if (!v.canConvert<FCPCustomData>())
            return std::nullopt;
        return v.value<FCPCustomData>();
    }
};

} // namespace

TEST_F(ProgramPipeline, RegistersOcrThenClipDataThenTheDuplicateMergeOnce)
{
    QStringList ids;
    for (const auto &p : plugins->plugins())
        ids << p->id();
    EXPECT_EQ(ids, (QStringList{"ocr", "fcp", ""}));
    DefaultPlugins::registerAll(*plugins, *history, engine());
    EXPECT_EQ(plugins->plugins().size(), 3);

    // Without an engine there is nothing to recognise with: the other two still run.
    Plugins bare(*history);
    DefaultPlugins::registerAll(bare, *history, nullptr);
    ids.clear();
    for (const auto &p : bare.plugins())
        ids << p->id();
    EXPECT_EQ(ids, (QStringList{"fcp", ""}));
}

TEST_F(ProgramPipeline, CopiedImageGetsItsLinesAsOcrTextBeforeTheRepeatIsMerged)
{
    const QByteArray png = textPng();
    copySlow({{T::png, png}});
    ASSERT_EQ(items().size(), 1);
    HistoryItem *item = items().first();
    EXPECT_EQ(dataOf(item, kOcrText), QByteArray("Quarterly report is ready\nMeeting moved to Friday\n"));
    EXPECT_EQ(dataOf(item, T::png), png); // the image stays as copied
    EXPECT_FALSE(item->contentsMd5().isEmpty());
    EXPECT_EQ(plugins->displayPlugin(*item), nullptr); // recognised text is no row data
    const int contentsBefore = item->contentsCount();

    // The same image again: recognised again, then folded into the first copy, which
    // keeps one OCR content.
    copySlow({{T::png, png}});
    ASSERT_EQ(items().size(), 1);
    item = items().first();
    EXPECT_EQ(item->numberOfCopies(), 2);
    EXPECT_EQ(item->contentsCount(), contentsBefore);
    EXPECT_EQ(dataOf(item, kOcrText), QByteArray("Quarterly report is ready\nMeeting moved to Friday\n"));
}

TEST_F(ProgramPipeline, ImagesThatGiveNoTextAddNoOcrContentAndTheRunGoesOn)
{
    const struct {
        const char *what;
        QByteArray bytes;
        bool ocrEnabled;
    } cases[] = {
        {"bytes that are no image", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(200, 'x'), true},
        {"recognition switched off", textPng(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Defaults::ocrEnabled.set(c.ocrEnabled);
        copySlow({{T::png, c.bytes}});
        HistoryItem *item = items().first();
        EXPECT_FALSE(hasType(item, kOcrText));
        EXPECT_FALSE(item->contentsMd5().isEmpty());
    }
    // A text copied next is captured and processed as usual.
    copySlow({{T::string, QByteArray("after the images")}});
    EXPECT_EQ(history->text(items().first()), QStringLiteral("after the images"));
    EXPECT_EQ(items().size(), 3);
}

TEST_F(ProgramPipeline, ClipCopyGetsClipDataAndItsTextWhichTheStoreKeeps)
{
    FcpFixture f;
    f.frameDuration = "1/25";
    f.clippedRange = "{0/1,167/2}";
    const auto clips = std::vector{f.clip("Interview"), f.clip("B-roll"), f.clip("Closing")};
    copySlow({{kFcpType, f.pasteboard(clips)}});
    ASSERT_EQ(items().size(), 1);
    HistoryItem *item = items().first();
    EXPECT_EQ(clipData(item), FCPCustomData("Interview (+2)", "01:23.12"));
    EXPECT_EQ(history->text(item), QStringLiteral("Interview (+2) 01:23.12"));
    EXPECT_EQ(item->title(), QStringLiteral("Interview (+2) 01:23.12")); // derived again after the plug-ins

    // Rows show the clip through the Final Cut Pro plug-in.
    Plugin *row = plugins->displayPlugin(*item);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->id(), QStringLiteral("fcp"));
    EXPECT_EQ(row->displayTitle(*item), QStringLiteral("Interview (+2)"));
    EXPECT_EQ(row->displayDetail(*item), QStringLiteral("01:23.12"));

    // Read back from the database by another context.
    const ObjectId id = item->objectId();
    auto other = store.manager->newBackgroundContext(QStringLiteral("check"));
    HistoryItem *stored = other->existing<HistoryItem>(id);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(clipData(stored), FCPCustomData("Interview (+2)", "01:23.12"));
    EXPECT_EQ(ItemContents::text(*stored), QStringLiteral("Interview (+2) 01:23.12"));
}

TEST_F(ProgramPipeline, UnreadableClipDataLeavesTheCapturedTextAsItWas)
{
    FcpFixture markersOnly;
    const auto marks = std::vector{markersOnly.unnamed("FFAnchoredTimeMarker")};
    const QByteArray damaged[] = {QByteArray("bplist00 garbage"), markersOnly.pasteboard(marks)};
    for (const QByteArray &bytes : damaged) {
        copySlow({{T::string, QByteArray("my clip notes")}, {kFcpType, bytes}});
        HistoryItem *item = items().first();
        EXPECT_EQ(history->text(item), QStringLiteral("my clip notes"));
        EXPECT_FALSE(clipData(item));
        // The row falls back to the item's own title, with no detail.
        Plugin *row = plugins->displayPlugin(*item);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->displayTitle(*item), QStringLiteral("my clip notes"));
        EXPECT_EQ(row->displayDetail(*item), QString());
    }
}

TEST(ProgramStartup, ClipTransformerIsInPlaceBeforeTheStoreReadsAnything)
{
    ValueTransformerRegistry::resetForTesting();
    DefaultPlugins::installTransformerRegistration();
    testing::internal::CaptureStdout();
    {
        ManagerFixture m;
        ASSERT_NE(m.view(), nullptr);
        EXPECT_TRUE(FCPCustomDataTransformer::isRegistered());
    }
    testing::internal::GetCapturedStdout();
    ValueTransformerRegistry::setStartupRegistration({});
}
