/*
 * Asks a loadable module for its recogniser and, if that fails, supplies one that refuses each
 * request with the reason. The caller therefore gets a usable object either way and learns of the
 * failure through the usual handler.
 */
#include "platform/ocr/TextRecognizerModule.h"

#include "platform/LoadableModule.h"

#include <QLoggingCategory>
#include <QThreadPool>

Q_LOGGING_CATEGORY(lcOcrModule, "qv.ocr.module")

namespace qv::TextRecognizerModule {

namespace {

// Keeps the loader's reason and offers no languages.
class UnavailableTextRecognizer final : public TextRecognizer {
public:
    explicit UnavailableTextRecognizer(QString reason) : reason_(std::move(reason)) {}

    CancelFlag recognize(const QByteArray &, const Options &, Handler handler) override
    {
        auto cancel = std::make_shared<std::atomic_bool>(false);
        // Never on the caller's thread, as an engine answers; never on Qt's global pool,
        // which painting waits on, as the handler may go on with blocking work.
        static QThreadPool answers;
        // The task holds its own copies and no pointer to this object, so it may outlive the
        // recogniser. The flag is read when the task runs, so an earlier cancel is reported as
        // Cancelled.
        answers.start([handler = std::move(handler), reason = reason_, cancel] {
            handler(Result{*cancel ? Status::Cancelled : Status::Failed, QString(), reason});
        });
        return cancel;
    }
    QStringList availableLanguages() const override { return {}; }

private:
    QString reason_;
};

} // namespace

std::unique_ptr<TextRecognizer> make(const QString &moduleName)
{
    using Entry = TextRecognizer *(*)();
    QString error;
    // The cast must match the signature the module exports, as nothing checks it.
    const auto entry = reinterpret_cast<Entry>(LoadableModule::entry(moduleName, kEntry, &error));
    if (entry) {
        if (TextRecognizer *engine = entry())
            return std::unique_ptr<TextRecognizer>(engine);
        error = QStringLiteral("%1 made no engine").arg(LoadableModule::path(moduleName));
    }
    qCWarning(lcOcrModule).noquote() << "text recognition is not available:" << error;
    return std::make_unique<UnavailableTextRecognizer>(QStringLiteral("text recognition is not available: ") + error);
}

} // namespace qv::TextRecognizerModule
