/*
 * Parses, prints and orders version numbers. parseStrict cuts the text into build, pre-release and
 * core parts and rejects it at the first flaw; parseLenient tidies the text first and then relies
 * on parseStrict. The ordering compares the three numbers, then the pre-release lists one
 * identifier at a time through compareIdentifier. Build identifiers are parsed and printed but not
 * compared, so two versions can be equal and still differ in text().
 */
#include "updater/SemanticVersion.h"

namespace qv {

namespace {

// Takes ASCII digits only, whereas QChar::isDigit would also accept those of other scripts.
bool isDigits(const QString &s)
{
    if (s.isEmpty())
        return false;
    for (const QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// Identifiers are non-empty runs of ASCII letters, digits and hyphens.
std::optional<QStringList> identifiers(const QString &s)
{
    // split keeps empty parts, so "", "a..b" and "a." each yield an empty identifier and fail.
    const QStringList parts = s.split(QLatin1Char('.'));
    for (const QString &p : parts) {
        if (p.isEmpty())
            return std::nullopt;
        for (const QChar c : p) {
            const bool ok = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                            || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || c == QLatin1Char('-');
            if (!ok)
                return std::nullopt;
        }
    }
    return parts;
}

std::strong_ordering compareIdentifier(const QString &a, const QString &b)
{
    const bool an = isDigits(a), bn = isDigits(b);
    if (an && bn) {
        // Compared as numbers of any length: a longer run of digits (without leading
        // zeros) is the larger number.
        QString x = a, y = b;
        // The last digit stays, so "000" becomes "0" rather than an empty string.
        while (x.size() > 1 && x.startsWith(QLatin1Char('0')))
            x.remove(0, 1);
        while (y.size() > 1 && y.startsWith(QLatin1Char('0')))
            y.remove(0, 1);
        if (x.size() != y.size())
            return x.size() <=> y.size();
        return QString::compare(x, y) <=> 0;
    }
    // A numeric identifier ranks below one with letters or hyphens: 1.0.0-1 comes before
    // 1.0.0-beta.
    if (an != bn)
        return an ? std::strong_ordering::less : std::strong_ordering::greater;
    return QString::compare(a, b, Qt::CaseSensitive) <=> 0;
}

} // namespace

std::optional<SemanticVersion> SemanticVersion::parseStrict(const QString &text)
{
    QString core = text;
    QString pre, build;
    // The flags tell "1.2.3-", rejected for its empty identifier, from "1.2.3", which has no
    // pre-release at all.
    bool hasPre = false, hasBuild = false;
    // The build part is cut off first because it may hold hyphens: "1.2.3+a-b" has the build "a-b"
    // and no pre-release.
    if (const qsizetype plus = core.indexOf(QLatin1Char('+')); plus >= 0) {
        build = core.mid(plus + 1);
        core.truncate(plus);
        hasBuild = true;
    }
    if (const qsizetype dash = core.indexOf(QLatin1Char('-')); dash >= 0) {
        pre = core.mid(dash + 1);
        core.truncate(dash);
        hasPre = true;
    }
    const QStringList numbers = core.split(QLatin1Char('.'));
    if (numbers.size() != 3)
        return std::nullopt;
    SemanticVersion v;
    qint64 *fields[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        // toLongLong skips surrounding whitespace, so without this check "1. 2.3" would pass.
        if (!isDigits(numbers[i]))
            return std::nullopt;
        *fields[i] = numbers[i].toLongLong(&ok);
        // Digits alone can still fail: a number above 9223372036854775807 does not fit a qint64.
        if (!ok)
            return std::nullopt;
    }
    if (hasPre) {
        const auto ids = identifiers(pre);
        if (!ids)
            return std::nullopt;
        v.prerelease = *ids;
    }
    if (hasBuild) {
        const auto ids = identifiers(build);
        if (!ids)
            return std::nullopt;
        v.build = *ids;
    }
    return v;
}

SemanticVersion SemanticVersion::parseLenient(const QString &text)
{
    QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('v')) || t.startsWith(QLatin1Char('V')))
        t.remove(0, 1);
    return parseStrict(t).value_or(SemanticVersion{});
}

QString SemanticVersion::text() const
{
    QString s = QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
    if (!prerelease.isEmpty())
        s += QLatin1Char('-') + prerelease.join(QLatin1Char('.'));
    if (!build.isEmpty())
        s += QLatin1Char('+') + build.join(QLatin1Char('.'));
    return s;
}

std::strong_ordering operator<=>(const SemanticVersion &a, const SemanticVersion &b)
{
    if (auto c = a.major <=> b.major; c != 0)
        return c;
    if (auto c = a.minor <=> b.minor; c != 0)
        return c;
    if (auto c = a.patch <=> b.patch; c != 0)
        return c;
    // true orders above false, so the version without a pre-release is the greater: 1.0.0-rc comes
    // before 1.0.0.
    if (a.prerelease.isEmpty() || b.prerelease.isEmpty())
        return a.prerelease.isEmpty() <=> b.prerelease.isEmpty();
    const qsizetype n = std::min(a.prerelease.size(), b.prerelease.size());
    for (qsizetype i = 0; i < n; ++i)
        if (auto c = compareIdentifier(a.prerelease[i], b.prerelease[i]); c != 0)
            return c;
    // The shared identifiers are all equal here, so the longer list is the greater: alpha comes
    // before alpha.1.
    return a.prerelease.size() <=> b.prerelease.size();
}

} // namespace qv
