/*
 * Runs the text recognizer on the real Tesseract engine with images drawn in memory, and checks
 * the text, the status and the choice of language and engine. Most requests go through
 * recognizeNow, which hands back the result; the tests about threads and cancelling call
 * recognize() with a callback and wait on a promise instead. The last test sends an image through
 * OCRPlugin, which builds on the same recognizer. English data has to be installed for the
 * expected texts to come out.
 */
#include "capture/OCRPlugin.h"
#include "foundation/Defaults.h"
#include "platform/ocr/TesseractLanguages.h"
#include "platform/ocr/TesseractTextRecognizer.h"
#include "testmain/TestSupport.h"
#include "TextImage.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <future>

using namespace qv;
using Status = TextRecognizer::Status;
using qvtest::kTextLines;
using qvtest::recognizeNow;

namespace {

// join() puts line feeds only between the lines; the one added here ends the last line, as the
// recognizer does.
const QString kExpected = kTextLines.join(QLatin1Char('\n')) + QLatin1Char('\n');

QImage render(const QStringList &lines, QImage::Format format = QImage::Format_RGB32, bool transparent = false)
{
    return qvtest::renderTextImage(lines, format, transparent);
}

QByteArray encode(const QImage &image, const char *format)
{
    return qvtest::encodeImage(image, format);
}

// The CRC-32 that PNG stores after each chunk, worked out bit by bit. It lets claimedPng() build a
// header whose checksum is right.
quint32 crc32(const QByteArray &bytes)
{
    quint32 c = 0xFFFFFFFFu;
    for (char ch : bytes) {
        // Without the cast a byte such as 0x89 could be sign-extended to 0xFFFFFF89 and disturb
        // the upper 24 bits.
        c ^= uchar(ch);
        // A low bit of 1 turns 0u - 1u into 0xFFFFFFFF, which lets the polynomial through; a low
        // bit of 0 gives a zero mask and leaves a plain shift.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// A PNG whose header claims width x height pixels; the pixel data is a few bytes.
QByteArray claimedPng(quint32 width, quint32 height)
{
    // PNG numbers have their highest byte first: 30000 is 0x7530 and becomes 00 00 75 30.
    auto be32 = [](quint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char(v >> (24 - 8 * i));
        return b;
    };
    // The length counts the data alone, while the checksum covers type and data. An empty IEND
    // chunk thus has length 0 but still a checksum over its four letters.
    auto chunk = [&](const QByteArray &type, const QByteArray &data) {
        return be32(quint32(data.size())) + type + data + be32(crc32(type + data));
    };
    // Four bytes each for width and height and five more make the 13 bytes that an IHDR chunk must
    // have.
    const QByteArray ihdr = be32(width) + be32(height) + QByteArray::fromHex("0800000000");
    return QByteArray::fromHex("89504e470d0a1a0a") + chunk("IHDR", ihdr) +
           chunk("IDAT", QByteArray::fromHex("789c030000000001")) + chunk("IEND", QByteArray());
}

} // namespace

TEST(TesseractTextRecognizer, TwoLinesComeBackAsTwoLinesEachEndingWithALineFeed)
{
    TesseractTextRecognizer recognizer;
    EXPECT_FALSE(recognizer.engineLoaded()); // not at start-up
    const auto r = recognizeNow(recognizer, encode(render(kTextLines), "PNG"));
    EXPECT_EQ(r.status, Status::Recognized) << r.reason.toStdString();
    EXPECT_EQ(r.text, kExpected);
    // The first request has loaded the engine; constructing the recognizer alone did not.
    EXPECT_TRUE(recognizer.engineLoaded());
}

TEST(TesseractTextRecognizer, ImageFormatsAndTransparencyGiveTheSameText)
{
    TesseractTextRecognizer recognizer;
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"jpeg", encode(render(kTextLines), "JPEG")},
        {"tiff", encode(render(kTextLines), "TIFF")},
        {"grey png", encode(render(kTextLines).convertToFormat(QImage::Format_Grayscale8), "PNG")},
        // Dark text on a transparent background must not turn into dark on black.
        {"transparent png", encode(render(kTextLines, QImage::Format_ARGB32, true), "PNG")},
    };
    for (const auto &c : cases) {
        const auto r = recognizeNow(recognizer, c.bytes);
        EXPECT_EQ(r.status, Status::Recognized) << c.name;
        EXPECT_EQ(r.text, kExpected) << c.name;
    }
}

TEST(TesseractTextRecognizer, OneEngineIsReusedUntilTheSettingsChange)
{
    TesseractTextRecognizer recognizer;
    EXPECT_EQ(recognizer.engineSetups(), 0);
    // An image without text: recognised, empty.
    const auto blank = recognizeNow(recognizer, encode(render({}), "PNG"));
    // A page without text is a success with an empty result, kept apart from NotAnImage and
    // Failed.
    EXPECT_EQ(blank.status, Status::Recognized);
    EXPECT_EQ(blank.text, QString());
    recognizeNow(recognizer, encode(render(kTextLines), "PNG"));
    // Two requests with the same options share one setup.
    EXPECT_EQ(recognizer.engineSetups(), 1);
    TextRecognizer::Options plain;
    // Changing this option needs a new setup, so the count goes from 1 to 2; the repeat with the
    // same options further down leaves it at 2.
    plain.languageCorrection = false;
    EXPECT_EQ(recognizeNow(recognizer, encode(render(kTextLines), "PNG"), plain).text, kExpected);
    EXPECT_EQ(recognizer.engineSetups(), 2);
    recognizeNow(recognizer, encode(render(kTextLines), "PNG"), plain);
    EXPECT_EQ(recognizer.engineSetups(), 2);
}

TEST(TesseractTextRecognizer, BytesThatAreNoUsableImageAreRefusedWithAReason)
{
    TesseractTextRecognizer::Config small;
    // Low enough that the ordinary test page is refused for its size, while the single pixel stays
    // below the limit and has to be refused on other grounds.
    small.maxPixels = 10'000;
    TesseractTextRecognizer recognizer(small);
    const QByteArray png = encode(render(kTextLines), "PNG");
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"text", QByteArray("Quarterly report is ready")},
        {"random", QByteArray::fromHex("8f3a00ff12de77aa0155c3c3c3c3deadbeef00")},
        {"truncated png", png.left(60)},
        {"png header only", png.left(8)},
        {"too many pixels", png},
        {"one pixel", encode(QImage(1, 1, QImage::Format_RGB32), "PNG")},
    };
    // A few hundred bytes that claim 900 million pixels are refused before decoding,
    // with the default limits.
    TesseractTextRecognizer standard;
    const auto bomb = recognizeNow(standard, claimedPng(30000, 30000));
    EXPECT_EQ(bomb.status, Status::NotAnImage);
    // The size in the reason shows that the refusal came from the header's claim and not from the
    // broken pixel data.
    EXPECT_TRUE(bomb.reason.contains(QLatin1String("30000x30000"))) << bomb.reason.toStdString();
    for (const auto &c : cases) {
        const auto r = recognizeNow(recognizer, c.bytes);
        EXPECT_EQ(r.status, Status::NotAnImage) << c.name;
        EXPECT_FALSE(r.reason.isEmpty()) << c.name;
        EXPECT_TRUE(r.text.isEmpty()) << c.name;
    }
}

TEST(TesseractTextRecognizer, ResultsArriveOnTheEngineThreadNotTheCaller)
{
    TesseractTextRecognizer recognizer;
    std::promise<QThread *> where;
    recognizer.recognize(encode(render({QStringLiteral("Thread")}), "PNG"), {},
                         [&](const TextRecognizer::Result &) { where.set_value(QThread::currentThread()); });
    // get() blocks this thread until the callback has run, so a result posted to this thread's
    // event loop would never arrive and the test would hang.
    EXPECT_NE(where.get_future().get(), QThread::currentThread());
}

TEST(TesseractTextRecognizer, CancelledAndOverdueRequestsDeliverNoText)
{
    TesseractTextRecognizer recognizer;
    const QByteArray png = encode(render(kTextLines), "PNG");
    std::promise<TextRecognizer::Result> first, second;
    recognizer.recognize(png, {}, [&](const TextRecognizer::Result &r) { first.set_value(r); });
    // The returned flag is shared with the waiting request; setting it is all that cancelling
    // takes.
    auto cancel = recognizer.recognize(png, {}, [&](const TextRecognizer::Result &r) { second.set_value(r); });
    cancel->store(true); // while the first request keeps the engine busy
    EXPECT_EQ(first.get_future().get().status, Status::Recognized);
    // A cancelled request still calls back. If it were dropped silently, this wait would never
    // end.
    EXPECT_EQ(second.get_future().get().status, Status::Cancelled);

    TextRecognizer::Options hurried;
    // Far too short to read the page. Running out of time counts as Failed, and no part of the
    // text is handed out.
    hurried.timeLimit = std::chrono::milliseconds(1);
    const auto r = recognizeNow(recognizer, png, hurried);
    EXPECT_EQ(r.status, Status::Failed);
    EXPECT_TRUE(r.text.isEmpty());
}

TEST(TesseractTextRecognizer, LanguageAndRevisionChooseTheEngineAsFarAsInstalled)
{
    TesseractTextRecognizer recognizer;
    // The rows below fall back to English, so without its data they could not hold and the test
    // stops here.
    ASSERT_TRUE(TesseractLanguages::installed(recognizer.dataPath()).contains(QStringLiteral("eng")));
    EXPECT_TRUE(recognizer.availableLanguages().contains(QStringLiteral("en-US")));
    // Tesseract's "osd" data detects orientation and script and is no language to read, so it must
    // not be offered.
    EXPECT_FALSE(recognizer.availableLanguages().contains(QStringLiteral("osd")));

    const struct {
        QString language;
        // Revision 1 asks for the older engine; 2 and 3 both lead to the neural one.
        qint64 revision;
        QString expectLanguage;
        int expectMode; // 0 older engine, 1 neural engine
        bool noted;
    } cases[] = {
        {"en-US", 3, "eng", 1, false},
        {"en-GB", 2, "eng", 1, false},
        {"en-US", 1, "eng", 0, false},
        {"eng", 3, "eng", 1, false},
        {"de-DE", 3, "eng", 1, true}, // not installed here: English, with a note why
        {"xx-YY", 3, "eng", 1, true},
    };
    for (const auto &c : cases) {
        TextRecognizer::Options o;
        o.language = c.language;
        o.revision = c.revision;
        // choose() only decides and recognises nothing, so the rows need no image.
        const auto choice = recognizer.choose(o);
        EXPECT_EQ(choice.language, c.expectLanguage) << c.language.toStdString();
        EXPECT_EQ(choice.engineMode, c.expectMode) << c.language.toStdString();
        // A note appears only when another language is substituted: "en-GB" served by "eng" has
        // none, "de-DE" served by "eng" has one.
        EXPECT_EQ(!choice.note.isEmpty(), c.noted) << c.language.toStdString();
    }

    // The older engine (or the neural one where the data lacks it) reads the text too.
    TextRecognizer::Options first;
    first.revision = 1;
    const auto r = recognizeNow(recognizer, encode(render(kTextLines), "PNG"), first);
    EXPECT_EQ(r.status, Status::Recognized);
    // One word is enough here, so a small misreading elsewhere by this engine does not fail the
    // test.
    EXPECT_TRUE(r.text.contains(QLatin1String("Friday"))) << r.text.toStdString();

    // A folder without any language data leaves not even English to fall back on: the request ends
    // as Failed and no language is offered.
    QTemporaryDir empty;
    TesseractTextRecognizer::Config none;
    none.dataPath = empty.path();
    TesseractTextRecognizer without(none);
    const auto failed = recognizeNow(without, encode(render(kTextLines), "PNG"));
    EXPECT_EQ(failed.status, Status::Failed);
    EXPECT_TRUE(without.availableLanguages().isEmpty());
}

TEST(TesseractLanguages, LocaleTagsMapToTraineddataNamesAndBack)
{
    // Case and the choice of "-" or "_" do not matter, and names that are already Tesseract's pass
    // through. For Chinese the script or region decides: "zh-CN" gives chi_sim, "zh-TW" chi_tra.
    // An unknown or empty tag gives an empty name.
    const std::pair<const char *, const char *> tags[] = {
        {"en-US", "eng"},         {"en_GB", "eng"},     {"EN-us", "eng"},      {"de-DE", "deu"},
        {"fr", "fra"},            {"pt-PT", "por"},     {"zh-Hans", "chi_sim"}, {"zh-CN", "chi_sim"},
        {"zh-Hant-TW", "chi_tra"}, {"zh-TW", "chi_tra"}, {"yue-Hant", "chi_tra"}, {"ja-JP", "jpn"},
        {"eng", "eng"},           {"chi_sim", "chi_sim"}, {"xx-YY", ""},        {"", ""},
    };
    for (const auto &[tag, name] : tags)
        EXPECT_EQ(TesseractLanguages::fromLocaleTag(QString::fromLatin1(tag)), QString::fromLatin1(name)) << tag;
    // The way back is not an exact inverse: "en_GB" maps to "eng", which returns as "en-US".
    EXPECT_EQ(TesseractLanguages::toLocaleTag(QStringLiteral("eng")), QStringLiteral("en-US"));
    EXPECT_EQ(TesseractLanguages::toLocaleTag(QStringLiteral("chi_tra")), QStringLiteral("zh-Hant"));
    // An unknown name comes back unchanged, whereas fromLocaleTag() answers an unknown tag with an
    // empty string.
    EXPECT_EQ(TesseractLanguages::toLocaleTag(QStringLiteral("xyz")), QStringLiteral("xyz"));
}

TEST(OCRPluginWithTesseract, CopiedImageGetsItsLinesAsOcrContent)
{
    qvtest::TempProfile profile;
    const OCRPlugin plugin(std::make_shared<OCRUtils>(std::make_shared<TesseractTextRecognizer>()));
    ASSERT_TRUE(plugin.canProcess({QStringLiteral("public.png")}));
    const auto content = plugin.ocrContentData(encode(render(kTextLines), "PNG"));
    ASSERT_TRUE(content);
    EXPECT_EQ(*content, kExpected.toUtf8());
    // Bytes that are no image give no content at all, not an empty one, so a caller has to test
    // the result before using it.
    EXPECT_FALSE(plugin.ocrContentData(QByteArray("not an image")));
}
