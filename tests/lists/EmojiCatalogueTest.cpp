/*
 * Takes the emoji catalogue from raw JSON to lookup: decode is fed small arrays built by hand,
 * then whole managers are given a temporary file, a missing one, a malformed one and, with no
 * argument, their default. A manager starts out empty and fills later, so the tests wait for
 * isLoaded or the loaded signal before they look at its entries. Bad input must end in no entries,
 * not in a crash or a half-read list.
 */
#include "lists/EmojiManager.h"
#include "testmain/TestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qv;

namespace {

// Pastes the arguments into the object as they are, so they must need no JSON escaping. aliases is
// raw JSON, which lets a case pass "[1]"; a null pointer leaves the member out. extra lands before
// the closing brace and has to bring its own comma.
QByteArray entry(const char *description, const char *category, const char *aliases, const char *emoji, const char *extra = "")
{
    return QByteArray("{\"description\":\"") + description + "\",\"category\":\"" + category + "\"" +
           (aliases ? QByteArray(",\"aliases\":") + aliases : QByteArray()) + ",\"emoji\":\"" + emoji + "\"" + extra + "}";
}

} // namespace

TEST(EmojiCatalogue, DecodesWholeFilesOrNothing)
{
    const QByteArray grin = entry("grinning face", "Smileys & Emotion", "[\"smile\"]", "😀");
    const QByteArray flag = entry("flag: Japan", "Flags", "[]", "🇯🇵");
    struct Case {
        const char *name;
        QByteArray json;
        int entries; // -1: no catalogue
    } cases[] = {
        {"two entries in file order", "[" + grin + "," + flag + "]", 2},
        {"a fifth member is ignored", "[" + entry("dog", "Animals & Nature", "[]", "🐶", ",\"extra\":1") + "]", 1},
        {"a category spelt with and", "[" + grin + "," + entry("x", "Smileys and Emotion", "[]", "🙂") + "]", -1},
        {"aliases missing", "[" + grin + "," + entry("x", "Objects", nullptr, "📎") + "]", -1},
        {"an alias that is no text", "[" + entry("x", "Objects", "[1]", "📎") + "]", -1},
        {"not an array", grin, -1},
        {"not JSON", "[{", -1},
        {"empty array", "[]", 0},
    };
    for (const Case &c : cases) {
        const std::optional<QList<Emoji>> got = EmojiManager::decode(c.json);
        // No catalogue and an empty one are different results: "[]" must give a list of size 0,
        // while one bad entry next to the valid grin must cost the whole file.
        if (c.entries < 0) {
            EXPECT_FALSE(got) << c.name;
            continue;
        }
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(got->size(), c.entries) << c.name;
    }
    const auto two = EmojiManager::decode("[" + grin + "," + flag + "]");
    EXPECT_EQ(two->at(0).emoji, QStringLiteral("😀"));
    EXPECT_EQ(two->at(0).aliases, QStringList{QStringLiteral("smile")});
    EXPECT_EQ(two->at(1).category, EmojiCategory::flags);
}

TEST(EmojiCatalogue, LoadsOffTheGuiThreadAndFindsTheFirstEqualEntry)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("emoji_metadata.json"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[" + entry("first", "Symbols", "[]", "⭐") + "," + entry("second", "Symbols", "[]", "⭐") + "]");
    // Closing flushes the buffered bytes; the manager opens the file by its path and would
    // otherwise find it short.
    f.close();

    EmojiManager m(path);
    EXPECT_TRUE(m.emojis().isEmpty()); // nothing until the worker has read it
    ASSERT_TRUE(qvtest::waitUntil([&] { return m.isLoaded(); }));
    ASSERT_EQ(m.emojis().size(), 2);
    EXPECT_EQ(m.findEmoji(QStringLiteral("⭐"))->description, QStringLiteral("first"));
    EXPECT_FALSE(m.findEmoji(QStringLiteral("🐶")));
}

TEST(EmojiCatalogue, MissingOrBrokenFileLeavesAnEmptyCatalogueAndTheProgramRunning)
{
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("broken.json"));
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[{\"description\":1}]");
    f.close();
    for (const QString &path : {dir.filePath(QStringLiteral("missing.json")), broken}) {
        EmojiManager m(path);
        // The spy is attached after the constructor has run, so the wait succeeds only if loaded
        // is emitted later, and emitted for a failed read too.
        QSignalSpy loaded(&m, &EmojiManager::loaded);
        ASSERT_TRUE(loaded.wait(5000));
        EXPECT_TRUE(m.emojis().isEmpty());
        EXPECT_FALSE(m.findEmoji(QStringLiteral("😀")));
    }
}

TEST(EmojiCatalogue, BuiltCatalogueHoldsTheNineGroupsOfTheUnicodeData)
{
    EmojiManager m;
    ASSERT_TRUE(qvtest::waitUntil([&] { return m.isLoaded(); }));
    ASSERT_GT(m.emojis().size(), 1000);
    EXPECT_EQ(m.emojis().first().description, QStringLiteral("grinning face"));
    QSet<EmojiCategory> seen;
    for (const Emoji &e : m.emojis())
        seen.insert(e.category);
    // The set folds repeated categories into one, so its size is the number of different groups
    // found.
    EXPECT_EQ(seen.size(), 9);
    // The short name, the character's Unicode name and its subgroup are all searchable.
    const std::optional<Emoji> heart = m.findEmoji(QStringLiteral("❤️"));
    ASSERT_TRUE(heart);
    EXPECT_EQ(heart->description, QStringLiteral("red heart"));
    EXPECT_TRUE(heart->aliases.contains(QStringLiteral("heavy black heart")));
    // One entry per person: no skin-tone variants, no bare components.
    EXPECT_FALSE(m.findEmoji(QStringLiteral("👍🏽")));
    EXPECT_FALSE(m.findEmoji(QStringLiteral("🏽")));
    EXPECT_TRUE(m.findEmoji(QStringLiteral("👍")));
}
