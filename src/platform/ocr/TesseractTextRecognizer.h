#pragma once

#include "platform/TextRecognizer.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace qv {

// Text recognition with Tesseract. One engine instance, created on the first request
// (not at start-up) on the recogniser's own worker thread and reused for every later
// request; it is set up again only when a request asks for another language, engine
// or language correction. Requests run one at a time in the order they came.
class TesseractTextRecognizer final : public TextRecognizer {
public:
    struct Config {
        // Folder of the traineddata files; empty = TesseractLanguages::findDataPath().
        QString dataPath;
        // Images with more pixels than this are refused rather than recognised.
        qint64 maxPixels = 50'000'000;
        // Input larger than this is refused before it is decoded.
        qsizetype maxImageBytes = 128 * 1024 * 1024;
    };

    TesseractTextRecognizer();
    explicit TesseractTextRecognizer(Config config);
    ~TesseractTextRecognizer() override;

    CancelFlag recognize(const QByteArray &imageBytes, const Options &options, Handler handler) override;
    QStringList availableLanguages() const override;

    // Traineddata name and engine mode a request with these options is run with, and
    // why when it differs from what was asked ("" when nothing is installed).
    struct EngineChoice {
        QString language;
        int engineMode = 0; // tesseract::OcrEngineMode
        QString note;
    };
    EngineChoice choose(const Options &options) const;

    const QString &dataPath() const { return dataPath_; }
    // Whether the engine has been created (it is, by the first request).
    bool engineLoaded() const;
    // How many times the engine was set up (loaded or switched to other settings).
    int engineSetups() const;

private:
    struct Job;
    class Engine;

    void run();

    Config config_;
    QString dataPath_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Job>> queue_;
    std::shared_ptr<Job> current_;
    bool stopping_ = false;
    bool engineLoaded_ = false;
    int engineSetups_ = 0;
    std::unique_ptr<Engine> engine_; // used on the worker thread only
    std::thread worker_;
};

} // namespace qv
