/*
 * Checks how the release notes for a reader are chosen: languages become lookup keys, keys find
 * marked sections in the release body or changelog files among the assets, and localized() picks
 * one text. The first tests take these steps singly, and the last runs them together through
 * select(), with Files standing in for the network. Files answers inside the call, so select() can
 * return the text directly.
 */
#include "updater/Changelog.h"

#include <QHash>

#include <gtest/gtest.h>

using namespace qv;

namespace {

// The URL only has to be well formed, since Files looks assets up by name and nothing is
// downloaded.
ReleaseAsset namedAsset(const char *name)
{
    ReleaseAsset a;
    a.name = QString::fromLatin1(name);
    a.browser_download_url = QUrl(QStringLiteral("https://example.org/") + a.name);
    return a;
}

// Lets the tables below write keys and languages as plain Latin-1 literals.
QStringList list(std::initializer_list<const char *> items)
{
    QStringList l;
    for (const char *i : items)
        l << QString::fromLatin1(i);
    return l;
}

// Serves changelog files by name; a name mapped to nothing fails to fetch.
struct Files {
    QHash<QString, std::optional<QByteArray>> byName;
    QStringList fetched;
    Changelog::AssetFetcher fetcher()
    {
        // Calls done before returning. A name absent from byName yields an empty optional too, so
        // it fails just like one mapped to nothing. The lambda keeps a pointer to this object,
        // which must outlive its use.
        return [this](const ReleaseAsset &a, std::function<void(std::optional<QByteArray>)> done) {
            fetched << a.name;
            done(byName.value(a.name));
        };
    }
};

QString select(const Release &r, const QStringList &languages, Files &files)
{
    // The marker text is returned if the callback never runs, so a lost answer cannot pass for an
    // empty changelog.
    QString result = QStringLiteral("<not called>");
    Changelog::localized(r, languages, files.fetcher(), [&result](QString text) { result = text; });
    return result;
}

} // namespace

// Keys are lower case and go from specific to general, as in sr-latn-rs, sr-latn, sr. Chinese is
// reduced to a script and zh, with the region deciding over a written script: zh-Hant-CN gives
// zh-hans, while HK and TW give zh-hant. Input without a language part gives no keys.
TEST(Changelog, LanguageCandidates)
{
    const struct {
        const char *language;
        QStringList keys;
    } cases[] = {
        {"en-US", list({"en-us", "en"})},
        {"zh-Hans-CN", list({"zh-hans", "zh"})},
        {"zh_HK", list({"zh-hant", "zh"})},
        {"zh-TW", list({"zh-hant", "zh"})},
        {"zh-Hant-CN", list({"zh-hans", "zh"})},
        {"sr-Latn-RS", list({"sr-latn-rs", "sr-latn", "sr"})},
        {"de", list({"de"})},
        {"--", {}},
        {"", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Changelog::languageCandidates(QString::fromLatin1(c.language)), c.keys) << c.language;
}

TEST(Changelog, SectionsAreFoundCaseInsensitivelyAndLaterOnesWin)
{
    const QString body = QStringLiteral("Intro\n<!-- AU:LANG = zh_Hans -->\n中文\n<!-- au:end -->\n"
                                        "<!--au:lang=en-->first<!--au:end-->\n<!-- au:lang = en -->\n second \n<!-- au:end -->\n"
                                        "<!-- au:lang = de -->   \n<!-- au:end -->\n"
                                        "<!-- au:default -->Default text<!-- au:end -->\n"
                                        "<!-- au:lang = fr -->never closed\n");
    const Changelog::Sections s = Changelog::sections(body);
    // The marker was written zh_Hans; case and underscore do not matter for the lookup.
    EXPECT_EQ(Changelog::section(s, QStringLiteral("zh-hans")), QStringLiteral("中文"));
    // Two sections are marked en; the later one replaces "first", and its surrounding spaces are
    // trimmed.
    EXPECT_EQ(Changelog::section(s, QStringLiteral("en")), QStringLiteral("second"));
    EXPECT_EQ(Changelog::section(s, QStringLiteral("default")), QStringLiteral("Default text"));
    // White space only is no section; an unclosed marker is part of the body.
    EXPECT_FALSE(Changelog::section(s, QStringLiteral("de")));
    EXPECT_FALSE(Changelog::section(s, QStringLiteral("fr")));
}

// For en-us before en, the .TXT file wins although the .md file stands earlier in the list: the
// order of keys decides before list position or file type. An asset for en-us does not answer a
// request for en alone.
TEST(Changelog, AssetNamesAreComparedWithoutCaseKeysBeforeKinds)
{
    const QList<ReleaseAsset> assets{namedAsset("CHANGELOG.en.md"), namedAsset("changelog.EN-US.TXT"), namedAsset("Changelog.de.txt")};
    EXPECT_EQ(Changelog::changelogAsset(assets, list({"en-us", "en"}))->name, QStringLiteral("changelog.EN-US.TXT"));
    EXPECT_EQ(Changelog::changelogAsset(assets, list({"en"}))->name, QStringLiteral("CHANGELOG.en.md"));
    EXPECT_EQ(Changelog::changelogAsset(assets, list({"de"}))->name, QStringLiteral("Changelog.de.txt"));
    EXPECT_FALSE(Changelog::changelogAsset(assets, list({"fr"})));
}

TEST(Changelog, SelectionByLanguageFilesSectionsAndFallback)
{
    // Has no default section, so rows using it show the choice between languages and not the
    // fallback.
    const QString enDe = QStringLiteral("<!-- au:lang = en -->English<!-- au:end --><!-- au:lang = de -->Deutsch<!-- au:end -->");
    const struct {
        const char *name;
        QString body;
        QList<ReleaseAsset> assets;
        // Content by asset name. Holding no value makes the fetch fail, which is different from
        // content that arrives but cannot be decoded; both rows end at the body's section.
        QHash<QString, std::optional<QByteArray>> files;
        QStringList languages;
        QString expected;
    } cases[] = {
        {"no markers, no files: the body trimmed", QStringLiteral("  Just notes \n"), {}, {}, list({"fr-FR"}), QStringLiteral("Just notes")},
        {"second language's section", enDe, {}, {}, list({"fr-FR", "en-US"}), QStringLiteral("English")},
        {"no default, no en: some section", QStringLiteral("<!-- au:lang = de -->Deutsch<!-- au:end -->"), {}, {}, list({"fr-FR"}),
         QStringLiteral("Deutsch")},
        {"no sections: the body before later languages' files", QStringLiteral("Body"), {namedAsset("CHANGELOG.en.md")},
         {{QStringLiteral("CHANGELOG.en.md"), QByteArray("File")}}, list({"fr-FR", "en-US"}), QStringLiteral("Body")},
        {"specific key first", QStringLiteral("Body"), {namedAsset("CHANGELOG.en-us.txt"), namedAsset("CHANGELOG.en.md")},
         {{QStringLiteral("CHANGELOG.en-us.txt"), QByteArray(" US \n")}, {QStringLiteral("CHANGELOG.en.md"), QByteArray("EN")}},
         list({"en-US"}), QStringLiteral("US")},
        {"failed fetch falls back to the section", enDe, {namedAsset("CHANGELOG.en.md")}, {{QStringLiteral("CHANGELOG.en.md"), std::nullopt}},
         list({"en-US"}), QStringLiteral("English")},
        {"bytes that are not UTF-8 are ignored", enDe, {namedAsset("CHANGELOG.de.md")},
         {{QStringLiteral("CHANGELOG.de.md"), QByteArray("\xff\xfe")}}, list({"de"}), QStringLiteral("Deutsch")},
        {"no languages: the fallback", enDe + QStringLiteral("<!-- au:default -->Default<!-- au:end -->"), {}, {}, {},
         QStringLiteral("Default")},
        {"no languages, no sections: the body trimmed", QStringLiteral(" Body "), {}, {}, {}, QStringLiteral("Body")},
    };
    // Two rows show the order. With fr-FR then en-US and a body without sections, the result is
    // "Body": the English file is not consulted. With en-US alone and files for en-us and en, the
    // more specific file wins, and " US \n" comes back trimmed as "US".
    for (const auto &c : cases) {
        Release r;
        r.body = c.body;
        r.assets = c.assets;
        // A fresh Files for each row keeps one row's contents from answering another's request.
        Files files;
        files.byName = c.files;
        EXPECT_EQ(select(r, c.languages, files), c.expected) << c.name;
    }
}
