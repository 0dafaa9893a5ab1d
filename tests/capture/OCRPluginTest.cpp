/*
 * Checks which pasteboard types the OCR plugin accepts and how a recognizer's answer becomes
 * content. Each test puts a scripted recognizer under OCRUtils, and all but the last put an
 * OCRPlugin on top. A request travels down to the script, which records its options and bytes, and
 * the scripted status and text travel back up. The last test calls OCRUtils directly, where the
 * text arrives through a handler instead of a return value.
 */
#include "capture/OCRPlugin.h"
#include "doubles/ScriptedTextRecognizer.h"
#include "foundation/Defaults.h"
#include "testmain/TestSupport.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace qv;

using ScriptedRecognizer = qvtest::ScriptedTextRecognizer;

TEST(OCRPlugin, AppliesToImageTypesWhileEnabled)
{
    qvtest::TempProfile profile;
    auto recognizer = std::make_shared<ScriptedRecognizer>();
    const OCRPlugin plugin(std::make_shared<OCRUtils>(recognizer));
    EXPECT_EQ(plugin.id(), QStringLiteral("ocr"));
    const std::pair<QStringList, bool> cases[] = {
        {{"public.png"}, true},
        {{"public.utf8-plain-text", "public.jpeg"}, true},
        {{"public.tiff"}, true},
        {{"public.file-url"}, false}, // a file that is an image is not recognised
        {{"public.utf8-plain-text"}, false},
        {{}, false},
    };
    for (const auto &[types, expected] : cases)
        EXPECT_EQ(plugin.canProcess(types), expected) << types.join(',').toStdString();
    // The plugin built above is asked again after the setting changes, so canProcess has to read
    // it at the call: public.png turns from true to false on the same object.
    Defaults::ocrEnabled.set(false);
    EXPECT_FALSE(plugin.canProcess({"public.png"}));
}

TEST(OCRPlugin, RequestCarriesTheLanguageAndRevisionOfTheSettings)
{
    qvtest::TempProfile profile;
    auto recognizer = std::make_shared<ScriptedRecognizer>();
    const OCRPlugin plugin(std::make_shared<OCRUtils>(recognizer));
    ASSERT_EQ(plugin.ocrContentData("png"), QByteArray("line one\nline two\n"));
    EXPECT_EQ(recognizer->lastOptions.language, QStringLiteral("en-US"));
    EXPECT_EQ(recognizer->lastOptions.revision, 3);
    EXPECT_TRUE(recognizer->lastOptions.accurate);
    EXPECT_TRUE(recognizer->lastOptions.languageCorrection);
    EXPECT_EQ(recognizer->lastBytes, QByteArray("png"));

    // The same plugin must send the new values, so a language or revision remembered from
    // construction or from the first request would fail here.
    Defaults::ocrPrimaryLanguage.set(QStringLiteral("de-DE"));
    Defaults::ocrRevision.set(2);
    plugin.ocrContentData("png");
    EXPECT_EQ(recognizer->lastOptions.language, QStringLiteral("de-DE"));
    EXPECT_EQ(recognizer->lastOptions.revision, 2);
}

TEST(OCRPlugin, OnlyRecognisedTextBecomesContent)
{
    qvtest::TempProfile profile;
    using S = TextRecognizer::Status;
    // No value and an empty value are different results: Recognized without text gives an optional
    // that holds zero bytes, while the other three statuses give nullopt.
    const struct {
        TextRecognizer::Result answer;
        std::optional<QByteArray> content;
    } cases[] = {
        {{S::Recognized, QStringLiteral("Grüße\n"), {}}, QStringLiteral("Grüße\n").toUtf8()},
        {{S::Recognized, QString(), {}}, QByteArray("")}, // no text in the image: an empty content
        {{S::NotAnImage, QString(), QStringLiteral("not an image")}, std::nullopt},
        {{S::Failed, QString(), QStringLiteral("engine failed")}, std::nullopt},
        {{S::Cancelled, QString(), QStringLiteral("cancelled")}, std::nullopt},
    };
    for (const auto &c : cases) {
        auto recognizer = std::make_shared<ScriptedRecognizer>();
        recognizer->answer = c.answer;
        const OCRPlugin plugin(std::make_shared<OCRUtils>(recognizer));
        const auto content = plugin.ocrContentData("img");
        // Presence is compared first because EXPECT_EQ carries on after a failure, so the bytes
        // may be dereferenced only when both sides hold a value.
        EXPECT_EQ(content.has_value(), c.content.has_value()) << c.answer.reason.toStdString();
        if (content && c.content) {
            EXPECT_EQ(*content, *c.content);
        }
    }
    // Empty image data is not even asked about.
    auto recognizer = std::make_shared<ScriptedRecognizer>();
    EXPECT_FALSE(OCRPlugin(std::make_shared<OCRUtils>(recognizer)).ocrContentData(QByteArray()));
    EXPECT_EQ(recognizer->requests, 0);
}

TEST(OCRPlugin, WaitEndsWhenTheEngineNeverAnswersAndTheRequestIsCancelled)
{
    qvtest::TempProfile profile;
    auto recognizer = std::make_shared<ScriptedRecognizer>();
    recognizer->mode = ScriptedRecognizer::Mode::Never;
    // Mode::Never gives no answer, so the 50 ms limit has to end the wait; the same figure must
    // reach the recognizer as its timeLimit.
    const OCRPlugin plugin(std::make_shared<OCRUtils>(recognizer, std::chrono::milliseconds(50)));
    EXPECT_FALSE(plugin.ocrContentData("png"));
    ASSERT_TRUE(recognizer->lastCancel);
    EXPECT_TRUE(recognizer->lastCancel->load());
    EXPECT_EQ(recognizer->lastOptions.timeLimit, std::chrono::milliseconds(50));
}

TEST(OCRUtils, ResultHandlerGetsTextOnlyOnSuccess)
{
    qvtest::TempProfile profile;
    auto recognizer = std::make_shared<ScriptedRecognizer>();
    const OCRUtils utils(recognizer);
    std::atomic_int calls{0};
    QString got;
    std::mutex m;
    utils.recognize("png", [&](const QString &t) {
        std::lock_guard lock(m);
        // The text is stored before the count rises, so whoever sees a count of 1 can rely on it
        // being there.
        got = t;
        ++calls;
    });
    recognizer->answer = {TextRecognizer::Status::NotAnImage, QString(), QStringLiteral("no")};
    // This handler raises the same counter, so a call for the NotAnImage answer would make the
    // total 2 and fail the check for exactly 1.
    utils.recognize("png", [&](const QString &) { ++calls; });
    ASSERT_TRUE(qvtest::waitUntil([&] { return calls.load() >= 1; }));
    recognizer.reset(); // joins the answering threads
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(got, QStringLiteral("line one\nline two\n"));
}
