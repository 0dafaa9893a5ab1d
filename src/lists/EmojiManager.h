#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace qv {

// The picker's nine categories; the raw values are what the catalogue file holds.
enum class EmojiCategory { smileysAndEmotion, people, animalsAndNature, foodAndDrink, travelAndPlaces, activities,
                           objects, symbols, flags };

namespace EmojiCategories {
constexpr std::array<EmojiCategory, 9> allCases{EmojiCategory::smileysAndEmotion, EmojiCategory::people,
                                                EmojiCategory::animalsAndNature,  EmojiCategory::foodAndDrink,
                                                EmojiCategory::travelAndPlaces,   EmojiCategory::activities,
                                                EmojiCategory::objects,           EmojiCategory::symbols,
                                                EmojiCategory::flags};
QString rawValue(EmojiCategory c); // "Smileys & Emotion", "People & Body", ...
// Exact text comparison; any other text gives nothing.
std::optional<EmojiCategory> fromRawValue(const QString &raw);
} // namespace EmojiCategories

// One catalogue entry; `emoji` (one or more scalars) is its identity.
struct Emoji {
    QString description;
    EmojiCategory category = EmojiCategory::smileysAndEmotion;
    QStringList aliases;
    QString emoji;
    friend bool operator==(const Emoji &, const Emoji &) = default;
};

// The emoji catalogue, loaded once per run from the resource emoji_metadata.json (made
// at build time from the Unicode data) on a worker thread and published on the GUI
// thread. Until then, and for good when the file is missing or malformed, it is empty:
// the picker then shows no emoji, and the program goes on.
//
//   EmojiManager &m = EmojiManager::shared();   // the first use starts the load
//   connect(&m, &EmojiManager::loaded, ...);    // or read m.emojis() when drawn
//   std::optional<Emoji> e = m.findEmoji(QStringLiteral("😀"));
class EmojiManager : public QObject {
    Q_OBJECT
public:
    static constexpr const char kResourcePath[] = ":/qv/emoji/emoji_metadata.json";

    static EmojiManager &shared();
    // Starts loading `path` at once; the calling thread does not wait.
    explicit EmojiManager(const QString &path = QLatin1String(kResourcePath), QObject *parent = nullptr);

    // The catalogue in file order (empty until loaded).
    const QList<Emoji> &emojis() const { return emojis_; }
    bool isLoaded() const { return loaded_; }
    // The first entry whose emoji text equals `text` exactly.
    std::optional<Emoji> findEmoji(const QString &text) const;

    // The catalogue file's JSON: an array of objects with "description", "category" (one
    // of the nine raw values), "aliases" (texts) and "emoji"; other members are ignored.
    // Any fault anywhere gives nothing: there is no partial catalogue.
    static std::optional<QList<Emoji>> decode(const QByteArray &json);

signals:
    // The load has finished (also when it failed and the catalogue stays empty).
    void loaded();

private:
    void publish(QList<Emoji> emojis);

    QList<Emoji> emojis_;
    bool loaded_ = false;
};

} // namespace qv
