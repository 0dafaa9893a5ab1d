// The module "ocr" (lib/quorvella/ocr.so): the Tesseract engine behind the TextRecognizer
// interface, loaded by TextRecognizerModule with the first image to recognise.
#include "platform/ocr/TesseractTextRecognizer.h"

extern "C" __attribute__((visibility("default"))) qv::TextRecognizer *qv_make_text_recognizer()
{
    return new qv::TesseractTextRecognizer();
}
