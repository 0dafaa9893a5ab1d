#pragma once

#include <QList>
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

    // Whether a traineddata file holds Tesseract's older, pattern-based engine (its
    // component table names the engine's templates); many packaged files hold only the
    // neural one.
    static bool hasLegacyEngine(const QString &traineddataPath);
    // The recognition revisions a request for a language can really get here, ascending:
    // 1 (the older engine) when the language's data holds it, and 3 (the neural engine)
    // always. Revisions are the settings' "ocrRevision" values.
    static QList<qint64> supportedRevisions(const QString &dataPath, const QString &localeTag);
};

} // namespace qv
