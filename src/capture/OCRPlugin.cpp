#include "capture/OCRPlugin.h"

#include "capture/CaptureLog.h"
#include "foundation/Defaults.h"

namespace qv {

QStringList OCRPlugin::imageTypes()
{
    return {QStringLiteral("public.tiff"), QStringLiteral("public.png"), QStringLiteral("public.jpeg")};
}

OCRPlugin::OCRPlugin(std::shared_ptr<OCRUtils> utils) : utils_(std::move(utils)) {}

bool OCRPlugin::canProcess(const QStringList &contentTypes) const
{
    if (!Defaults::ocrEnabled.value())
        return false;
    for (const QString &t : imageTypes())
        if (contentTypes.contains(t))
            return true;
    return false;
}

std::optional<QByteArray> OCRPlugin::ocrContentData(const QByteArray &imageBytes) const
{
    qCDebug(lcOcr) << "preProcess(_:)";
    if (imageBytes.isEmpty())
        return std::nullopt;
    const auto text = utils_->recognizeAndWait(imageBytes);
    if (!text)
        return std::nullopt;
    qCDebug(lcOcr) << "recognised" << text->count(QLatin1Char('\n')) << "lines," << text->size() << "characters";
    return text->toUtf8();
}

} // namespace qv
