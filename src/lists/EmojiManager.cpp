/*
 * Reads the emoji catalogue from a JSON file on a worker thread and hands it to the GUI thread.
 * The constructor starts the job, decode() turns the bytes into entries without touching the
 * manager, and a queued call runs publish() in the application object's thread. The members are
 * thus written only there and need no lock. A missing, unreadable or malformed file takes the same
 * path with an empty list, so loaded() still follows.
 */
#include "lists/EmojiManager.h"

#include "foundation/Trace.h"
#include "foundation/WorkerPool.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

namespace qv {

namespace {

// The catalogue is read once, off the GUI thread.
QThreadPool *catalogueReader()
{
    static WorkerPool pool("emoji-catalogue", 1, WorkerShutdown::Jobs::reads);
    return pool.get();
}


// Indexed by the enum's value, so the order must follow the declaration of EmojiCategory:
// animalsAndNature is 2 and gives the third name. A new category needs its place here, in the enum
// and in allCases.
constexpr std::array<const char *, 9> kCategoryNames{"Smileys & Emotion", "People & Body", "Animals & Nature",
                                                     "Food & Drink",      "Travel & Places", "Activities",
                                                     "Objects",           "Symbols",         "Flags"};

} // namespace

QString EmojiCategories::rawValue(EmojiCategory c)
{
    return QString::fromUtf8(kCategoryNames[size_t(c)]);
}

std::optional<EmojiCategory> EmojiCategories::fromRawValue(const QString &raw)
{
    for (EmojiCategory c : allCases)
        if (raw == QLatin1String(kCategoryNames[size_t(c)]))
            return c;
    return std::nullopt;
}

EmojiManager &EmojiManager::shared()
{
    // Made on the first use, by the picker on the GUI thread; lives until the end.
    static EmojiManager *instance = new EmojiManager();
    return *instance;
}

EmojiManager::EmojiManager(const QString &path, QObject *parent) : QObject(parent)
{
    // The manager can be destroyed while the file is being read. The guarded pointer is carried
    // through the worker and tested only in the queued call.
    QPointer<EmojiManager> self(this);
    // Serves as the target of the queued call, because the manager itself may be gone by then. The
    // application object must exist before a manager is made.
    QObject *gui = QCoreApplication::instance();
    (void)QtConcurrent::run(catalogueReader(), [self, path, gui] {
        QList<Emoji> result;
        QFile file(path);
        if (!file.exists()) {
            // A packaging fault: said once, and the picker stays empty.
            printTrace(QStringLiteral("Failed to locate emoji_metadata.json: the emoji picker stays empty"));
        } else if (!file.open(QIODevice::ReadOnly)) {
            printTrace(QStringLiteral("Failed to read emoji_metadata.json: ") + file.errorString());
        } else {
            const QByteArray bytes = file.readAll();
            printTrace(QStringLiteral("load data from json %1 bytes").arg(bytes.size()));
            result = decode(bytes).value_or(QList<Emoji>());
        }
        // Being queued, the result arrives from the event loop, so whoever connects to loaded()
        // right after making the manager on the GUI thread still gets the signal.
        QMetaObject::invokeMethod(
            gui,
            [self, result = std::move(result)]() mutable {
                printTrace(QStringLiteral("load emojis %1").arg(result.size()));
                if (self)
                    self->publish(std::move(result));
            },
            Qt::QueuedConnection);
    });
}

void EmojiManager::publish(QList<Emoji> emojis)
{
    // Both members are set before the signal, so that its handlers already read the new catalogue.
    emojis_ = std::move(emojis);
    loaded_ = true;
    emit loaded();
}

std::optional<Emoji> EmojiManager::findEmoji(const QString &text) const
{
    // A linear search that returns a copy; before the load has finished it finds nothing.
    for (const Emoji &e : emojis_)
        if (e.emoji == text)
            return e;
    return std::nullopt;
}

std::optional<QList<Emoji>> EmojiManager::decode(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // The root must be an array. An empty array is valid and gives an empty list, which differs
    // from the nullopt of a fault.
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    const QJsonArray array = doc.array();
    QList<Emoji> out;
    out.reserve(array.size());
    for (const QJsonValue &v : array) {
        if (!v.isObject())
            return std::nullopt;
        const QJsonObject o = v.toObject();
        const QJsonValue description = o.value(QLatin1String("description"));
        const QJsonValue category = o.value(QLatin1String("category"));
        const QJsonValue aliases = o.value(QLatin1String("aliases"));
        const QJsonValue emoji = o.value(QLatin1String("emoji"));
        // A missing member reads as an undefined value, so it fails these type tests just like a
        // member of the wrong type.
        if (!description.isString() || !category.isString() || !aliases.isArray() || !emoji.isString())
            return std::nullopt;
        const std::optional<EmojiCategory> c = EmojiCategories::fromRawValue(category.toString());
        // One unknown category name rejects the whole file, so the names in the catalogue and in
        // kCategoryNames have to change together.
        if (!c)
            return std::nullopt;
        Emoji e{description.toString(), *c, {}, emoji.toString()};
        for (const QJsonValue &a : aliases.toArray()) {
            if (!a.isString())
                return std::nullopt;
            e.aliases << a.toString();
        }
        out << std::move(e);
    }
    return out;
}

} // namespace qv
