#include "foundation/Localization.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>

#include <unicode/locid.h>
#include <unicode/plurrule.h>

#include <memory>
#include <optional>

namespace qv {

namespace {

struct State {
    QMutex mutex;
    QString root = QStringLiteral(":/qv/l10n");
    std::optional<QStringList> preferred;
    // Tables read once: they do not change while the program runs.
    QHash<QString, std::optional<QJsonObject>> tables;
    // ICU's plural rules by table name, made on first use (null: none for that language).
    QHash<QString, std::shared_ptr<const icu::PluralRules>> pluralRules;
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

const QString kOther = QStringLiteral("other");

// A key's text in one table; a plural entry answers with the text of `category`, else
// of "other".
QString lookUp(const QJsonObject &t, const QString &key, const QString &category = kOther)
{
    const QJsonValue v = t.value(key);
    if (v.isString())
        return v.toString();
    if (v.isObject()) {
        const QJsonObject forms = v.toObject();
        for (const QString &c : {category, kOther})
            if (const QJsonValue form = forms.value(c); form.isString())
                return form.toString();
    }
    return key;
}

// The table that answers for a locale, and its name.
struct Answering {
    std::optional<QJsonObject> table;
    QString name;
};

Answering answering(State &s, const QLocale &locale)
{
    QStringList candidates{locale.name().replace(QLatin1Char('_'), QLatin1Char('-'))};
    if (locale.language() != QLocale::AnyLanguage && locale.language() != QLocale::C)
        candidates << QLocale::languageToCode(locale.language());
    for (const QString &c : candidates)
        if (auto t = table(s, c))
            return {std::move(t), c};

    QStringList preferred = s.preferred.value_or(QLocale::system().uiLanguages());
    preferred << QStringLiteral("en");
    for (const QString &lang : preferred) {
        for (const QString &name : {lang, lang.section(QLatin1Char('-'), 0, 0)})
            if (auto t = table(s, name))
                return {std::move(t), name};
    }
    return {};
}

// The CLDR plural category of a count in the language a table is named after
// ("pt-BR", "ru", "en"); "other" when ICU has no rules for it.
QString pluralCategory(State &s, const QString &tableName, qint64 count)
{
    auto it = s.pluralRules.find(tableName);
    if (it == s.pluralRules.end()) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale locale(QString(tableName).replace(QLatin1Char('-'), QLatin1Char('_')).toLatin1().constData());
        std::shared_ptr<const icu::PluralRules> rules(icu::PluralRules::forLocale(locale, status));
        it = s.pluralRules.insert(tableName, U_SUCCESS(status) ? rules : nullptr);
    }
    if (!it.value())
        return kOther;
    const icu::UnicodeString keyword = it.value()->select(double(count));
    return QString(reinterpret_cast<const QChar *>(keyword.getBuffer()), keyword.length());
}

} // namespace

QString Localization::localized(const QString &key, const QLocale &locale)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    const Answering a = answering(s, locale);
    return a.table ? lookUp(*a.table, key) : key;
}

QString Localization::plural(const QString &key, qint64 count, const QLocale &locale)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    const Answering a = answering(s, locale);
    const QString text = a.table ? lookUp(*a.table, key, pluralCategory(s, a.name, count)) : key;
    return QString(text).replace(QStringLiteral("%1"), QString::number(count));
}

void Localization::setTableRoot(const QString &root)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.root = root;
    s.tables.clear();
    s.pluralRules.clear();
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
