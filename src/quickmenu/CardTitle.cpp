/*
 * Reads a card's title as a file path or a colour. For a path, filePathFromText() extracts it,
 * displayPath() decodes and shortens it, and the file name is then cut from that display form, not
 * from the original text. The overloads without a home folder pass in the one read at first use.
 */
#include "quickmenu/CardTitle.h"

#include "foundation/CoreUtils.h"
#include "foundation/Defaults.h"
#include "foundation/QV.h"

#include <QDir>

namespace qv::CardTitle {

namespace {

const QString &homeDirectoryPath()
{
    static const QString home = QDir::homePath();
    return home;
}

// The last component by the usual path rules: trailing slashes do not count, "/" and
// "~" are their own last component.
QString lastPathComponent(const QString &path)
{
    QString p = path;
    // Stops at one character, so "//" becomes "/" instead of an empty string; "/a/b/" gives "b".
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    if (p == QLatin1String("/"))
        return p;
    // Without a slash the index is -1, so the cut starts at 0 and "~" comes back whole.
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

int historyCardLineLimit(bool nonIconCard)
{
    if (nonIconCard)
        return kDefaultLineLimit;
    return int(std::max<qint64>(1, Defaults::quickMenuMaxLines.value()));
}

std::optional<QString> filePathFromText(const QString &text)
{
    const QString t = text.trimmed();
    static const QString scheme = QStringLiteral("file://");
    if (t.startsWith(scheme, Qt::CaseInsensitive)) {
        QString rest = t.mid(scheme.size());
        if (rest.startsWith(QLatin1String("localhost")))
            rest = rest.mid(9);
        return rest.startsWith(QLatin1Char('/')) ? rest : QLatin1Char('/') + rest;
    }
    if (t.startsWith(QLatin1Char('/')) || t.startsWith(QLatin1Char('~')))
        return t;
    return std::nullopt;
}

QString displayPath(const QString &path, const QString &homeDirectoryPath)
{
    QString p = path;
    if (path.contains(QLatin1Char('%'))) {
        // "/a%20b" becomes "/a b"; when the bytes are not UTF-8, p keeps the path as written.
        if (auto decoded = CoreUtils::decodeUtf8(QByteArray::fromPercentEncoding(path.toUtf8())))
            p = *decoded;
    }
    QString home = homeDirectoryPath;
    // "/home/me/" is cut to "/home/me", so that both comparisons below work for either spelling.
    while (home.size() > 1 && home.endsWith(QLatin1Char('/')))
        home.chop(1);
    // The root folder as home would make every path "~...": only a real folder counts.
    if (home.isEmpty() || home == QLatin1String("/"))
        return p;
    if (p == home)
        return QStringLiteral("~");
    // The slash in the test keeps sibling folders with a longer name out; the cut leaves it in
    // place, so "/home/me/x" gives "~/x".
    if (p.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + p.mid(home.size());
    return p;
}

QString displayPath(const QString &path)
{
    return displayPath(path, homeDirectoryPath());
}

std::optional<QPair<QString, QString>> fileNameAndPath(const QString &text, const QString &homeDirectoryPath)
{
    const auto path = filePathFromText(text);
    if (!path)
        return std::nullopt;
    const QString d = displayPath(*path, homeDirectoryPath);
    // The home folder itself gets "~" as both name and path.
    const QString name = lastPathComponent(d);
    if (name.isEmpty())
        return std::nullopt;
    return qMakePair(name, d);
}

std::optional<QPair<QString, QString>> fileNameAndPath(const QString &text)
{
    return fileNameAndPath(text, homeDirectoryPath());
}

std::optional<QColor> colorSwatch(const QString &title)
{
    return QV::colorFromHex(title);
}

} // namespace qv::CardTitle
