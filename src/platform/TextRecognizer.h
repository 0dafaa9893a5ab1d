#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace qv {

// Recognises the text in an image. The engine behind it runs on a thread of its own,
// never on the caller's; the handler of a request is called exactly once, on that
// thread (requests still queued when the recogniser is destroyed are answered
// "cancelled" on the destroying thread). Implementations: the Tesseract backend in
// platform/ocr; doubles in tests.
class TextRecognizer {
public:
    // What a request asks for. Languages are locale tags as the settings store them
    // ("en-US"); an engine maps them to its own names and uses the closest it has.
    struct Options {
        QString language = QStringLiteral("en-US");
        qint64 revision = 3;           // engine generation to prefer, newest = highest
        bool accurate = true;          // accurate rather than fast recognition
        bool languageCorrection = true;
        QStringList customWords;       // extra words for the language correction
        double minimumTextHeight = 0;  // smallest text height, relative to the image height
        // The engine stops working on a request after this long.
        std::chrono::milliseconds timeLimit{15000};
    };

    enum class Status {
        Recognized, // text holds the lines found, each ending with a line feed ("" when none)
        NotAnImage, // the bytes could not be read as an image, or the image is unusable
        Failed,     // the engine could not run or ran past its time limit
        Cancelled,  // the caller gave up before the request finished
    };

    struct Result {
        Status status = Status::Failed;
        QString text;
        // Why there is no text: engine messages and image properties only, never text.
        QString reason;
    };

    using Handler = std::function<void(const Result &)>;

    // Set to true to give up on a request; a request not yet started is dropped and one
    // running is stopped at the engine's next check.
    using CancelFlag = std::shared_ptr<std::atomic_bool>;

    virtual ~TextRecognizer() = default;

    // Queues a request for the encoded image (PNG, TIFF, JPEG, ...) and returns at once.
    virtual CancelFlag recognize(const QByteArray &imageBytes, const Options &options, Handler handler) = 0;

    // Locale tags of the languages the engine can recognise here.
    virtual QStringList availableLanguages() const = 0;
};

} // namespace qv
