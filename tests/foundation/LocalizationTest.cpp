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
    Tables(std::initializer_list<std::pair<const char *, const char *>> tables)
    {
        for (const auto &[name, json] : tables) {
            QFile f(dir_.filePath(QString::fromLatin1(name) + QStringLiteral(".json")));
            f.open(QIODevice::WriteOnly);
            f.write(json);
        }
        previous_ = Localization::tableRoot();
        Localization::setTableRoot(dir_.path());
        Localization::setPreferredLanguages({QStringLiteral("en-US"), QStringLiteral("en")});
    }
    ~Tables()
    {
        Localization::setTableRoot(previous_);
        Localization::setPreferredLanguages(QLocale::system().uiLanguages());
    }

private:
    QTemporaryDir dir_;
    QString previous_;
};

QString loc(const char *key, const char *locale)
{
    return Localization::localized(QString::fromLatin1(key), QLocale(QString::fromLatin1(locale)));
}
} // namespace

TEST(Localization, ChoosesTheTableByLocaleThenLanguage)
{
    Tables t({{"pt-BR", R"({"k": "pt-BR text"})"},
              {"pt", R"({"k": "pt text"})"},
              {"en", R"({"k": "en text", "only_en": "english"})"},
              {"de", R"({"k": "de text"})"},
              {"zh-Hans", R"({"k": "zh-Hans text"})"}});
    EXPECT_EQ(loc("k", "pt_BR"), QStringLiteral("pt-BR text"));
    EXPECT_EQ(loc("k", "pt_PT"), QStringLiteral("pt text"));
    EXPECT_EQ(loc("k", "en_US"), QStringLiteral("en text"));
    EXPECT_EQ(loc("k", "de_DE"), QStringLiteral("de text"));
    // Neither zh-CN nor zh exists: the preferred languages decide.
    EXPECT_EQ(loc("k", "zh_CN"), QStringLiteral("en text"));
    // The matching table lacks the key: the key itself, not another table's text.
    EXPECT_EQ(loc("only_en", "de_DE"), QStringLiteral("only_en"));
    EXPECT_EQ(loc("missing", "fr_FR"), QStringLiteral("missing"));
}

TEST(Localization, TheProgramsEnglishTableNamesThePresets)
{
    for (const auto &[type, key] : presetPasteTypes()) {
        const QString text = Localization::localized(key, QLocale(QStringLiteral("en_US")));
        EXPECT_FALSE(text.isEmpty());
        EXPECT_NE(text, key) << key.toStdString() << " has no English text";
    }
}

TEST(IgnoreDataHelper, PresetsAreMergedIntoTheRows)
{
    Tables t({{"en", R"({"preset_pastetype_text": "Text", "preset_pastetype_image": "Image"})"}});
    const QLocale en(QStringLiteral("en_US"));

    QList<PasteType> empty;
    IgnoreDataHelper::applyPresets(empty, en);
    EXPECT_EQ(empty, (QList<PasteType>{{QStringLiteral("com.agilebits.onepassword"),
                                        QStringLiteral("preset_pastetype_1password"), 0, {}}, // no translation: the key
                                       {QStringLiteral("public.png"), QStringLiteral("Image"), 0, {}},
                                       {QStringLiteral("public.utf8-plain-text"), QStringLiteral("Text"), 0, {}}}));

    QList<PasteType> rows{{QStringLiteral("public.html"), QString(), 3, {}}, {QStringLiteral("public.png"), QString(), 12, {}}};
    IgnoreDataHelper::applyPresets(rows, en);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].id, QStringLiteral("com.agilebits.onepassword"));
    EXPECT_EQ(rows[1].id, QStringLiteral("public.utf8-plain-text"));
    EXPECT_EQ(rows[2], (PasteType{QStringLiteral("public.html"), QString(), 3, {}}));
    EXPECT_EQ(rows[3], (PasteType{QStringLiteral("public.png"), QStringLiteral("Image"), 12, {}}));
}
