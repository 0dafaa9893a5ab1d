#pragma once

#include <memory>

namespace qv {

class HistoryBridge;
class Plugins;
class TextRecognizer;

// The pipeline the program runs on every new copy, built once at start-up:
//
//   DefaultPlugins::installTransformerRegistration();   // before the store is made
//   CoreDataManager store(...);
//   ...
//   Plugins plugins(bridge);
//   DefaultPlugins::registerAll(plugins, bridge, recognizer);  // OCR, FCP, duplicate
//
// The recogniser is the one engine of the process (Tesseract in the program); the OCR
// plug-in shares it. Without a recogniser the OCR plug-in is left out and the other
// two are registered alone.
class DefaultPlugins {
public:
    DefaultPlugins() = delete;

    // Registers, in this order: OCRPlugin ("ocr"), FCPPlugin ("fcp", reading the Final
    // Cut Pro pasteboard type), DuplicatePlugin (""). The pipeline ignores a second
    // registration of an id, so calling this again changes nothing.
    static void registerAll(Plugins &plugins, HistoryBridge &history, std::shared_ptr<TextRecognizer> recognizer);

    // Makes the store register FCPCustomDataTransformer before it builds its container,
    // so that stored clip data reads back from the first fetch on.
    static void installTransformerRegistration();
};

} // namespace qv
