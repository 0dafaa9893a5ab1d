/*
 * Guesses the highlighting definition for a text by distinctive openings first and by a weighted
 * vote last. languageFile() cuts a sample from the start and returns at once for a "#!" line, a
 * PHP, XML or HTML opening, JSON or a diff. Otherwise it runs the patterns of each entry in
 * languages() over the sample and adds up the weights of those that match. The winner needs both a
 * minimum score and a lead over the runner-up. The language table is built on first use and only
 * read after that.
 */
#include "preview/LanguageGuess.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

#include <vector>

namespace qv {

namespace {

// One telling construct: its weight is added to the language's score if the pattern matches
// anywhere in the sample.
struct Sign {
    QRegularExpression pattern;
    int weight;
};

struct Language {
    const char *file;
    std::vector<Sign> signs;
};

// The multiline option lets ^ and $ match at each line; without it the line-based patterns would
// see only the two ends of the sample. Patterns are read as Latin-1, so keep them to ASCII.
Sign sign(const char *pattern, int weight, bool caseInsensitive = false)
{
    auto options = QRegularExpression::MultilineOption | QRegularExpression::UseUnicodePropertiesOption;
    if (caseInsensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    QRegularExpression re(QString::fromLatin1(pattern), options);
    // Compiles the pattern now rather than during matching, which pays off because the table lives
    // on and is used for each scored text.
    re.optimize();
    return {std::move(re), weight};
}

// Each sign counts once however often it appears, so a long text of one construct does
// not outweigh several different ones.
const std::vector<Language> &languages()
{
    static const std::vector<Language> kLanguages = [] {
        std::vector<Language> l;
        // For "#include <vector>" followed by "std::vector<int> v;" this entry scores 4 + 3 + 1 =
        // 8. The second line also looks like a CSS declaration to css.lang, which gets 2, so the
        // lead is 6.
        l.push_back({"cpp.lang",
                     {sign(R"(^\s*#\s*include\s*[<"])", 4), sign(R"(\bstd::\w+)", 3), sign(R"(\btemplate\s*<)", 3),
                      sign(R"(\bnullptr\b)", 3), sign(R"(^\s*#\s*(define|ifndef|ifdef|endif|pragma)\b)", 3),
                      sign(R"(\b(int|void|char|bool|auto|unsigned)\s+\**\w+\s*\()", 2),
                      sign(R"(\w+::\w+\s*\()", 1), sign(R"(->\w+)", 1), sign(R"(;\s*$)", 1)}});
        l.push_back({"python.lang",
                     {sign(R"(^\s*def\s+\w+\s*\(.*\)\s*(->\s*[\w\[\], .]+)?:\s*$)", 4),
                      sign(R"(^\s*from\s+[\w.]+\s+import\s+\w)", 4), sign(R"(^\s*import\s+[\w.]+\s*$)", 2),
                      sign(R"(\bself\.\w+)", 3), sign(R"(^\s*(elif|except|finally)\b.*:\s*$)", 3),
                      sign(R"(^\s*class\s+\w+(\(.*\))?:\s*$)", 3), sign(R"(\bprint\()", 1), sign(R"(\bNone\b)", 1),
                      sign(R"(^\s*(if|for|while|with)\b.*:\s*$)", 1)}});
        l.push_back({"javascript.lang",
                     {sign(R"(\bfunction\s*\w*\s*\([^)]*\)\s*\{)", 3), sign(R"(^\s*(const|let|var)\s+\w+\s*=)", 2),
                      sign(R"(=>)", 1), sign(R"(\bconsole\.\w+\()", 4), sign(R"(\bdocument\.\w+)", 3),
                      sign(R"(\brequire\(['"])", 3), sign(R"(^\s*export\s+(default|const|function|class)\b)", 3),
                      sign(R"(^\s*import\s+.*\s+from\s+['"])", 4), sign(R"(===|!==)", 2)}});
        l.push_back({"java.lang",
                     {sign(R"(\bpublic\s+(static\s+)?(final\s+)?(class|void|interface)\b)", 4),
                      sign(R"(\bSystem\.out\.)", 4), sign(R"(^\s*import\s+java\.)", 4), sign(R"(@Override\b)", 4),
                      sign(R"(\bprivate\s+\w+\s+\w+\s*[;=])", 2), sign(R"(\bnew\s+\w+\s*\()", 1)}});
        // SELECT and FROM may stand on different lines, as [\s\S] also matches line breaks. The
        // limit of 400 characters keeps two unrelated words far apart from counting as a query.
        l.push_back({"sql.lang",
                     {sign(R"(\bSELECT\b[\s\S]{1,400}?\bFROM\b)", 4, true), sign(R"(\bINSERT\s+INTO\b)", 4, true),
                      sign(R"(\bCREATE\s+(TABLE|INDEX|VIEW)\b)", 4, true), sign(R"(\bUPDATE\s+\w+\s+SET\b)", 4, true),
                      sign(R"(\bDELETE\s+FROM\b)", 4, true), sign(R"(\bWHERE\b)", 1, true),
                      sign(R"(\b(INNER|LEFT|RIGHT)\s+JOIN\b)", 2, true)}});
        // A rule made of ".a {", "color: red;" and "}" on three lines scores 2 + 2 = 4, just the
        // minimum, against 1 for cpp.lang from the line-ending semicolon.
        l.push_back({"css.lang",
                     {sign(R"(^\s*[.#]?[\w-]+([\s>+~,.#:\[\]="\w-]*)\{\s*$)", 2),
                      sign(R"(^\s*[\w-]+\s*:\s*[^;{}]+;\s*$)", 2), sign(R"(@media\b)", 3),
                      sign(R"(\b\d+(px|em|rem|vh|vw)\b)", 2), sign(R"(#[0-9a-fA-F]{3,6}\s*;)", 2)}});
        l.push_back({"sh.lang",
                     {sign(R"(^\s*(export|alias|unset)\s+\w+)", 3), sign(R"(^\s*(fi|done|esac)\s*$)", 4),
                      sign(R"(^\s*(if|while)\s+\[\[?\s)", 4), sign(R"(\$\{\w+[^}]*\})", 2), sign(R"(\$\(\w)", 2),
                      sign(R"(^\s*\$\s+\w+)", 2), sign(R"(\|\s*(grep|sed|awk|xargs|sort|head|tail)\b)", 3),
                      sign(R"(^\s*(sudo|apt|apt-get|echo|cd|ls|mkdir|chmod)\s)", 2)}});
        l.push_back({"rust.lang",
                     {sign(R"(\bfn\s+\w+\s*(<[^>]*>)?\()", 3), sign(R"(\blet\s+mut\b)", 4), sign(R"(\bimpl\b)", 2),
                      sign(R"(\b(println|format|vec)!)", 4), sign(R"(^\s*use\s+\w+::)", 3), sign(R"(&mut\s)", 3)}});
        // The package line must end right after one word, so Java's form with a semicolon does not
        // match.
        l.push_back({"go.lang",
                     {sign(R"(^package\s+\w+\s*$)", 4), sign(R"(\bfunc\s+(\(\w+\s+\*?\w+\)\s*)?\w+\()", 3),
                      sign(R"(:=)", 2), sign(R"(\bfmt\.\w+\()", 4), sign(R"(\berr\s*!=\s*nil\b)", 4)}});
        l.push_back({"ruby.lang",
                     {sign(R"(^\s*def\s+\w+[?!]?\s*$)", 3), sign(R"(^\s*end\s*$)", 2), sign(R"(\bputs\s)", 3),
                      sign(R"(^\s*require\s+['"])", 3), sign(R"(\.each\s+do\s*\|)", 4), sign(R"(@\w+\s*=)", 1)}});
        return l;
    }();
    return kLanguages;
}

// Maps the interpreter named on a "#!" line to its definition file, or gives an empty string for
// one that is not in the table.
QString fromShebang(QStringView firstLine)
{
    struct Interpreter { const char *name; const char *file; };
    static const Interpreter kInterpreters[] = {
        {"python", "python.lang"}, {"bash", "sh.lang"}, {"zsh", "zsh.lang"}, {"node", "javascript.lang"},
        {"ruby", "ruby.lang"},     {"perl", "perl.lang"}, {"php", "php.lang"}, {"sh", "sh.lang"}};
    for (const Interpreter &i : kInterpreters) {
        // The name must follow a slash or a space, so "/bin/bash" does not match "sh". Version
        // digits may follow: "#!/usr/bin/env python3.11" gives python.lang.
        const QRegularExpression re(QStringLiteral("[/ ]%1[0-9.]*\\b").arg(QLatin1String(i.name)));
        if (re.match(firstLine).hasMatch())
            return QString::fromLatin1(i.file);
    }
    return {};
}

// trimmed: the trimmed sample, which is the whole text when that is short enough.
bool looksLikeJson(qsizetype textSize, QStringView trimmed)
{
    // Only an object or an array counts, so a text that is just a number or a quoted word is not
    // taken for JSON.
    if (!(trimmed.startsWith(QLatin1Char('{')) || trimmed.startsWith(QLatin1Char('['))))
        return false;
    // Parsing makes sense only when the sample holds the whole text, since a cut document would
    // fail at the cut. A short text in braces that does not parse, such as a block of code, goes
    // on to the later checks.
    if (textSize <= LanguageGuess::kSampleLength) {
        QJsonParseError error;
        QJsonDocument::fromJson(trimmed.toUtf8(), &error);
        return error.error == QJsonParseError::NoError;
    }
    // Too long to parse here: a key and a value at the start tell.
    static const QRegularExpression kKeyValue(QStringLiteral(R"(^\s*[\[{]\s*(\{\s*)?"[^"\n]{1,200}"\s*:)"));
    // A start like [{"id": matches through the optional inner brace. A long array of bare numbers
    // has no key and does not match.
    return kKeyValue.match(trimmed).hasMatch();
}

} // namespace

QString LanguageGuess::languageFile(QStringView text)
{
    const QStringView sample = text.left(kSampleLength);
    const QStringView trimmed = sample.trimmed();
    if (trimmed.isEmpty())
        return {};
    // A "#!" line settles the matter: with an unknown interpreter the result is empty and no
    // scoring follows.
    if (trimmed.startsWith(QLatin1String("#!"))) {
        const qsizetype end = trimmed.indexOf(QLatin1Char('\n'));
        // Only the first line is passed on, so that paths and commands in the script's body cannot
        // match an interpreter name.
        return fromShebang(end < 0 ? trimmed : trimmed.left(end));
    }
    if (trimmed.startsWith(QLatin1String("<?php"), Qt::CaseInsensitive))
        return QStringLiteral("php.lang");
    if (trimmed.startsWith(QLatin1String("<?xml"), Qt::CaseInsensitive))
        return QStringLiteral("xml.lang");
    if (trimmed.startsWith(QLatin1String("<!doctype html"), Qt::CaseInsensitive) ||
        trimmed.startsWith(QLatin1String("<html"), Qt::CaseInsensitive))
        return QStringLiteral("html.lang");
    if (looksLikeJson(text.size(), trimmed))
        return QStringLiteral("json.lang");
    // Comes before the scoring because the changed lines of a diff are code themselves and could
    // win points for their own language. A "---" line counts only with a name after it and a "+++"
    // line directly below, so a plain rule of dashes does not match.
    static const QRegularExpression kDiff(QStringLiteral(R"(^(diff --git |--- \S.*\n\+\+\+ \S|@@ -\d+(,\d+)? \+\d+(,\d+)? @@))"),
                                          QRegularExpression::MultilineOption);
    if (kDiff.match(sample).hasMatch())
        return QStringLiteral("diff.lang");

    int best = 0;
    int second = 0;
    const char *bestFile = nullptr;
    for (const Language &language : languages()) {
        int score = 0;
        for (const Sign &s : language.signs)
            if (s.pattern.match(sample).hasMatch())
                score += s.weight;
        // Keeps the two highest scores: 3, 7, 5 in turn leave best 7 and second 5. Equal scores
        // end up in both, so a tie has a lead of 0 and the order of the table does not affect the
        // result.
        if (score > best) {
            second = best;
            best = score;
            bestFile = language.file;
        } else if (score > second) {
            second = score;
        }
    }
    // A lead of 2 is enough, so 7 against 5 is accepted, while 7 against 6 gives no language.
    if (bestFile && best >= kMinimumScore && best - second >= 2)
        return QString::fromLatin1(bestFile);
    return {};
}

} // namespace qv
