/*
 * Turns a command line into one AppCommand value and supplies the usage, version and error texts
 * that go with it; nothing here carries a command out or prints. parse limits the number of
 * arguments, drops the launch options and then chooses a branch by the first remaining word. A
 * mistake in any branch returns a command of kind Invalid whose reason errorLine later wraps for
 * the user. Words quoted in those reasons go through printable first, so they cannot break the
 * line.
 */
#include "app/AppCommand.h"

#include "platform/AppIdentity.h"
#include "platform/InstanceProtocol.h"

#include <QRegularExpression>
#include <QUrl>

namespace qv {

namespace {

// Starts from a fresh command, so nothing parsed before the mistake is carried along.
AppCommand invalid(const QString &why)
{
    AppCommand c;
    c.kind = AppCommand::Kind::Invalid;
    c.error = why;
    return c;
}

// printable also encodes the quote mark, as %27, so a word cannot close its own quotes: a b
// becomes 'a%20b'.
QString quoted(const QString &word)
{
    return QLatin1Char('\'') + AppCommand::printable(word) + QLatin1Char('\'');
}

// For "clear now" this gives: clear takes no arguments; 'now' is one too many.
QString oneTooMany(const QString &what, const QString &word)
{
    return what + QStringLiteral("; ") + quoted(word) + QStringLiteral(" is one too many");
}

// A position as the user writes it: digits, perhaps signed. Anything else is an option
// or a word, never a number.
bool looksLikeNumber(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
    return re.match(text).hasMatch();
}

// 1-based; none (with the reason in *why) for 0, negatives and numbers out of range.
std::optional<int> parsePosition(const QString &text, QString *why)
{
    bool ok = false;
    // Digits too large for an int, such as 99999999999, clear ok and get the same message as 0 or
    // -3. A plus sign is accepted, so +2 is position 2.
    const int n = text.toInt(&ok, 10);
    if (!ok || n < 1) {
        *why = quoted(text) + QStringLiteral(" is not a position (positions count from 1, the newest item is 1)");
        return std::nullopt;
    }
    return n;
}

} // namespace

bool AppCommand::isLaunchOption(const QString &argument)
{
    return argument == QLatin1String("ui-testing") || argument == QLatin1String("--quickmenu-automation-trigger");
}

// The first mistake found is the one reported. The limit applies to the list as given, launch
// options included; those are then dropped wherever they stand, so they can neither be the command
// nor count as its arguments.
AppCommand AppCommand::parse(const QStringList &arguments)
{
    // More than the running instance takes in one request; no command needs that many.
    if (arguments.size() > InstanceProtocol::kMaxArguments)
        return invalid(QStringLiteral("too many arguments (%1; at most %2)").arg(arguments.size()).arg(InstanceProtocol::kMaxArguments));
    QStringList args;
    for (const QString &a : arguments)
        if (!isLaunchOption(a))
            args << a;

    AppCommand c;
    // With no words left the command keeps its default kind, the plain start.
    if (args.isEmpty())
        return c;
    const QString verb = args.first();
    const QStringList rest = args.mid(1);
    QString why;

    // Words after a help request are ignored, unlike those after --version or clear.
    if (verb == QLatin1String("--help") || verb == QLatin1String("-h") || verb == QLatin1String("help")) {
        c.kind = Kind::Help;
        return c;
    }
    if (verb == QLatin1String("--version")) {
        if (!rest.isEmpty())
            return invalid(oneTooMany(QStringLiteral("--version takes no arguments"), rest.first()));
        c.kind = Kind::Version;
        return c;
    }
    // Any first word with "://" in it counts as a link; its scheme is not checked here.
    if (verb.contains(QLatin1String("://"))) {
        if (!rest.isEmpty())
            return invalid(oneTooMany(QStringLiteral("one link at a time"), rest.first()));
        c.kind = Kind::Url;
        c.url = verb;
        return c;
    }
    if (verb == QLatin1String("select")) {
        if (rest.isEmpty())
            return invalid(QStringLiteral("select needs a position, such as 'select 1'"));
        if (rest.size() > 1)
            return invalid(oneTooMany(QStringLiteral("select takes one position"), rest.at(1)));
        // Only a dash word that is no number is called an option. "-x" stops here, while "-3" and
        // "abc" go on to parsePosition and are reported as not being positions.
        if (!looksLikeNumber(rest.first()) && rest.first().startsWith(QLatin1Char('-')))
            return invalid(QStringLiteral("select: unknown option ") + quoted(rest.first()));
        c.kind = Kind::Select;
        c.number = parsePosition(rest.first(), &why);
        if (!c.number)
            return invalid(why);
        return c;
    }
    if (verb == QLatin1String("clear")) {
        if (!rest.isEmpty())
            return invalid(oneTooMany(QStringLiteral("clear takes no arguments"), rest.first()));
        c.kind = Kind::Clear;
        return c;
    }
    if (verb == QLatin1String("get")) {
        c.kind = Kind::Get;
        QString fieldOption;
        // Options and position may come in any order. For "get --image shot.png 2" the first round
        // takes --image and its file name, and the second takes 2 as the position.
        for (int i = 0; i < rest.size(); ++i) {
            const QString &a = rest.at(i);
            // Refuses a second field option, even the same one repeated. fieldOption keeps the
            // first one as typed, for the message.
            auto setField = [&](Field f) {
                if (!fieldOption.isEmpty())
                    return false;
                fieldOption = a;
                c.field = f;
                return true;
            };
            const std::optional<Field> field = a == QLatin1String("--html")    ? std::optional(Field::Html)
                                               : a == QLatin1String("--rtf")   ? std::optional(Field::Rtf)
                                               : a == QLatin1String("--file")  ? std::optional(Field::File)
                                               : a == QLatin1String("--image") ? std::optional(Field::Image)
                                                                               : std::nullopt;
            // The clash with a position is checked here and in the position branch, so it is found
            // whichever comes first. Repeating --selected is harmless.
            if (a == QLatin1String("--selected")) {
                if (c.number)
                    return invalid(QStringLiteral("get takes a position or --selected, not both"));
                c.selected = true;
            } else if (field) {
                if (!setField(*field))
                    return invalid(QStringLiteral("get prints one field: ") + quoted(fieldOption) + QStringLiteral(" or ")
                                   + quoted(a) + QStringLiteral(", not both"));
                if (*field == Field::Image) {
                    if (i + 1 >= rest.size() || rest.at(i + 1).isEmpty())
                        return invalid(QStringLiteral("--image needs a file name, such as '--image shot.png'"));
                    // Steps past the file name so that the loop does not read it as a position.
                    // The next word is taken whatever it looks like, even with a leading dash.
                    c.imagePath = rest.at(++i);
                }
            } else if (looksLikeNumber(a) || !a.startsWith(QLatin1Char('-'))) {
                if (c.number)
                    return invalid(oneTooMany(QStringLiteral("get takes one position"), a));
                if (c.selected)
                    return invalid(QStringLiteral("get takes a position or --selected, not both"));
                c.number = parsePosition(a, &why);
                if (!c.number)
                    return invalid(why);
            } else {
                return invalid(QStringLiteral("get: unknown option ") + quoted(a));
            }
        }
        // A field alone names no item, so "get --html" ends here.
        if (!c.selected && !c.number)
            return invalid(QStringLiteral("get needs a position or --selected, such as 'get 1'"));
        return c;
    }
    // No known command matched by now; the dash only decides the wording.
    if (verb.startsWith(QLatin1Char('-')))
        return invalid(QStringLiteral("unknown option ") + quoted(verb));
    return invalid(QStringLiteral("unknown command ") + quoted(verb));
}

QString AppCommand::usage()
{
    return QStringLiteral(
        "Usage: quorvella [COMMAND]\n"
        "  (none)                 start, or bring the running instance forward\n"
        "  qv://settings/PAGE     open the settings on a page\n"
        "  select N               put the N-th newest item on the clipboard, print its text\n"
        "  get N | get --selected print the item's text\n"
        "      --html | --rtf     print its HTML or RTF source instead\n"
        "      --file             print the files it refers to, one a line\n"
        "      --image FILE       write its image as PNG to FILE\n"
        "  clear                  clear the history, except items held under a letter key\n"
        "                         (after the confirmation)\n"
        "  --help | --version     print this text, or the version\n"
        "Positions count from 1 (the newest item).\n"
        "Exit status 0 on success, 1 on failure, 2 for a wrong command line.\n");
}

QString AppCommand::versionLine()
{
    return QStringLiteral("quorvella ") + QString::fromLatin1(kApplicationVersion);
}

// Adds the full stop itself, so reasons are written without one.
QString AppCommand::errorLine() const
{
    return QStringLiteral("quorvella: ") + error + QStringLiteral(". Try 'quorvella --help'.");
}

// Percent-encodes the word's UTF-8 bytes, leaving plain ASCII without spaces or line breaks.
// maxChars limits the encoded text, before the three dots are added.
QString AppCommand::printable(const QString &word, int maxChars)
{
    QString out = QString::fromLatin1(QUrl::toPercentEncoding(word, QByteArrayLiteral("/:@+,=")));
    if (out.size() > maxChars) {
        // "abc def" encodes to abc%20def. With maxChars 4 or 5 the cut would fall inside %20 and
        // moves back to 3, giving "abc..."; with 6 the triplet is whole and stays, giving
        // "abc%20...". A percent sign in the word is itself encoded, so each one here starts a
        // triplet.
        int cut = maxChars;
        // Never leave half of a %XX behind.
        if (cut >= 1 && out.at(cut - 1) == QLatin1Char('%'))
            cut -= 1;
        else if (cut >= 2 && out.at(cut - 2) == QLatin1Char('%'))
            cut -= 2;
        out.truncate(cut);
        out += QStringLiteral("...");
    }
    return out;
}

} // namespace qv
