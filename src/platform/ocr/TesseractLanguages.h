#pragma once

#include <QString>
#include <QStringList>

namespace qv {

// Names of recognition languages: the locale tags the settings store ("en-US",
// "zh-Hans") and Tesseract's traineddata names ("eng", "chi_sim"), both ways.
class TesseractLanguages {
public:
    // The traineddata name for a locale tag: the whole tag first ("zh-Hant", "zh-TW"),
    // then its language part ("en" of "en-GB"). A traineddata name is returned as it
    // is. Empty when the language is unknown.
    static QString fromLocaleTag(const QString &tag);
    // The locale tag offered for a traineddata name ("eng" -> "en-US"); the name
    // itself when there is no tag for it.
    static QString toLocaleTag(const QString &traineddata);
    // Traineddata names installed in dataPath, sorted; helper data that recognises no
    // language ("osd", "equ") is left out.
    static QStringList installed(const QString &dataPath);
    // The folder Tesseract's data is read from: $TESSDATA_PREFIX (or its tessdata
    // sub-folder) when it holds traineddata, else the first system folder that does.
    // Empty when there is none.
    static QString findDataPath();
};

} // namespace qv
