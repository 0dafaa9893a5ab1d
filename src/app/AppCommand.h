#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace qv {

// What one start of the program was asked to do, read from its arguments (without the
// program name). The same reading serves the second start, which only forwards its
// arguments, and the running instance, which answers them.
//
//   quorvella                       start, or bring the running instance forward
//   quorvella qv://settings/general an URL of the program's scheme
//   quorvella select N              copy the N-th newest item, print its text
//   quorvella get N | --selected    print the item's text (or --html, --rtf, --file,
//                                   --image FILE: the image as PNG into FILE)
//   quorvella clear                 clear the history (items held under a letter key stay) after the confirmation
//   quorvella --help | --version
struct AppCommand {
    enum class Kind { Start, Url, Select, Get, Clear, Help, Version, Invalid };
    enum class Field { Text, Html, Rtf, Image, File };

    Kind kind = Kind::Start;
    QString url;                // Url
    std::optional<int> number;  // Select, Get (1-based, at least 1)
    bool selected = false;      // Get --selected
    Field field = Field::Text;  // Get
    QString imagePath;          // Get --image FILE (written by the starting process)
    QString error;              // Invalid: what was wrong, naming the rejected word

    // Launch arguments of the program itself (they are not commands).
    static bool isLaunchOption(const QString &argument);
    static AppCommand parse(const QStringList &arguments);
    // Whether the command needs the running instance (all but Start, Help, Version and Invalid).
    bool isRequest() const { return kind == Kind::Url || kind == Kind::Select || kind == Kind::Get || kind == Kind::Clear; }

    static QString usage();
    // "quorvella 1.2.3"
    static QString versionLine();
    // The one line a wrong command line gets: the error and where to read more.
    QString errorLine() const;
    // A word the user or a peer gave, made safe to print in one line of a terminal or a
    // log: percent-encoded (no control characters, no quotes) and cut to maxChars.
    static QString printable(const QString &word, int maxChars = 80);
};

} // namespace qv
