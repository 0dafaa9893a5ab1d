// Builds the emoji catalogue the list editor's picker reads, from the Unicode data files
// Debian ships (package unicode-data), at build time:
//
//   qv_emoji_catalogue <emoji-test.txt> <UnicodeData.txt> <emoji_metadata.json>
//
// Every fully-qualified emoji of the nine picker groups (the "Component" group is left
// out) becomes one entry, in the file's order, without the skin-tone variants (the
// picker offers each person once). Aliases: the character's Unicode name where it
// differs from the short name ("heavy black heart" for the red heart), and the
// subgroup ("face smiling"). A group the picker does not know fails the build.
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>
#include <QStringList>

#include <cstdio>

namespace {

const QSet<QString> &pickerGroups()
{
    static const QSet<QString> groups{
        QStringLiteral("Smileys & Emotion"), QStringLiteral("People & Body"), QStringLiteral("Animals & Nature"),
        QStringLiteral("Food & Drink"),      QStringLiteral("Travel & Places"), QStringLiteral("Activities"),
        QStringLiteral("Objects"),           QStringLiteral("Symbols"),         QStringLiteral("Flags")};
    return groups;
}

bool readLines(const char *path, QList<QByteArray> &lines)
{
    QFile f(QString::fromLocal8Bit(path));
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "qv_emoji_catalogue: cannot read %s\n", path);
        return false;
    }
    lines = f.readAll().split('\n');
    return true;
}

bool isSkinTone(char32_t cp) { return cp >= 0x1F3FB && cp <= 0x1F3FF; }

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: qv_emoji_catalogue <emoji-test.txt> <UnicodeData.txt> <output.json>\n");
        return 2;
    }
    QList<QByteArray> testLines, dataLines;
    if (!readLines(argv[1], testLines) || !readLines(argv[2], dataLines))
        return 1;

    QHash<char32_t, QString> names;
    for (const QByteArray &line : dataLines) {
        const QList<QByteArray> f = line.split(';');
        if (f.size() < 2 || f[1].startsWith('<'))
            continue;
        bool ok = false;
        const uint cp = f[0].toUInt(&ok, 16);
        if (ok)
            names.insert(char32_t(cp), QString::fromLatin1(f[1]).toLower());
    }

    QJsonArray out;
    QString group, subgroup;
    for (const QByteArray &raw : testLines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1String("# group:"))) {
            group = line.mid(8).trimmed();
            if (group != QLatin1String("Component") && !pickerGroups().contains(group)) {
                std::fprintf(stderr, "qv_emoji_catalogue: unknown group \"%s\"\n", qPrintable(group));
                return 1;
            }
            continue;
        }
        if (line.startsWith(QLatin1String("# subgroup:"))) {
            subgroup = line.mid(11).trimmed();
            continue;
        }
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || group == QLatin1String("Component"))
            continue;
        const qsizetype semi = line.indexOf(QLatin1Char(';'));
        const qsizetype hash = line.indexOf(QLatin1Char('#'));
        if (semi < 0 || hash < semi || line.mid(semi + 1, hash - semi - 1).trimmed() != QLatin1String("fully-qualified"))
            continue;
        std::u32string points;
        bool skip = false;
        for (const QString &hex : line.left(semi).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            bool ok = false;
            const char32_t cp = char32_t(hex.toUInt(&ok, 16));
            if (!ok) {
                std::fprintf(stderr, "qv_emoji_catalogue: bad code point in \"%s\"\n", qPrintable(line));
                return 1;
            }
            skip = skip || isSkinTone(cp);
            points.push_back(cp);
        }
        if (skip || points.empty())
            continue;
        // "# 😀 E1.0 grinning face": the emoji, its version, then its short name.
        const QStringList comment = line.mid(hash + 1).trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (comment.size() < 3 || !comment[1].startsWith(QLatin1Char('E'))) {
            std::fprintf(stderr, "qv_emoji_catalogue: bad comment in \"%s\"\n", qPrintable(line));
            return 1;
        }
        const QString description = comment.mid(2).join(QLatin1Char(' '));
        QJsonArray aliases;
        std::u32string base = points;
        std::erase(base, char32_t(0xFE0F));
        if (base.size() == 1) {
            const QString name = names.value(base.front());
            if (!name.isEmpty() && name != description)
                aliases.append(name);
        }
        const QString sub = QString(subgroup).replace(QLatin1Char('-'), QLatin1Char(' '));
        if (!sub.isEmpty() && sub != description)
            aliases.append(sub);
        out.append(QJsonObject{{QStringLiteral("description"), description},
                               {QStringLiteral("category"), group},
                               {QStringLiteral("aliases"), aliases},
                               {QStringLiteral("emoji"), QString::fromUcs4(points.data(), qsizetype(points.size()))}});
    }
    if (out.isEmpty()) {
        std::fprintf(stderr, "qv_emoji_catalogue: no emoji in %s\n", argv[1]);
        return 1;
    }
    QSaveFile file(QString::fromLocal8Bit(argv[3]));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(out).toJson(QJsonDocument::Compact)) < 0
        || !file.commit()) {
        std::fprintf(stderr, "qv_emoji_catalogue: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
