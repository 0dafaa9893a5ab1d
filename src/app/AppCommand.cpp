#include "app/AppCommand.h"

namespace qv {

namespace {

std::optional<int> parseNumber(const QString &text)
{
    bool ok = false;
    const int n = text.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return n;
}

AppCommand invalid(const QString &why)
{
    AppCommand c;
    c.kind = AppCommand::Kind::Invalid;
    c.error = why;
    return c;
}

} // namespace

bool AppCommand::isLaunchOption(const QString &argument)
{
    return argument == QLatin1String("ui-testing") || argument == QLatin1String("--quickmenu-automation-trigger");
}

AppCommand AppCommand::parse(const QStringList &arguments)
{
    QStringList args;
    for (const QString &a : arguments)
        if (!isLaunchOption(a))
            args << a;

    AppCommand c;
    if (args.isEmpty())
        return c;
    const QString verb = args.first();
    const QStringList rest = args.mid(1);

    if (verb == QLatin1String("--help") || verb == QLatin1String("-h") || verb == QLatin1String("help")) {
        c.kind = Kind::Help;
        return c;
    }
    if (verb.contains(QLatin1String("://"))) {
        if (!rest.isEmpty())
            return invalid(QStringLiteral("one URL at a time"));
        c.kind = Kind::Url;
        c.url = verb;
        return c;
    }
    if (verb == QLatin1String("select")) {
        if (rest.size() != 1)
            return invalid(QStringLiteral("select takes one number"));
        c.kind = Kind::Select;
        c.number = parseNumber(rest.first());
        if (!c.number)
            return invalid(QStringLiteral("not a number"));
        return c;
    }
    if (verb == QLatin1String("clear")) {
        if (!rest.isEmpty())
            return invalid(QStringLiteral("clear takes no arguments"));
        c.kind = Kind::Clear;
        return c;
    }
    if (verb == QLatin1String("get")) {
        c.kind = Kind::Get;
        bool fieldGiven = false;
        for (int i = 0; i < rest.size(); ++i) {
            const QString &a = rest.at(i);
            auto setField = [&](Field f) {
                if (fieldGiven)
                    return false;
                fieldGiven = true;
                c.field = f;
                return true;
            };
            if (a == QLatin1String("--selected")) {
                c.selected = true;
            } else if (a == QLatin1String("--html")) {
                if (!setField(Field::Html))
                    return invalid(QStringLiteral("one of --html, --rtf, --image, --file"));
            } else if (a == QLatin1String("--rtf")) {
                if (!setField(Field::Rtf))
                    return invalid(QStringLiteral("one of --html, --rtf, --image, --file"));
            } else if (a == QLatin1String("--file")) {
                if (!setField(Field::File))
                    return invalid(QStringLiteral("one of --html, --rtf, --image, --file"));
            } else if (a == QLatin1String("--image")) {
                if (!setField(Field::Image))
                    return invalid(QStringLiteral("one of --html, --rtf, --image, --file"));
                if (i + 1 >= rest.size() || rest.at(i + 1).isEmpty())
                    return invalid(QStringLiteral("--image needs a file name"));
                c.imagePath = rest.at(++i);
            } else if (!c.number && !a.startsWith(QLatin1Char('-'))) {
                c.number = parseNumber(a);
                if (!c.number)
                    return invalid(QStringLiteral("not a number"));
            } else {
                return invalid(QStringLiteral("unknown option"));
            }
        }
        if (c.selected == c.number.has_value())
            return invalid(QStringLiteral("get takes a number or --selected"));
        return c;
    }
    return invalid(QStringLiteral("unknown command"));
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
        "      --file             print the file it refers to\n"
        "      --image FILE       write its image as PNG to FILE\n"
        "  clear                  clear the unpinned history (after the confirmation)\n"
        "Exit status 0 on success, 1 on failure, 2 for a wrong command line.\n");
}

} // namespace qv
