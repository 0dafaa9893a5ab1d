#pragma once

#include "platform/TextRecognizer.h"

#include <QString>

#include <memory>

namespace qv::TextRecognizerModule {

// The Tesseract engine lives in the module "ocr" (lib/quorvella/ocr.so, see
// LoadableModule): Tesseract, Leptonica and their image libraries are loaded with the first
// image to recognise, never at start-up.
inline constexpr char kName[] = "ocr";
// The module's entry: `TextRecognizer *qv_make_text_recognizer()`, owned by the caller.
inline constexpr char kEntry[] = "qv_make_text_recognizer";

// The engine of the module. When the module cannot be loaded, a recogniser that answers
// every request Failed, with the loader's reason, on a worker thread.
std::unique_ptr<TextRecognizer> make(const QString &moduleName = QLatin1String(kName));

} // namespace qv::TextRecognizerModule
