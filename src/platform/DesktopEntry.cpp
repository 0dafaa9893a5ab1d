/*
 * Reads the main group of a desktop file into a table of keys and texts, and writes a single
 * argument back in the format's quoting. Values stay raw in the table: parse() only trims them,
 * and value() undoes the escapes at each lookup. Localised keys are stored whole, as in Name[de],
 * and value() builds the same spelling to find them.
 */
#include "platform/DesktopEntry.h"

#include "platform/RegularFile.h"

namespace qv {

namespace {

QString unescape(const QString &raw)
{
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        // A backslash that ends the text has no partner and is kept as it is.
        if (c != QLatin1Char('\\') || i + 1 == raw.size()) {
            out += c;
            continue;
        }
        const QChar n = raw[++i];
        switch (n.unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '\\': out += QLatin1Char('\\'); break;
        default:
            // An unknown pair keeps its backslash, so the quoting escapes of an Exec value, such
            // as \$, survive for the code that splits it into words.
            out += QLatin1Char('\\');
            out += n;
        }
    }
    return out;
}

} // namespace

std::optional<DesktopEntry> DesktopEntry::load(const QString &path)
{
    // A desktop file is small; a huge one, or anything but a regular file, is not one.
    const std::optional<QByteArray> bytes = RegularFile::read(path, kMaxFileBytes);
    if (!bytes)
        return std::nullopt;
    return parse(*bytes);
}

std::optional<DesktopEntry> DesktopEntry::parse(const QByteArray &content)
{
    DesktopEntry entry;
    bool inGroup = false;
    bool sawGroup = false;
    for (const QByteArray &rawLine : content.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Any other header ends the reading of keys until the group's own header comes again.
            inGroup = line == QLatin1String("[Desktop Entry]");
            sawGroup = sawGroup || inGroup;
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips a line without '=' (-1) and one with nothing before it (0).
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (!entry.values_.contains(key)) // the first occurrence counts
            entry.values_.insert(key, line.mid(eq + 1).trimmed());
    }
    if (!sawGroup)
        return std::nullopt;
    return entry;
}

QString DesktopEntry::value(const QString &key, const QString &locale) const
{
    if (!locale.isEmpty()) {
        // "de_CH.UTF-8" gives loc "de_CH" and lang "de". For a plain "de" both are equal and the
        // second lookup just repeats the first.
        QString loc = locale.section(QLatin1Char('.'), 0, 0); // drop an encoding
        const QString lang = loc.section(QLatin1Char('_'), 0, 0);
        for (const QString &l : {loc, lang}) {
            auto it = values_.constFind(key + QLatin1Char('[') + l + QLatin1Char(']'));
            if (it != values_.cend())
                return unescape(*it);
        }
    }
    return unescape(values_.value(key));
}

QString DesktopEntry::quoteExecArgument(const QString &argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString arg = argument;
    arg.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // An empty argument must be written as "" or it would vanish between the blanks.
    bool needsQuotes = arg.isEmpty();
    for (QChar c : arg)
        needsQuotes = needsQuotes || reserved.contains(c);
    if (needsQuotes) {
        QString quoted;
        for (QChar c : arg) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                quoted += QLatin1Char('\\');
            quoted += c;
        }
        arg = QLatin1Char('"') + quoted + QLatin1Char('"');
    }
    // The value line has its own escape level on top of the quoting.
    arg.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    // Must come after the doubling of backslashes, or the one added here would be doubled too. In
    // full, a$b is first quoted as "a\$b" and then written as "a\\$b".
    arg.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    arg.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    return arg;
}

} // namespace qv
