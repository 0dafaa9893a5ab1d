#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

namespace qv {

// Texts of the user interface by localisation key. Each language has one table,
// <root>/<name>.json, a JSON object from key to text; the program's tables are
// resources under ":/qv/l10n" ("en" holds every key).
class Localization {
public:
    // The text of key for locale. Tables are tried in this order: the locale's name
    // with "-" for "_" (pt-BR), then its language (pt); the first table that exists
    // answers, and a key it lacks gives the key itself. When neither exists, the
    // first table among the preferred languages (else "en") answers. Never fails:
    // the fallback is the key itself.
    static QString localized(const QString &key, const QLocale &locale);
    static QString localized(const QString &key) { return localized(key, QLocale()); }

    // A text that counts something ("1 line", "2 lines"), with "%1" filled with the
    // number. Its entry holds one text per plural category of the table's language
    // ("zero", "one", "two", "few", "many", "other", as Unicode CLDR names them):
    //
    //   "lines": {"one": "%1 line", "other": "%1 lines"}
    //
    // The category of the number comes from ICU's plural rules for the language of the
    // table that answers (chosen as localized() chooses it); a category the entry lacks
    // takes "other". An entry that is a single text serves every number. localized() of a
    // plural entry gives its "other" text.
    static QString plural(const QString &key, qint64 count, const QLocale &locale);
    static QString plural(const QString &key, qint64 count) { return plural(key, count, QLocale()); }

    // Where the tables are (tests use a folder of their own). Clears loaded tables.
    static void setTableRoot(const QString &root);
    static QString tableRoot();
    // The user's preferred languages, most preferred first (default: the system's UI
    // languages).
    static void setPreferredLanguages(const QStringList &languages);
};

} // namespace qv
