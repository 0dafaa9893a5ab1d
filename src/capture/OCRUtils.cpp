/*
 * Sends encoded images to the recognizer, either with a callback or as a blocking call with a time
 * limit. Both ways build their options anew through configure(), so a changed language or revision
 * counts from the next request on. The blocking call and the engine's callback meet in a small
 * state block under a mutex, where the callback leaves the text and a finished flag.
 */
#include "capture/OCRUtils.h"

#include "capture/CaptureLog.h"
#include "foundation/Defaults.h"

#include <condition_variable>
#include <mutex>

namespace qv {

OCRUtils::OCRUtils(std::shared_ptr<TextRecognizer> recognizer, std::chrono::milliseconds waitLimit)
    : recognizer_(std::move(recognizer)), waitLimit_(waitLimit)
{
}

TextRecognizer::Options OCRUtils::configure() const
{
    TextRecognizer::Options o;
    // Any level but 1 asks for accuracy, so the fixed 0 gives true.
    o.accurate = recognitionLevel() != 1;
    o.minimumTextHeight = minTextHeight();
    o.languageCorrection = useLanguageModel();
    o.customWords = useCustomWords() ? customWords() : QStringList();
    o.revision = Defaults::ocrRevision.value();
    o.language = Defaults::ocrPrimaryLanguage.value();
    o.timeLimit = waitLimit_;
    return o;
}

void OCRUtils::recognize(const QByteArray &imageBytes, std::function<void(const QString &)> onResult) const
{
    qCDebug(lcOcr) << "ocr request start";
    recognizer_->recognize(imageBytes, configure(), [onResult = std::move(onResult)](const TextRecognizer::Result &r) {
        if (r.status != TextRecognizer::Status::Recognized) {
            qCInfo(lcOcr).noquote() << "no text:" << r.reason;
            return;
        }
        onResult(r.text);
        qCDebug(lcOcr) << "ocr request ends";
    });
}

std::optional<QString> OCRUtils::recognizeAndWait(const QByteArray &imageBytes) const
{
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::optional<QString> text;
    };
    // Owned jointly with the callback, which may still run after the wait has run out and this
    // call has returned; locals captured by reference would be gone by then.
    auto shared = std::make_shared<Shared>();
    qCDebug(lcOcr) << "ocr request start";
    const TextRecognizer::CancelFlag cancel =
        recognizer_->recognize(imageBytes, configure(), [shared](const TextRecognizer::Result &r) {
            std::lock_guard lock(shared->mutex);
            if (r.status == TextRecognizer::Status::Recognized)
                shared->text = r.text;
            else
                qCInfo(lcOcr).noquote() << "no text:" << r.reason;
            shared->finished = true;
            shared->done.notify_all();
        });
    std::unique_lock lock(shared->mutex);
    // The flag is tested before sleeping and after each wake-up, so an answer that came before the
    // wait is not missed and a spurious wake-up does not end it.
    if (!shared->done.wait_for(lock, waitLimit_, [&] { return shared->finished; })) {
        // The pipeline must go on: give up on this image and let the engine drop it.
        if (cancel)
            cancel->store(true);
        qCWarning(lcOcr) << "no text after" << waitLimit_.count() << "ms; carrying on without it";
        return std::nullopt;
    }
    qCDebug(lcOcr) << "ocr request ends";
    // Still unset when the engine finished with a status other than Recognized.
    return shared->text;
}

} // namespace qv
