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
//   quorvella clear                 clear the unpinned history after the confirmation
struct AppCommand {
    enum class Kind { Start, Url, Select, Get, Clear, Help, Invalid };
    enum class Field { Text, Html, Rtf, Image, File };

    Kind kind = Kind::Start;
    QString url;                // Url
    std::optional<int> number;  // Select, Get (1-based, as given)
    bool selected = false;      // Get --selected
    Field field = Field::Text;  // Get
    QString imagePath;          // Get --image FILE (written by the starting process)
    QString error;              // Invalid: what was wrong, for the user

    // Launch arguments of the program itself (they are not commands).
    static bool isLaunchOption(const QString &argument);
    static AppCommand parse(const QStringList &arguments);
    // Whether the command needs the running instance (all but Start, Help and Invalid).
    bool isRequest() const { return kind == Kind::Url || kind == Kind::Select || kind == Kind::Get || kind == Kind::Clear; }

    static QString usage();
};

} // namespace qv
