/*
 * Picks the release notes to show for a list of preferred languages. The body is first cut into a
 * table of marked sections; then the languages are tried in order, looking for a changelog file
 * and after that a section, until one gives a text. File fetches may finish later, so the search
 * is kept in a shared object that each pending callback holds. The result is handed over through a
 * callback.
 */
#include "updater/Changelog.h"

#include "foundation/CoreUtils.h"

#include <QRegularExpression>

#include <memory>

namespace qv::Changelog {

namespace {

// The lazy middle group ends a section at the nearest end marker, so two sections in a row are not
// read as one. The expression is compiled once, at the first use.
const QRegularExpression &languagePattern()
{
    static const QRegularExpression re(
        QStringLiteral("<!--\\s*au:lang\\s*=\\s*([A-Za-z0-9_-]+)\\s*-->([\\s\\S]*?)<!--\\s*au:end\\s*-->"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return re;
}

const QRegularExpression &defaultPattern()
{
    static const QRegularExpression re(QStringLiteral("<!--\\s*au:default\\s*-->([\\s\\S]*?)<!--\\s*au:end\\s*-->"),
                                       QRegularExpression::CaseInsensitiveOption
                                           | QRegularExpression::DotMatchesEverythingOption);
    return re;
}

void put(Sections &table, const QString &key, const QString &text)
{
    // Replacing a text keeps the entry's first position, which matters because fallback() may take
    // the first section of the table.
    for (auto &entry : table)
        if (entry.first == key) {
            entry.second = text;
            return;
        }
    table.append({key, text});
}

void collect(Sections &table, const QString &body, const QRegularExpression &re, bool isDefault)
{
    auto it = re.globalMatch(body);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Keys take the same form as those of languageCandidates(): "pt_BR" is stored as "pt-br".
        const QString key = isDefault ? QStringLiteral("default") : m.captured(1).replace(QLatin1Char('_'), QLatin1Char('-')).toLower();
        const QString text = m.captured(isDefault ? 1 : 2).trimmed();
        if (!text.isEmpty())
            put(table, key, text);
    }
}

} // namespace

Sections sections(const QString &body)
{
    Sections table;
    // Language sections are collected before the default one, so in the table "default" comes
    // after them even when it stands first in the body.
    collect(table, body, languagePattern(), false);
    collect(table, body, defaultPattern(), true);
    return table;
}

std::optional<QString> section(const Sections &sections, const QString &key)
{
    for (const auto &entry : sections)
        if (entry.first == key)
            return entry.second;
    return std::nullopt;
}

QStringList languageCandidates(const QString &language)
{
    QStringList parts = language.toLower().replace(QLatin1Char('_'), QLatin1Char('-')).split(QLatin1Char('-'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return {};
    // Chinese regions are mapped to a script, and the region is dropped: zh-TW becomes zh-hant.
    // The first test rewrites the parts before the second looks at them, so zh-Hans-HK stays
    // zh-hans.
    if (parts.first() == QLatin1String("zh")) {
        if (parts.contains(QLatin1String("cn")) || parts.contains(QLatin1String("hans")))
            parts = {QStringLiteral("zh"), QStringLiteral("hans")};
        if (parts.contains(QLatin1String("tw")) || parts.contains(QLatin1String("hk")) || parts.contains(QLatin1String("hant")))
            parts = {QStringLiteral("zh"), QStringLiteral("hant")};
    }
    QStringList keys;
    // Shortens from the end: sr-Latn-RS gives sr-latn-rs, sr-latn, sr.
    for (qsizetype n = parts.size(); n >= 1; --n)
        keys << parts.mid(0, n).join(QLatin1Char('-'));
    return keys;
}

std::optional<ReleaseAsset> changelogAsset(const QList<ReleaseAsset> &assets, const QStringList &keys)
{
    static const char *const kinds[] = {"CHANGELOG.%1.md", "CHANGELOG.%1.markdown", "CHANGELOG.%1.txt", "Changelog.%1.md",
                                        "Changelog.%1.txt"};
    // The key outranks the kind of file: with keys de-at and de, "CHANGELOG.de-at.txt" wins over
    // "CHANGELOG.de.md". Both names are compared in lower case.
    for (const QString &key : keys)
        for (const char *kind : kinds) {
            const QString name = QString::fromLatin1(kind).arg(key).toLower();
            for (const ReleaseAsset &a : assets)
                if (a.name.toLower() == name)
                    return a;
        }
    return std::nullopt;
}

QString fallback(const Sections &table, const QString &body)
{
    if (auto s = section(table, QStringLiteral("default")))
        return *s;
    if (auto s = section(table, QStringLiteral("en")))
        return *s;
    if (!table.isEmpty())
        return table.first().second;
    return body;
}

namespace {

// One run of the selection; it lives as long as a fetch is outstanding.
struct Run : std::enable_shared_from_this<Run> {
    Release release;
    QStringList languages;
    AssetFetcher fetch;
    std::function<void(QString)> done;
    Sections table;
    // Position in languages of the one being tried; it moves on only after both the file and the
    // sections had nothing for it.
    qsizetype index = 0;

    void next()
    {
        if (index >= languages.size()) {
            done(fallback(table, release.body));
            return;
        }
        const QStringList keys = languageCandidates(languages.at(index));
        if (const std::optional<ReleaseAsset> asset = changelogAsset(release.assets, keys); asset && fetch) {
            // The callback holds a reference to the run, as localized() lets go of its own when it
            // returns, perhaps before the bytes arrive.
            auto self = shared_from_this();
            fetch(*asset, [self, keys](std::optional<QByteArray> bytes) {
                if (bytes)
                    if (const std::optional<QString> text = CoreUtils::decodeUtf8(*bytes)) {
                        self->done(text->trimmed());
                        return;
                    }
                // A failed fetch or bytes that are not UTF-8 lead to the body's sections for the
                // same language, not straight to the next language.
                self->afterFile(keys);
            });
            return;
        }
        afterFile(keys);
    }

    void afterFile(const QStringList &keys)
    {
        // Without sections the body is the notes in every language.
        if (table.isEmpty()) {
            done(release.body.trimmed());
            return;
        }
        for (const QString &key : keys)
            if (auto s = section(table, key)) {
                done(*s);
                return;
            }
        ++index;
        next();
    }
};

} // namespace

void localized(const Release &release, const QStringList &preferredLanguages, const AssetFetcher &fetch,
               std::function<void(QString)> done)
{
    auto run = std::make_shared<Run>();
    run->release = release;
    run->languages = preferredLanguages;
    run->fetch = fetch;
    run->done = std::move(done);
    run->table = sections(release.body);
    // Handled here because next() would go to fallback(), which returns a body without sections
    // untrimmed.
    if (preferredLanguages.isEmpty() && run->table.isEmpty()) {
        run->done(release.body.trimmed());
        return;
    }
    run->next();
}

} // namespace qv::Changelog
