/*
 * Runs text recognition on one worker thread fed by a queue. A request becomes a job; the worker
 * decodes its image to grey, chooses language and engine mode from what is installed, sets the
 * engine up if its settings differ, and passes the outcome to the job's handler on that same
 * thread. The mutex guards the queue, the current job, the stop flag and the two engine figures,
 * and is not held while a handler or the engine runs. Shutting down cancels the running job, waits
 * for the worker, then answers the jobs still queued.
 */
#include "platform/ocr/TesseractTextRecognizer.h"

#include "platform/ocr/TesseractLanguages.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QLoggingCategory>
#include <QPainter>

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <string>
#include <vector>

Q_LOGGING_CATEGORY(lcTesseract, "qv.ocr.tesseract")

namespace qv {

// One request, shared between the queue, the worker and current_, through which the destructor
// reaches its flag. The flag is shared on its own, so a caller may keep it after the job is gone.
struct TesseractTextRecognizer::Job {
    QByteArray bytes;
    Options options;
    Handler handler;
    CancelFlag cancelled = std::make_shared<std::atomic_bool>(false);
};

namespace {

using Result = TextRecognizer::Result;
using Status = TextRecognizer::Status;

// Logs a warning and builds the answer, with empty text, for a request that ends before
// recognition starts: NotAnImage when decoding fails, Failed when no language or engine can be
// had.
Result refused(Status status, const QString &reason)
{
    // Reasons hold sizes, formats and engine messages only, never the image's text.
    qCWarning(lcTesseract).noquote() << "image refused:" << reason;
    return Result{status, QString(), reason};
}

// Decodes the bytes into an 8-bit grey image on white, or says why not.
std::optional<QImage> decode(const QByteArray &bytes, qint64 maxPixels, qsizetype maxBytes, QString *why)
{
    if (bytes.isEmpty()) {
        *why = QStringLiteral("no image data");
        return std::nullopt;
    }
    // Tested on the encoded bytes, before any decoder sees them.
    if (bytes.size() > maxBytes) {
        *why = QStringLiteral("%1 bytes exceed the limit of %2").arg(bytes.size()).arg(maxBytes);
        return std::nullopt;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true); // photos stored sideways are read upright
    if (!reader.canRead()) {
        *why = QStringLiteral("not an image (%1 bytes)").arg(bytes.size());
        return std::nullopt;
    }
    const QString format = QString::fromLatin1(reader.format());
    const QSize size = reader.size();
    // The size comes from the image header, so an oversized picture is refused before memory for
    // its pixels is taken. The product is 64-bit: 50000 x 50000 would overflow an int. A format
    // that reports no size passes here and is measured after decoding.
    if (size.isValid() && qint64(size.width()) * size.height() > maxPixels) {
        *why = QStringLiteral("image of %1x%2 pixels is larger than %3 pixels")
                   .arg(size.width())
                   .arg(size.height())
                   .arg(maxPixels);
        return std::nullopt;
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        *why = QStringLiteral("unreadable %1 image: %2").arg(format, reader.errorString());
        return std::nullopt;
    }
    // Repeats the pixel limit for images whose size was not known before, and refuses those under
    // 3 pixels either way.
    if (qint64(image.width()) * image.height() > maxPixels || image.width() < 3 || image.height() < 3) {
        *why = QStringLiteral("unusable image size %1x%2").arg(image.width()).arg(image.height());
        return std::nullopt;
    }
    if (image.hasAlphaChannel()) {
        // Transparent parts would turn black and hide dark text: put the image on white.
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter p(&flat);
        p.drawImage(0, 0, image);
        p.end();
        image = flat;
    }
    // One byte per pixel is what recognize() tells the engine to expect.
    return image.convertToFormat(QImage::Format_Grayscale8);
}

// Called by Tesseract during recognition; true makes it stop. The pointer is the one put in
// cancel_this, and the job keeps the flag alive for the whole run.
bool cancelRequested(void *flag, int)
{
    return static_cast<std::atomic_bool *>(flag)->load();
}

} // namespace

// One Tesseract instance and the settings it was last set up with. prepare() must have returned
// true before recognize() is called. It has no lock of its own, so it stays on the worker thread.
class TesseractTextRecognizer::Engine {
public:
    ~Engine() { api_.End(); }

    // Sets the engine up for the choice unless it already is; false with a reason when
    // Tesseract refuses. *setUp tells whether it had to.
    bool prepare(const QString &dataPath, const EngineChoice &choice, bool languageCorrection, bool *setUp, QString *why)
    {
        *setUp = false;
        // All three settings must match for the loaded engine to be reused. After a failed setup
        // ready_ stays false, so the next request tries again.
        if (ready_ && choice.language == language_ && choice.engineMode == mode_ && languageCorrection == correction_)
            return true;
        *setUp = true;
        api_.End();
        ready_ = false;
        // Passed with Init so that Tesseract's own messages are dropped from the start.
        std::vector<std::string> names{"debug_file"};
        std::vector<std::string> values{"/dev/null"};
        // These switch off Tesseract's word lists. They take effect only while the language is
        // loaded, which is why a change of language correction needs a complete setup.
        if (!languageCorrection) {
            names.insert(names.end(), {"load_system_dawg", "load_freq_dawg"});
            values.insert(values.end(), {"0", "0"});
        }
        const QByteArray path = dataPath.toLocal8Bit();
        const QByteArray lang = choice.language.toLatin1();
        int rc = api_.Init(path.constData(), lang.constData(), tesseract::OcrEngineMode(choice.engineMode), nullptr, 0,
                           &names, &values, false);
        int mode = choice.engineMode;
        // A second attempt makes sense only if the first asked for another engine than the neural
        // one.
        if (rc != 0 && mode != tesseract::OEM_LSTM_ONLY) {
            // The older engine needs data that not every traineddata holds.
            qCInfo(lcTesseract).noquote() << "engine mode" << mode << "unavailable for" << choice.language
                                          << "- using the neural engine";
            mode = tesseract::OEM_LSTM_ONLY;
            rc = api_.Init(path.constData(), lang.constData(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values,
                           false);
        }
        if (rc != 0) {
            *why = QStringLiteral("engine could not load language %1 from %2").arg(choice.language, dataPath);
            return false;
        }
        api_.SetPageSegMode(tesseract::PSM_AUTO);
        ready_ = true;
        language_ = choice.language;
        // Stores the mode asked for, not the one obtained. A repeat of a request that fell back to
        // the neural engine then matches at the top, instead of failing and loading again each
        // time.
        mode_ = choice.engineMode;
        correction_ = languageCorrection;
        return true;
    }

    // Returns text only from a run that ended normally; a cancelled, late or failed run gives none
    // of what was read so far. The results are cleared on each way out, while the language stays
    // loaded for the next request.
    Result recognize(const QImage &grey, const Options &options, std::atomic_bool *cancelled)
    {
        // QImage pads its lines to 4 bytes, so the line length is passed apart from the width: 101
        // grey pixels take 104 bytes.
        api_.SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
        // Screen images carry no resolution; this is what their text sizes look like.
        api_.SetSourceResolution(144);
        tesseract::ETEXT_DESC monitor;
        monitor.cancel = &cancelRequested;
        monitor.cancel_this = cancelled;
        // The clock starts here, so time spent queued or decoding does not count. A limit of zero
        // or less becomes 1 ms.
        monitor.set_deadline_msecs(int32_t(std::max<qint64>(1, options.timeLimit.count())));
        const int rc = api_.Recognize(&monitor);
        // The flag and the deadline are looked at before the return code, so that a stopped run is
        // reported by its cause. A cancel that arrives just as the run ends still counts.
        if (cancelled->load()) {
            api_.Clear();
            return Result{Status::Cancelled, QString(), QStringLiteral("cancelled")};
        }
        if (monitor.deadline_exceeded()) {
            api_.Clear();
            return Result{Status::Failed, QString(),
                          QStringLiteral("recognition ran past %1 ms").arg(options.timeLimit.count())};
        }
        if (rc != 0) {
            api_.Clear();
            return Result{Status::Failed, QString(), QStringLiteral("recognition failed (%1)").arg(rc)};
        }
        QString text;
        const int minHeight = int(options.minimumTextHeight * grey.height());
        std::unique_ptr<tesseract::ResultIterator> it(api_.GetIterator());
        if (it) {
            do {
                if (minHeight > 0) {
                    int l, t, r, b;
                    // In a do-while loop, continue goes to the condition, so the iterator still
                    // moves on. A line without a box is kept.
                    if (it->BoundingBox(tesseract::RIL_TEXTLINE, &l, &t, &r, &b) && b - t < minHeight)
                        continue;
                }
                // Tesseract hands over an array made with new[], which the caller must free.
                std::unique_ptr<char[]> line(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
                if (!line)
                    continue;
                const QString s = QString::fromUtf8(line.get()).trimmed();
                // The last line ends in a line break too. An image without text is still
                // Recognized, with an empty string.
                if (!s.isEmpty())
                    text += s + QLatin1Char('\n');
            } while (it->Next(tesseract::RIL_TEXTLINE));
        }
        api_.Clear();
        return Result{Status::Recognized, text, QString()};
    }

private:
    tesseract::TessBaseAPI api_;
    bool ready_ = false;
    QString language_;
    int mode_ = -1;
    bool correction_ = true;
};

TesseractTextRecognizer::TesseractTextRecognizer() : TesseractTextRecognizer(Config{}) {}

// The thread starts last because run() uses the other members at once. dataPath_ does not change
// afterwards, so it is read without the lock.
TesseractTextRecognizer::TesseractTextRecognizer(Config config) : config_(std::move(config))
{
    dataPath_ = config_.dataPath.isEmpty() ? TesseractLanguages::findDataPath() : config_.dataPath;
    worker_ = std::thread([this] { run(); });
}

// Must not run on the worker, that is, from a handler called there: a thread cannot join itself.
TesseractTextRecognizer::~TesseractTextRecognizer()
{
    std::deque<std::shared_ptr<Job>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Taking the queue out under the lock lets its handlers be called later without it.
        dropped.swap(queue_);
        if (current_)
            current_->cancelled->store(true); // stop the running request at its next check
    }
    wake_.notify_all();
    // Waits until the running job has been answered; the queued ones follow on this thread, in
    // their order.
    worker_.join();
    for (const auto &job : dropped)
        job->handler(Result{Status::Cancelled, QString(), QStringLiteral("recogniser shut down")});
}

// Returns without waiting for the result. Setting the returned flag cancels the request, whether
// it is still queued or already running.
TextRecognizer::CancelFlag TesseractTextRecognizer::recognize(const QByteArray &imageBytes, const Options &options,
                                                             Handler handler)
{
    auto job = std::make_shared<Job>();
    job->bytes = imageBytes;
    job->options = options;
    job->handler = std::move(handler);
    // Copied first, because moving the job into the queue leaves the local pointer empty.
    CancelFlag flag = job->cancelled;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
    return flag;
}

QStringList TesseractTextRecognizer::availableLanguages() const
{
    QStringList out;
    for (const QString &name : TesseractLanguages::installed(dataPath_))
        out << TesseractLanguages::toLocaleTag(name);
    return out;
}

// Reads the data folder on each call, so a language installed later is found by the next request.
// With only "deu" and "ita" present, "fr-FR" gives "deu" and the note "language fra not
// installed".
TesseractTextRecognizer::EngineChoice TesseractTextRecognizer::choose(const Options &options) const
{
    EngineChoice choice;
    // Revision 1 asks for the first generation of the recogniser: Tesseract's older,
    // pattern-based engine. Later revisions get the neural (LSTM) engine.
    choice.engineMode = options.revision == 1 ? tesseract::OEM_TESSERACT_ONLY : tesseract::OEM_LSTM_ONLY;
    const QStringList installed = TesseractLanguages::installed(dataPath_);
    const QString wanted = TesseractLanguages::fromLocaleTag(options.language);
    if (!wanted.isEmpty() && installed.contains(wanted)) {
        choice.language = wanted;
        return choice;
    }
    // English first, then the first name in sorted order, then empty, which run() answers as
    // Failed.
    const QString fallback = installed.contains(QStringLiteral("eng")) ? QStringLiteral("eng")
                             : installed.isEmpty()                     ? QString()
                                                                       : installed.first();
    choice.language = fallback;
    choice.note = wanted.isEmpty() ? QStringLiteral("unknown language %1").arg(options.language)
                                   : QStringLiteral("language %1 not installed").arg(wanted);
    return choice;
}

bool TesseractTextRecognizer::engineLoaded() const
{
    std::lock_guard lock(mutex_);
    return engineLoaded_;
}

int TesseractTextRecognizer::engineSetups() const
{
    std::lock_guard lock(mutex_);
    return engineSetups_;
}

// The worker's loop: each pass takes one job and answers it exactly once, on whichever path it
// leaves.
void TesseractTextRecognizer::run()
{
    // One thread for the engine: spreading a screenshot over several cores gains
    // nothing measurable, and the spinning helper threads burn cores of a busy desktop.
    // Tesseract asks for its thread counts itself, so only making parallel regions
    // inactive keeps it on this thread.
    omp_set_max_active_levels(0);
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            // The condition is tested before sleeping too, so a job queued before the thread got
            // here is not missed.
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                break;
            job = std::move(queue_.front());
            queue_.pop_front();
            current_ = job;
        }
        // A job cancelled while it waited costs no decoding.
        if (job->cancelled->load()) {
            job->handler(Result{Status::Cancelled, QString(), QStringLiteral("cancelled before start")});
            continue;
        }
        QString why;
        const std::optional<QImage> grey = decode(job->bytes, config_.maxPixels, config_.maxImageBytes, &why);
        // Lets go of the encoded image before the long part of the work.
        job->bytes.clear();
        if (!grey) {
            job->handler(refused(Status::NotAnImage, why));
            continue;
        }
        const EngineChoice choice = choose(job->options);
        if (choice.language.isEmpty()) {
            job->handler(refused(Status::Failed, QStringLiteral("no traineddata installed")));
            continue;
        }
        if (!choice.note.isEmpty())
            qCInfo(lcTesseract).noquote() << choice.note << "- recognising with" << choice.language;
        // Created only once an image has decoded and a language is installed, so refused requests
        // do not bring the engine up. The lock covers just the flag that engineLoaded() reads from
        // other threads.
        if (!engine_) {
            engine_ = std::make_unique<Engine>();
            std::lock_guard lock(mutex_);
            engineLoaded_ = true;
        }
        bool setUp = false;
        const bool ready = engine_->prepare(dataPath_, choice, job->options.languageCorrection, &setUp, &why);
        // Failed setups are counted as well.
        if (setUp) {
            std::lock_guard lock(mutex_);
            ++engineSetups_;
        }
        if (!ready) {
            job->handler(refused(Status::Failed, why));
            continue;
        }
        Result r = engine_->recognize(*grey, job->options, job->cancelled.get());
        if (r.status == Status::Failed)
            qCWarning(lcTesseract).noquote() << r.reason;
        // Called before the lock is taken, so a handler may queue another request without a
        // deadlock.
        job->handler(r);
        std::lock_guard lock(mutex_);
        current_.reset();
    }
    // The engine is destroyed on the thread that used it, before the destructor's join returns.
    engine_.reset();
}

} // namespace qv
