// The OCR and Final Cut Pro plug-ins inside the pipeline, in the program's order, with
// a recogniser the test plays.
#include "CaptureFixture.h"
#include "FcpFixture.h"

#include "capture/FCPPlugin.h"
#include "capture/OCRPlugin.h"
#include "doubles/ScriptedTextRecognizer.h"
#include "foundation/Defaults.h"
#include "foundation/FCPCustomData.h"

#include <thread>

using namespace qv;
using namespace qvtest;
namespace T = qvtest::TypeNames;

namespace {

const QString kOcrText = QStringLiteral("com.pelmoris.quorvella.mac.ocrtext");
const QString kFcpType = QStringLiteral("com.apple.flexo.proFFPasteboardUTI");
// Only the first eight bytes, the signature, are those of a PNG; the 64 after them are filler and
// hold no picture, so any text found comes from the scripted answer.
const QByteArray kPng = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, 'p');

class ContentPlugins : public CaptureTest {
protected:
    // The base SetUp calls this once plugins and history exist and before it builds the clipboard.
    // It replaces the base registration, so the duplicate merge has to be registered here again,
    // after the two plug-ins that add or replace contents.
    void registerPlugins() override
    {
        plugins->registerPlugin(std::make_shared<OCRPlugin>(std::make_shared<OCRUtils>(recognizer, waitLimit)));
        plugins->registerPlugin(std::make_shared<FCPPlugin>(kFcpType));
        plugins->registerPlugin(std::make_shared<DuplicatePlugin>(*history));
    }
    // Counting matters because dataOf returns the first match: it would not show a second content
    // of the same type, nor tell an empty content from an absent one.
    int contentsOfType(HistoryItem *item, const QString &type)
    {
        int n = 0;
        for (HistoryItemContent *c : item->contents())
            n += c->type() == type ? 1 : 0;
        return n;
    }

    std::shared_ptr<ScriptedTextRecognizer> recognizer = std::make_shared<ScriptedTextRecognizer>();
    std::chrono::milliseconds waitLimit{15000};
};

class ContentPluginsShortWait : public ContentPlugins {
protected:
    void SetUp() override
    {
        // Has to be set before the base SetUp, which runs registerPlugins and passes the limit to
        // OCRUtils. 50 ms also lies well below the 5000 ms that settle() allows; with the default
        // of 15000 ms settle() would give up first.
        waitLimit = std::chrono::milliseconds(50);
        ContentPlugins::SetUp();
    }
};

} // namespace

TEST_F(ContentPlugins, RecognisedTextIsAddedOffTheGuiThreadAndReplacedOnAnotherRun)
{
    recognizer->answer = {TextRecognizer::Status::Recognized, QStringLiteral("first line\nsecond line\n"), {}};
    copy({{T::png, kPng}});
    ASSERT_EQ(items().size(), 1);
    const ObjectRef<HistoryItem> item = items().first();
    EXPECT_EQ(dataOf(item, kOcrText), QByteArray("first line\nsecond line\n"));
    EXPECT_EQ(recognizer->lastBytes, kPng);
    EXPECT_NE(recognizer->callerThread, std::this_thread::get_id());

    // The item through the plug-ins again: its OCR content is replaced, not doubled.
    recognizer->answer.text = QStringLiteral("read again\n");
    bool done = false;
    // Starts a run on the stored item itself, with no new pasteboard change; the callback marks
    // its end.
    plugins->processItem(item, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(contentsOfType(item, kOcrText), 1);
    EXPECT_EQ(dataOf(item, kOcrText), QByteArray("read again\n"));
}

TEST_F(ContentPlugins, AnImageWithoutTextGetsAnEmptyOcrContent)
{
    recognizer->answer = {TextRecognizer::Status::Recognized, QString(), {}};
    copy({{T::png, kPng}});
    HistoryItem *item = items().first();
    EXPECT_EQ(contentsOfType(item, kOcrText), 1);
    EXPECT_EQ(dataOf(item, kOcrText), QByteArray());
}

TEST_F(ContentPlugins, FailedRecognitionAddsNothingAndTheDuplicateMergeStillRuns)
{
    using S = TextRecognizer::Status;
    for (const S status : {S::Failed, S::NotAnImage, S::Cancelled}) {
        recognizer->answer = {status, QString(), QStringLiteral("engine said no")};
        copy({{T::png, kPng}});
    }
    ASSERT_EQ(items().size(), 1); // each later copy merged into the first
    EXPECT_EQ(items().first()->numberOfCopies(), 3);
    EXPECT_EQ(contentsOfType(items().first(), kOcrText), 0);
    // Three requests for the one item that is left: every copy was put to the recogniser, although
    // two of them ended up merged.
    EXPECT_EQ(recognizer->requestCount(), 3);
}

TEST_F(ContentPluginsShortWait, AnEngineThatNeverAnswersIsGivenUpAndTheRunCarriesOn)
{
    recognizer->mode = ScriptedTextRecognizer::Mode::Never;
    copy({{T::png, kPng}});
    ASSERT_TRUE(recognizer->lastCancel);
    EXPECT_TRUE(recognizer->lastCancel->load()); // the engine is told to drop it
    copy({{T::png, kPng}});
    ASSERT_EQ(items().size(), 1);
    EXPECT_EQ(items().first()->numberOfCopies(), 2);
    EXPECT_EQ(contentsOfType(items().first(), kOcrText), 0);
    EXPECT_FALSE(items().first()->contentsMd5().isEmpty());
}

TEST_F(ContentPlugins, AnItemDeletedWhileItsImageIsRecognisedEndsItsRunQuietly)
{
    recognizer->mode = ScriptedTextRecognizer::Mode::Hold;
    // The steps of copy() are written out because copy() ends in settle(), which would wait for
    // the held run until it timed out.
    store.scheduler->advance(1000);
    pasteboard.simulateCopy({{T::png, kPng}});
    clipboard->checkForChangesInPasteboard();
    // The item must be deleted while its run is inside recognition, so wait until the request has
    // arrived.
    ASSERT_TRUE(waitUntil([&] { return recognizer->requestCount() == 1; }));
    ASSERT_EQ(items().size(), 1);
    history->deleteWithContents(items().first());
    recognizer->release();
    settle();
    EXPECT_EQ(plugins->runningCount(), 0);
    EXPECT_TRUE(items().isEmpty());
    EXPECT_EQ(contentCount(), 0);
}

TEST_F(ContentPlugins, OcrIsSwitchedOffByItsSetting)
{
    Defaults::ocrEnabled.set(false);
    copy({{T::png, kPng}});
    EXPECT_EQ(recognizer->requestCount(), 0);
    EXPECT_EQ(contentsOfType(items().first(), kOcrText), 0);
}

TEST_F(ContentPlugins, ClipTextReplacesTheCapturedPlainTextInPlace)
{
    FcpFixture f;
    f.frameDuration = "1001/30000"; // 29.97 frames per second
    // A range of 1.5 s from 0. At 1001/30000 s a frame that is about 44.96 frames; the expected
    // 00:01.14 stands for 44 whole ones, 30 for the second and 14 more. Rounding up would read
    // .15.
    f.clippedRange = "{0/1,3/2}";
    const auto clips = std::vector{f.clip("Take 3")};
    copy({{T::string, QByteArray("whatever the editor wrote")}, {kFcpType, f.pasteboard(clips)}});
    HistoryItem *item = items().first();
    EXPECT_EQ(contentsOfType(item, T::string), 1);
    EXPECT_EQ(history->text(item), QStringLiteral("Take 3 00:01.14"));
    EXPECT_EQ(item->title(), QStringLiteral("Take 3 00:01.14"));
    EXPECT_EQ(recognizer->requestCount(), 0); // no image: OCR does not apply
}
