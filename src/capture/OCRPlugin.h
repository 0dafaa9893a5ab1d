#pragma once

#include "capture/OCRUtils.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace qv {

// The OCR plug-in: recognises the text of a copied image and stores it beside the
// image as a content of the program's OCR text type. Its work is written over plain
// inputs (content types, image bytes); the pipeline's plug-in base adapts a history
// item to them.
class OCRPlugin {
public:
    static constexpr const char *ocrTextType = "com.pelmoris.quorvella.mac.ocrtext";
    // The image types whose contents are recognised.
    static QStringList imageTypes();

    explicit OCRPlugin(std::shared_ptr<OCRUtils> utils);

    QString id() const { return QStringLiteral("ocr"); }

    // True when a content has an image type and "ocrEnabled" is on.
    bool canProcess(const QStringList &contentTypes) const;

    // The data of the OCR text content for the image bytes: the UTF-8 text, empty when
    // the image holds no text. Nothing when the image cannot be read, the engine fails
    // or the bounded wait ends: then no content is added. Blocks, off the GUI thread.
    std::optional<QByteArray> ocrContentData(const QByteArray &imageBytes) const;

private:
    std::shared_ptr<OCRUtils> utils_;
};

} // namespace qv
