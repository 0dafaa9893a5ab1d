/*
 * Builds a table of the installed applications and matches running programs and windows to its
 * ids. reload() fills entries_ and dirStamps_ together and the lookups only read entries_, so a
 * new or removed file shows up after the next reload() or reloadIfChanged(). bundleIdentifierFor()
 * tries the process first, through idForProgram(), and then the window class; name() and icon()
 * accept its result even when no entry has that id.
 */
#include "platform/DesktopEntryIndex.h"

#include "platform/AppIdentity.h"
#include "platform/DesktopEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTextStream>

namespace qv {

namespace {

QStringList splitExec(const QString &exec)
{
    // Desktop Entry quoting: words split at blanks, double quotes group, backslash
    // escapes inside quotes.
    QStringList words;
    QString cur;
    bool inQuotes = false;
    // Set by an opening quote, so that "" counts as an empty word instead of being dropped like a
    // run of blanks.
    bool hasWord = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (inQuotes) {
            // The backslash goes and the next character is taken literally, even a quote: "a\"b"
            // gives a"b.
            if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
                cur += exec.at(++i);
            } else if (c == QLatin1Char('"')) {
                inQuotes = false;
            } else {
                cur += c;
            }
        } else if (c == QLatin1Char('"')) {
            inQuotes = true;
            hasWord = true;
        } else if (c.isSpace()) {
            if (hasWord || !cur.isEmpty())
                words.append(cur);
            cur.clear();
            hasWord = false;
        } else {
            cur += c;
        }
    }
    // The last word has no blank after it. A quote left open ends here too, and its text still
    // counts as a word.
    if (hasWord || !cur.isEmpty())
        words.append(cur);
    return words;
}

// A missing folder gives -1, so one that appears or disappears later differs from its recorded
// stamp. A folder's time moves when files directly in it are added, removed or renamed.
qint64 stampOf(const QString &dir)
{
    const QFileInfo fi(dir);
    return fi.exists() ? fi.lastModified().toMSecsSinceEpoch() : -1;
}

std::optional<DesktopEntryIndex::Entry> parseFile(const QString &path)
{
    const std::optional<DesktopEntry> d = DesktopEntry::load(path);
    if (!d)
        return std::nullopt;
    // A file without a Type is accepted; one that states another type, such as Link, is not an
    // application.
    if (d->contains(QStringLiteral("Type")) && d->value(QStringLiteral("Type")) != QLatin1String("Application"))
        return std::nullopt;
    DesktopEntryIndex::Entry e;
    e.path = path;
    e.name = d->value(QStringLiteral("Name"), QLocale().name());
    e.icon = d->value(QStringLiteral("Icon"));
    e.execProgram = DesktopEntryIndex::execProgram(d->value(QStringLiteral("Exec")));
    e.startupWmClass = d->value(QStringLiteral("StartupWMClass"));
    e.noDisplay = d->boolValue(QStringLiteral("NoDisplay"));
    // The entry still takes its id in reload(), so a Hidden file in the user's folder also shadows
    // the system's file with the same id.
    if (d->boolValue(QStringLiteral("Hidden")))
        e.noDisplay = true, e.execProgram.clear(); // a deleted entry: known by id, never matched
    return e;
}

// Programs that run a script: the script, not the interpreter, names the application.
bool isInterpreter(const QString &path)
{
    static const QStringList names{QStringLiteral("python"), QStringLiteral("perl"), QStringLiteral("ruby"),
                                   QStringLiteral("node"), QStringLiteral("java"), QStringLiteral("sh"),
                                   QStringLiteral("bash"), QStringLiteral("dash"), QStringLiteral("env"),
                                   QStringLiteral("gjs"), QStringLiteral("mono"), QStringLiteral("wish"),
                                   QStringLiteral("tclsh"), QStringLiteral("lua")};
    // "python3.11" loses its trailing digits and dots below and becomes "python". The test for an
    // empty name protects back() when nothing else is left.
    QString name = QFileInfo(path).fileName();
    // python3, python3.11, perl5.36 ...
    while (!name.isEmpty() && (name.back().isDigit() || name.back() == QLatin1Char('.')))
        name.chop(1);
    return names.contains(name);
}

// The kernel separates the arguments with NUL bytes. Empty arguments are dropped, and what lies
// beyond 64 KiB is cut off. A process that is gone or cannot be read gives an empty list.
QStringList readCommandLine(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray raw = f.read(64 * 1024);
    QStringList words;
    for (const QByteArray &w : raw.split('\0'))
        if (!w.isEmpty())
            words.append(QString::fromLocal8Bit(w));
    return words;
}

} // namespace

DesktopEntryIndex::DesktopEntryIndex(QStringList dataDirs)
    : dataDirs_(dataDirs.isEmpty() ? defaultDataDirs() : std::move(dataDirs))
{
    reload();
}

// The order is the priority: reload() keeps the first file it meets for an id, so the user's
// folder comes before the system's. A repeated system folder keeps its first place.
QStringList DesktopEntryIndex::defaultDataDirs()
{
    QStringList dirs;
    QString home = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/share");
    dirs.append(home);
    QString sys = QString::fromLocal8Bit(qgetenv("XDG_DATA_DIRS"));
    if (sys.isEmpty())
        sys = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString &d : sys.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (!dirs.contains(d))
            dirs.append(d);
    return dirs;
}

QString DesktopEntryIndex::execProgram(const QString &exec)
{
    const QStringList words = splitExec(exec);
    qsizetype i = 0;
    // "env LANG=C /usr/bin/kate %U" splits into four words; the index passes env and LANG=C and
    // stops at /usr/bin/kate. When nothing follows the assignments the result is empty.
    if (i < words.size() && (words.at(i) == QLatin1String("env") || words.at(i).endsWith(QLatin1String("/env")))) {
        ++i;
        while (i < words.size() && (words.at(i).contains(QLatin1Char('=')) || words.at(i).startsWith(QLatin1Char('-'))))
            ++i;
    }
    return i < words.size() ? words.at(i) : QString();
}

// With /usr/share/applications as the folder, kde/kate.desktop below it becomes kde/kate and then
// kde-kate.
QString DesktopEntryIndex::desktopId(const QString &applicationsDir, const QString &file)
{
    QString rel = QDir(applicationsDir).relativeFilePath(file);
    if (rel.endsWith(QLatin1String(".desktop")))
        rel.chop(8);
    return rel.replace(QLatin1Char('/'), QLatin1Char('-'));
}

void DesktopEntryIndex::reload()
{
    entries_.clear();
    dirStamps_.clear();
    for (const QString &data : dataDirs_) {
        const QString apps = data + QStringLiteral("/applications");
        // The stamp is taken before the folder is listed, so a change during the scan shows as a
        // difference at the next reloadIfChanged().
        dirStamps_.insert(apps, stampOf(apps));
        QDirIterator it(apps, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString id = desktopId(apps, file);
            if (entries_.contains(id))
                continue; // an earlier data folder wins
            // A file that cannot be parsed does not claim its id, so a later data folder can still
            // supply it.
            if (auto e = parseFile(file)) {
                e->id = id;
                entries_.insert(id, *e);
            }
        }
    }
}

void DesktopEntryIndex::reloadIfChanged()
{
    for (auto it = dirStamps_.cbegin(); it != dirStamps_.cend(); ++it) {
        if (stampOf(it.key()) != it.value()) {
            reload();
            // reload() has cleared and refilled dirStamps_, which this loop walks, so the iterator
            // must not be used again.
            return;
        }
    }
}

std::optional<DesktopEntryIndex::Entry> DesktopEntryIndex::entry(const QString &id) const
{
    const auto it = entries_.constFind(id);
    if (it == entries_.cend())
        return std::nullopt;
    return *it;
}

QString DesktopEntryIndex::idForProgram(const QString &exePath, const QStringList &commandLine) const
{
    QStringList candidates;
    // An interpreter's own path says nothing about the application, so only the command line can
    // name it then.
    if (!exePath.isEmpty() && !isInterpreter(exePath))
        candidates.append(exePath);
    if (!commandLine.isEmpty() && !commandLine.first().isEmpty()) {
        if (!isInterpreter(commandLine.first())) {
            candidates.append(commandLine.first());
        } else {
            // For "python3 -u /opt/tool/tool.py" the option is passed over and /opt/tool/tool.py
            // becomes the candidate.
            for (qsizetype i = 1; i < commandLine.size(); ++i) {
                if (!commandLine.at(i).startsWith(QLatin1Char('-'))) {
                    candidates.append(commandLine.at(i)); // the script
                    break;
                }
            }
        }
    }

    // Sorted ids make the choice among several matching entries stable.
    QStringList ids = entries_.keys();
    ids.sort();
    // First pass: exact paths; second: file names; displayed entries before hidden ones.
    for (int pass = 0; pass < 2; ++pass) {
        // The pass is the outer loop, so a hidden entry with the exact path wins over a displayed
        // one that shares only the file name.
        for (bool wantHidden : {false, true}) {
            for (const QString &cand : candidates) {
                const QString candName = QFileInfo(cand).fileName();
                for (const QString &id : ids) {
                    const Entry &e = entries_[id];
                    // An entry that starts an interpreter cannot be told from any other
                    // script by the program alone.
                    if (e.execProgram.isEmpty() || e.noDisplay != wantHidden || isInterpreter(e.execProgram))
                        continue;
                    // A bare "kate" in Exec can match only in the second pass. cleanPath() works
                    // on the text alone: /usr/bin/../bin/kate equals /usr/bin/kate, but links are
                    // not followed.
                    const bool match = pass == 0
                        ? (QDir::isAbsolutePath(e.execProgram) && QDir::cleanPath(e.execProgram) == QDir::cleanPath(cand))
                        : QFileInfo(e.execProgram).fileName() == candName;
                    if (match)
                        return id;
                }
            }
        }
    }
    return {};
}

QString DesktopEntryIndex::idForWindowClass(const QString &windowClass) const
{
    // Entries without a StartupWMClass hold an empty text, so an empty class would match the first
    // of them.
    if (windowClass.isEmpty())
        return {};
    QStringList ids = entries_.keys();
    ids.sort();
    // All declared classes are tried before any id, so an entry that names the class wins over one
    // whose id merely equals it.
    for (const QString &id : ids)
        if (entries_[id].startupWmClass.compare(windowClass, Qt::CaseInsensitive) == 0)
            return id;
    for (const QString &id : ids)
        if (id.compare(windowClass, Qt::CaseInsensitive) == 0)
            return id;
    return {};
}

QString DesktopEntryIndex::bundleIdentifierFor(qint64 pid, const QString &windowClass) const
{
    // Answered without the table, so it holds even when no desktop file for this program is
    // installed.
    if (pid > 0 && pid == QCoreApplication::applicationPid())
        return QString::fromLatin1(kBundleIdentifier);
    if (pid > 0) {
        // When the link cannot be read the path is empty, and the command line alone decides.
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        const QString id = idForProgram(exe, readCommandLine(pid));
        if (!id.isEmpty())
            return id;
    }
    const QString byClass = idForWindowClass(windowClass);
    // The class is returned unchanged when no entry has it, so the result is empty only when the
    // class is empty as well.
    return byClass.isEmpty() ? windowClass : byClass;
}

QString DesktopEntryIndex::name(const QString &bundleIdentifier) const
{
    if (bundleIdentifier == QLatin1String(kBundleIdentifier))
        return QString::fromLatin1(kApplicationName);
    const auto e = entry(bundleIdentifier);
    if (e && !e->name.isEmpty())
        return e->name;
    return bundleIdentifier;
}

QIcon DesktopEntryIndex::icon(const QString &bundleIdentifier) const
{
    const auto e = entry(bundleIdentifier);
    // Without an entry the identifier is often a window class, so "Kate" is tried as the theme
    // icon "kate". An entry that has no Icon gives a null icon instead.
    const QString icon = e ? e->icon : bundleIdentifier.toLower();
    if (icon.isEmpty())
        return {};
    if (QDir::isAbsolutePath(icon))
        return QFileInfo::exists(icon) ? QIcon(icon) : QIcon();
    return QIcon::fromTheme(icon);
}

} // namespace qv
