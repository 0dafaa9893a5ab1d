// The program's engine comes from the module lib/quorvella/ocr.so, loaded with the first
// image (the test binary sits beside the build's lib/ as the program does).
#include "platform/LoadableModule.h"
#include "platform/ocr/TextRecognizerModule.h"
#include "TextImage.h"

#include <gtest/gtest.h>

#include <future>

using namespace qv;
using Status = TextRecognizer::Status;
using qvtest::recognizeNow;

namespace {

TEST(TextRecognizerModule, TheEngineIsLoadedFromItsModuleAndRecognises)
{
    ASSERT_FALSE(LoadableModule::isLoaded(QLatin1String(TextRecognizerModule::kName)));
    std::unique_ptr<TextRecognizer> engine = TextRecognizerModule::make();
    ASSERT_TRUE(engine);
    EXPECT_TRUE(LoadableModule::isLoaded(QLatin1String(TextRecognizerModule::kName)));
    EXPECT_TRUE(engine->availableLanguages().contains(QStringLiteral("en-US")));
    const auto r = recognizeNow(*engine, qvtest::encodeImage(qvtest::renderTextImage({QStringLiteral("Loaded when needed")}), "PNG"));
    EXPECT_EQ(r.status, Status::Recognized) << r.reason.toStdString();
    EXPECT_EQ(r.text, QStringLiteral("Loaded when needed\n"));
    // A second engine comes from the module already loaded.
    EXPECT_TRUE(TextRecognizerModule::make());
}

TEST(TextRecognizerModule, AModuleThatCannotBeLoadedFailsEveryRequestWithTheReason)
{
    std::unique_ptr<TextRecognizer> engine = TextRecognizerModule::make(QStringLiteral("no-such-module"));
    ASSERT_TRUE(engine);
    EXPECT_TRUE(engine->availableLanguages().isEmpty());
    for (int i = 0; i < 2; ++i) {
        const auto r = recognizeNow(*engine, qvtest::encodeImage(qvtest::renderTextImage({QStringLiteral("never read")}), "PNG"));
        EXPECT_EQ(r.status, Status::Failed);
        EXPECT_TRUE(r.text.isEmpty());
        EXPECT_TRUE(r.reason.contains(QStringLiteral("no-such-module.so"))) << r.reason.toStdString();
    }
}

} // namespace
