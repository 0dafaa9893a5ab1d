#pragma once

#include "capture/OCRUtils.h"
#include "capture/Plugin.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace qv {

// The OCR plug-in: recognises the text of a copied image and stores it beside the
// image as a content of the program's OCR text type, so that search and previews find
// the image by its text. First plug-in of the pipeline; it never consumes an item.
//
// Pre-processing reads the first image content's bytes on the GUI thread, waits for
// the engine (at most OCRUtils::waitLimit()) on a thread of its own, and adds or
// replaces the OCR text content back on the GUI thread. An image that cannot be read,
// an engine failure or a wait that runs out add nothing; the item goes on unchanged.
// The work is also offered over plain inputs (content types, image bytes).
class OCRPlugin : public Plugin {
public:
    static constexpr const char *ocrTextType = "com.pelmoris.quorvella.mac.ocrtext";
    // The image types whose contents are recognised.
    static QStringList imageTypes();

    explicit OCRPlugin(std::shared_ptr<OCRUtils> utils);

    QString id() const override { return QStringLiteral("ocr"); }
    void setId(const QString &) override {}

    // True when a content has an image type and "ocrEnabled" is on.
    bool canProcess(HistoryItem &item) override;
    bool canProcess(const QStringList &contentTypes) const;

    void preProcess(HistoryItem &item, Completion done) override;

    // The data of the OCR text content for the image bytes: the UTF-8 text, empty when
    // the image holds no text. Nothing when the image cannot be read, the engine fails
    // or the bounded wait ends: then no content is added. Blocks, off the GUI thread.
    std::optional<QByteArray> ocrContentData(const QByteArray &imageBytes) const;

private:
    std::shared_ptr<OCRUtils> utils_;
};

} // namespace qv
