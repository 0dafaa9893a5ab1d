#pragma once

#include "platform/TextRecognizer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qv {

// The recognition settings and requests of the OCR plug-in. The fields are fixed when
// it is made; the language ("ocrPrimaryLanguage") and the revision ("ocrRevision") are
// read from the settings on every request. The engine is the TextRecognizer given at
// start-up (Tesseract in the program).
class OCRUtils {
public:
    // How long a waiting plug-in step gives the engine before it carries on without
    // text; the engine stops working on the request at the same time.
    static constexpr std::chrono::milliseconds defaultWaitLimit{15000};

    explicit OCRUtils(std::shared_ptr<TextRecognizer> recognizer,
                      std::chrono::milliseconds waitLimit = defaultWaitLimit);

    int recognitionLevel() const { return 0; } // 0 accurate, 1 fast
    bool useCPUOnly() const { return false; }
    bool useLanguageModel() const { return true; }
    bool useCustomWords() const { return false; }
    QStringList customWords() const { return {}; }
    float minTextHeight() const { return 0.0f; }

    std::chrono::milliseconds waitLimit() const { return waitLimit_; }

    // The request options: the fields above and the current settings.
    TextRecognizer::Options configure() const;

    // Starts one recognition of the encoded image. onResult gets the text (every line
    // ends with a line feed; "" when the image holds none) at most once, on the
    // engine's thread; it is not called when the image cannot be read or the engine
    // fails, which is logged with the reason.
    void recognize(const QByteArray &imageBytes, std::function<void(const QString &)> onResult) const;

    // Recognises and waits, at most waitLimit(): the text, or nothing when the image is
    // refused, the engine fails or the time is up. Never call it on the GUI thread.
    std::optional<QString> recognizeAndWait(const QByteArray &imageBytes) const;

private:
    std::shared_ptr<TextRecognizer> recognizer_;
    std::chrono::milliseconds waitLimit_;
};

} // namespace qv
