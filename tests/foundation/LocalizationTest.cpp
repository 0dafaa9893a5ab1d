/*
 * Checks how a text is found: the table is picked by locale, then by language, then by the
 * preferred languages, and a key without a text comes back as itself. Plural forms and the names
 * of the preset paste types build on the same lookup. Table root and preferred languages are
 * settings of the whole process; a test that declares a Tables object replaces them for its own
 * scope, while the tests without one read the program's own tables.
 */
#include "foundation/IgnoreDataHelper.h"
#include "foundation/Localization.h"
#include "testmain/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qv;

namespace {
// Tables in a folder of the test's own; restores the program's tables afterwards.
class Tables {
public:
    // Takes pairs of table name and JSON text; the name becomes the file name, so it has the
    // hyphenated form "pt-BR".
    Tables(std::initializer_list<std::pair<const char *, const char *>> tables)
    {
        for (const auto &[name, json] : tables) {
            // The file closes at the end of each round, so its text is on disk before the folder
            // becomes the table root.
            QFile f(dir_.filePath(QString::fromLatin1(name) + QStringLiteral(".json")));
            f.open(QIODevice::WriteOnly);
            f.write(json);
        }
        // Has to be read before the next line overwrites it.
        previous_ = Localization::tableRoot();
        Localization::setTableRoot(dir_.path());
        // Fixes the fallback to English, so that results do not depend on the languages of the
        // machine running the test.
        Localization::setPreferredLanguages({QStringLiteral("en-US"), QStringLiteral("en")});
    }
    // The body runs before the members are destroyed, so the table root has moved away by the time
    // QTemporaryDir deletes the folder. The languages are not saved beforehand; they go back to
    // the system's list.
    ~Tables()
    {
        Localization::setTableRoot(previous_);
        Localization::setPreferredLanguages(QLocale::system().uiLanguages());
    }

private:
    QTemporaryDir dir_;
    QString previous_;
};

// Locales are written with an underscore here, such as "pt_BR", while the tables use a hyphen.
QString loc(const char *key, const char *locale)
{
    return Localization::localized(QString::fromLatin1(key), QLocale(QString::fromLatin1(locale)));
}
} // namespace

TEST(Localization, ChoosesTheTableByLocaleThenLanguage)
{
    // The zh-Hans table is there to show that it is not picked for zh_CN: region and language are
    // tried, the script is not.
    Tables t({{"pt-BR", R"({"k": "pt-BR text"})"},
              {"pt", R"({"k": "pt text"})"},
              {"en", R"({"k": "en text", "only_en": "english"})"},
              {"de", R"({"k": "de text"})"},
              {"zh-Hans", R"({"k": "zh-Hans text"})"}});
    EXPECT_EQ(loc("k", "pt_BR"), QStringLiteral("pt-BR text"));
    // There is no pt-PT table, so the language alone decides, and the Brazilian table is not
    // taken.
    EXPECT_EQ(loc("k", "pt_PT"), QStringLiteral("pt text"));
    EXPECT_EQ(loc("k", "en_US"), QStringLiteral("en text"));
    EXPECT_EQ(loc("k", "de_DE"), QStringLiteral("de text"));
    // Neither zh-CN nor zh exists: the preferred languages decide.
    EXPECT_EQ(loc("k", "zh_CN"), QStringLiteral("en text"));
    // The matching table lacks the key: the key itself, not another table's text.
    EXPECT_EQ(loc("only_en", "de_DE"), QStringLiteral("only_en"));
    // French leads to the English table through the preferred languages, but that has no such key
    // either.
    EXPECT_EQ(loc("missing", "fr_FR"), QStringLiteral("missing"));
}

TEST(Localization, TheProgramsEnglishTableNamesThePresets)
{
    for (const auto &[type, key] : presetPasteTypes()) {
        const QString text = Localization::localized(key, QLocale(QStringLiteral("en_US")));
        EXPECT_FALSE(text.isEmpty());
        // A failed lookup returns the key, so a text equal to its key means that the entry is
        // missing.
        EXPECT_NE(text, key) << key.toStdString() << " has no English text";
    }
}

TEST(IgnoreDataHelper, PresetsAreMergedIntoTheRows)
{
    // Two of the three presets get a text, which leaves one to show the fallback to the key.
    Tables t({{"en", R"({"preset_pastetype_text": "Text", "preset_pastetype_image": "Image"})"}});
    const QLocale en(QStringLiteral("en_US"));

    QList<PasteType> empty;
    IgnoreDataHelper::applyPresets(empty, en);
    EXPECT_EQ(empty, (QList<PasteType>{{QStringLiteral("com.agilebits.onepassword"),
                                        QStringLiteral("preset_pastetype_1password"), 0, {}}, // no translation: the key
                                       {QStringLiteral("public.png"), QStringLiteral("Image"), 0, {}},
                                       {QStringLiteral("public.utf8-plain-text"), QStringLiteral("Text"), 0, {}}}));

    // The first row is no preset and must stay as it is; the second is one, so it gets its name
    // but keeps its count of 12. The two presets not yet listed go in front, which makes four
    // rows.
    QList<PasteType> rows{{QStringLiteral("public.html"), QString(), 3, {}}, {QStringLiteral("public.png"), QString(), 12, {}}};
    IgnoreDataHelper::applyPresets(rows, en);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].id, QStringLiteral("com.agilebits.onepassword"));
    EXPECT_EQ(rows[1].id, QStringLiteral("public.utf8-plain-text"));
    EXPECT_EQ(rows[2], (PasteType{QStringLiteral("public.html"), QString(), 3, {}}));
    EXPECT_EQ(rows[3], (PasteType{QStringLiteral("public.png"), QStringLiteral("Image"), 12, {}}));
}

TEST(Localization, CountTextsTakeThePluralFormOfTheTablesLanguage)
{
    // An entry is either one text or a set of plural forms, and %1 takes the count. The Arabic
    // forms for zero, one and two leave the number out.
    Tables t({{"en", R"({"lines": {"one": "%1 line", "other": "%1 lines"}, "plain": "%1 of them",
                         "only_other": {"other": "%1 things"}, "no_forms": {"many": "%1 many"}})"},
              {"ru", R"({"lines": {"one": "%1 строка", "few": "%1 строки", "many": "%1 строк", "other": "%1 строки"}})"},
              {"ar", R"({"lines": {"zero": "لا أسطر", "one": "سطر واحد", "two": "سطران", "few": "%1 أسطر", "many": "%1 سطرًا", "other": "%1 سطر"}})"}});
    // Russian uses "one" for 1 and 21 but not for 11, "few" for 3, and "many" for 5 and 11;
    // English has "other" for 21. In Arabic 3 is "few" and 11 is "many", and the count is expected
    // in ASCII digits even for ar_EG. The entry "no_forms" has only "many", which English never
    // asks for, and no "other" to fall back on.
    const struct {
        const char *locale;
        const char *key;
        qint64 count;
        QString expected;
    } cases[] = {
        {"en_US", "lines", 1, QStringLiteral("1 line")},
        {"en_US", "lines", 0, QStringLiteral("0 lines")},
        {"en_US", "lines", 2, QStringLiteral("2 lines")},
        {"en_US", "lines", 21, QStringLiteral("21 lines")},
        {"en_US", "lines", -1, QStringLiteral("-1 line")}, // CLDR rules look at the absolute value
        {"ru_RU", "lines", 1, QStringLiteral("1 строка")},
        {"ru_RU", "lines", 3, QStringLiteral("3 строки")},
        {"ru_RU", "lines", 5, QStringLiteral("5 строк")},
        {"ru_RU", "lines", 11, QStringLiteral("11 строк")},
        {"ru_RU", "lines", 21, QStringLiteral("21 строка")},
        {"ar_EG", "lines", 0, QStringLiteral("لا أسطر")},
        {"ar_EG", "lines", 2, QStringLiteral("سطران")},
        {"ar_EG", "lines", 3, QStringLiteral("3 أسطر")},
        {"ar_EG", "lines", 11, QStringLiteral("11 سطرًا")},
        // A single text serves every number; a missing form falls back to "other".
        {"en_US", "plain", 1, QStringLiteral("1 of them")},
        {"en_US", "only_other", 1, QStringLiteral("1 things")},
        // No form at all, and no entry: the key itself.
        {"en_US", "no_forms", 1, QStringLiteral("no_forms")},
        {"en_US", "missing", 1, QStringLiteral("missing")},
        // The table's language decides, not the locale's: German has no table here.
        {"de_DE", "lines", 1, QStringLiteral("1 line")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.key + " " + std::to_string(c.count));
        EXPECT_EQ(Localization::plural(QString::fromLatin1(c.key), c.count, QLocale(QString::fromLatin1(c.locale))), c.expected);
    }
    // Asked for a plain text, a plural entry gives its general form.
    EXPECT_EQ(loc("lines", "en_US"), QStringLiteral("%1 lines"));
}

TEST(Localization, EveryCountTextOfTheProgramHasItsSingular)
{
    const QLocale en(QStringLiteral("en_US"));
    // No Tables object here: these are the texts of the program's own English table.
    const struct {
        const char *key;
        const char *one;
        const char *two;
    } cases[] = {
        {"lines", "1 line", "2 lines"},
        {"chars", "1 character", "2 characters"},
        {"byte_count", "1 byte", "2 bytes"},
        {"delete_backups_confirmation", "1 backup will be deleted. This cannot be undone.",
         "2 backups will be deleted. This cannot be undone."},
        {"age_days", "1 d", "2 d"},
        {"age_weeks", "1 wk", "2 wk"},
        {"age_months", "1 mo", "2 mo"},
        {"age_years", "1 yr", "2 yr"},
    };
    // English has just the forms "one" and "other", so the counts 1 and 2 reach both.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(Localization::plural(QString::fromLatin1(c.key), 1, en), QString::fromUtf8(c.one));
        EXPECT_EQ(Localization::plural(QString::fromLatin1(c.key), 2, en), QString::fromUtf8(c.two));
    }
}
