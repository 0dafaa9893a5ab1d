/*
 * Turns locale tags into traineddata names and back through one table scanned from the top, and
 * looks into data folders to see what is installed. A folder counts as a data path once the
 * listing finds a language in it. Whether a language can use the older engine comes from the
 * header of its data file, reached by going from tag to name to path. Nothing is cached: calls
 * that need the disk read it again, so files added or removed while the program runs are noticed.
 */
#include "platform/ocr/TesseractLanguages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <utility>

namespace qv {

namespace {

// Locale tag -> traineddata name. The first entry of a name is the tag offered back.
const std::pair<const char *, const char *> kTags[] = {
    {"en-US", "eng"},   {"fr-FR", "fra"},   {"it-IT", "ita"},   {"de-DE", "deu"},   {"es-ES", "spa"},
    {"pt-BR", "por"},   {"zh-Hans", "chi_sim"}, {"zh-Hant", "chi_tra"}, {"zh-CN", "chi_sim"},
    {"zh-SG", "chi_sim"}, {"zh-TW", "chi_tra"}, {"zh-HK", "chi_tra"}, {"zh-MO", "chi_tra"},
    {"yue-Hans", "chi_sim"}, {"yue-Hant", "chi_tra"}, {"ja-JP", "jpn"}, {"ko-KR", "kor"},
    {"ru-RU", "rus"},   {"uk-UA", "ukr"},   {"th-TH", "tha"},   {"vi-VN", "vie"},   {"vi-VT", "vie"},
    {"ar-SA", "ara"},   {"ars-SA", "ara"},  {"nl-NL", "nld"},   {"sv-SE", "swe"},   {"da-DK", "dan"},
    {"nb-NO", "nor"},   {"nn-NO", "nor"},   {"no-NO", "nor"},   {"fi-FI", "fin"},   {"pl-PL", "pol"},
    {"cs-CZ", "ces"},   {"sk-SK", "slk"},   {"tr-TR", "tur"},   {"id-ID", "ind"},   {"ms-MY", "msa"},
    {"he-IL", "heb"},   {"hi-IN", "hin"},   {"el-GR", "ell"},   {"hu-HU", "hun"},   {"ro-RO", "ron"},
    {"bg-BG", "bul"},   {"hr-HR", "hrv"},   {"sl-SI", "slv"},   {"ca-ES", "cat"},   {"et-EE", "est"},
    {"lv-LV", "lav"},   {"lt-LT", "lit"},   {"sr-RS", "srp"},   {"fa-IR", "fas"},   {"bn-IN", "ben"},
};

// "zh-Hant-TW" gives "zh"; a tag without a hyphen comes back whole, in lower case.
QString primary(const QString &tag)
{
    return tag.section(QLatin1Char('-'), 0, 0).toLower();
}

} // namespace

// Goes from the most exact match to the loosest, so that "zh-TW" finds its own entry before the
// language part alone is looked at.
QString TesseractLanguages::fromLocaleTag(const QString &rawTag)
{
    QString tag = rawTag.trimmed();
    // "en_US" is accepted as "en-US". This also turns "chi_sim" into "chi-sim", which is why the
    // search for traineddata names below compares the raw tag, exactly and with case.
    tag.replace(QLatin1Char('_'), QLatin1Char('-'));
    if (tag.isEmpty())
        return {};
    for (const auto &[t, name] : kTags)
        if (tag.compare(QLatin1String(t), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(name);
    // Already a traineddata name ("eng", "chi_sim")?
    for (const auto &[t, name] : kTags)
        if (rawTag.trimmed() == QLatin1String(name))
            return QString::fromLatin1(name);
    // "en-GB" has no entry of its own; its part "en" equals that of "en-US", so the last loop
    // gives "eng".
    const QString lang = primary(tag);
    // A script subtag decides for Chinese ("zh-Hant-TW").
    if (lang == QLatin1String("zh") || lang == QLatin1String("yue"))
        return tag.contains(QLatin1String("Hant"), Qt::CaseInsensitive) ? QStringLiteral("chi_tra")
                                                                         : QStringLiteral("chi_sim");
    for (const auto &[t, name] : kTags)
        if (primary(QLatin1String(t)) == lang)
            return QString::fromLatin1(name);
    return {};
}

// Several tags share a name and the first in the table wins: "chi_sim" gives "zh-Hans", not
// "zh-CN". Reordering the table changes what is offered.
QString TesseractLanguages::toLocaleTag(const QString &traineddata)
{
    for (const auto &[t, name] : kTags)
        if (traineddata == QLatin1String(name))
            return QString::fromLatin1(t);
    return traineddata;
}

QStringList TesseractLanguages::installed(const QString &dataPath)
{
    QStringList out;
    if (dataPath.isEmpty())
        return out;
    // A folder that does not exist gives an empty list here, not an error.
    const QStringList files = QDir(dataPath).entryList({QStringLiteral("*.traineddata")}, QDir::Files | QDir::Readable);
    for (const QString &f : files) {
        // The filter guarantees the ending, so cutting 12 characters leaves the bare name:
        // "eng.traineddata" becomes "eng".
        const QString name = f.chopped(int(qstrlen(".traineddata")));
        if (name != QLatin1String("osd") && name != QLatin1String("equ"))
            out << name;
    }
    out.sort();
    return out;
}

QString TesseractLanguages::findDataPath()
{
    QStringList candidates;
    const QString prefix = qEnvironmentVariable("TESSDATA_PREFIX");
    if (!prefix.isEmpty())
        candidates << prefix << QDir(prefix).filePath(QStringLiteral("tessdata"));
    candidates << QStringLiteral("/usr/share/tesseract-ocr/5/tessdata") << QStringLiteral("/usr/share/tesseract-ocr/4.00/tessdata")
               << QStringLiteral("/usr/share/tessdata") << QStringLiteral("/usr/local/share/tessdata");
    // Order is preference, and a folder that holds only "osd" or "equ" is passed over like an
    // empty one.
    for (const QString &c : candidates)
        if (!installed(c).isEmpty())
            return QFileInfo(c).absoluteFilePath();
    return {};
}

bool TesseractLanguages::hasLegacyEngine(const QString &traineddataPath)
{
    // The file starts with the number of components (int32) and one int64 offset per
    // component, -1 for an absent one, in the writer's byte order. Component 3 is the
    // older engine's shape templates (TESSDATA_INTTEMP).
    constexpr int kInttemp = 3;
    constexpr qint32 kMaxComponents = 64;
    QFile f(traineddataPath);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // At most 4 + 8 * 64 = 516 bytes are read, however large the file; a shorter file gives what
    // it has.
    const QByteArray head = f.read(4 + 8 * kMaxComponents);
    if (head.size() < 4)
        return false;
    // The count also reveals the byte order. 24 written big-endian reads here as 402653184, which
    // is out of range, so it is read again the other way round.
    qint32 count = qFromLittleEndian<qint32>(head.constData());
    bool swapped = false;
    if (count <= 0 || count > kMaxComponents) {
        count = qFromBigEndian<qint32>(head.constData());
        swapped = true;
    }
    // Component 3 needs a count of at least 4, and the whole table must have been read: 24
    // components take 196 bytes.
    if (count <= kInttemp || count > kMaxComponents || head.size() < 4 + 8 * count)
        return false;
    // Entry 3 starts at byte 4 + 8 * 3 = 28.
    const char *at = head.constData() + 4 + 8 * kInttemp;
    const qint64 offset = swapped ? qFromBigEndian<qint64>(at) : qFromLittleEndian<qint64>(at);
    return offset > 0;
}

// An unknown language or a missing file leaves just 3, because the header test answers false when
// the file cannot be opened. 1 is appended first to keep the list ascending.
QList<qint64> TesseractLanguages::supportedRevisions(const QString &dataPath, const QString &localeTag)
{
    QList<qint64> out;
    const QString name = fromLocaleTag(localeTag);
    if (!dataPath.isEmpty() && !name.isEmpty()
        && hasLegacyEngine(QDir(dataPath).filePath(name + QStringLiteral(".traineddata"))))
        out << 1;
    out << 3;
    return out;
}

} // namespace qv
