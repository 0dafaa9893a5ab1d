#include "foundation/Localization.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>

#include <optional>

namespace qv {

namespace {

struct State {
    QMutex mutex;
    QString root = QStringLiteral(":/qv/l10n");
    std::optional<QStringList> preferred;
    // Tables read once: they do not change while the program runs.
    QHash<QString, std::optional<QJsonObject>> tables;
};

State &state()
{
    static State s;
    return s;
}

// The table of that name, or nothing when there is none (or it cannot be read).
std::optional<QJsonObject> table(State &s, const QString &name)
{
    if (name.isEmpty())
        return std::nullopt;
    const QString path = s.root + QLatin1Char('/') + name + QStringLiteral(".json");
    auto it = s.tables.find(path);
    if (it != s.tables.end())
        return it.value();
    std::optional<QJsonObject> loaded;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
        if (doc.isObject())
            loaded = doc.object();
    }
    s.tables.insert(path, loaded);
    return loaded;
}

QString lookUp(const QJsonObject &t, const QString &key)
{
    const QJsonValue v = t.value(key);
    return v.isString() ? v.toString() : key;
}

} // namespace

QString Localization::localized(const QString &key, const QLocale &locale)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    QStringList candidates{locale.name().replace(QLatin1Char('_'), QLatin1Char('-'))};
    if (locale.language() != QLocale::AnyLanguage && locale.language() != QLocale::C)
        candidates << QLocale::languageToCode(locale.language());
    for (const QString &c : candidates)
        if (auto t = table(s, c))
            return lookUp(*t, key);

    QStringList preferred = s.preferred.value_or(QLocale::system().uiLanguages());
    preferred << QStringLiteral("en");
    for (const QString &lang : preferred) {
        for (const QString &name : {lang, lang.section(QLatin1Char('-'), 0, 0)})
            if (auto t = table(s, name))
                return lookUp(*t, key);
    }
    return key;
}

void Localization::setTableRoot(const QString &root)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.root = root;
    s.tables.clear();
}

QString Localization::tableRoot()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    return s.root;
}

void Localization::setPreferredLanguages(const QStringList &languages)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.preferred = languages;
}

} // namespace qv
