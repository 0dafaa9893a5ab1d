#pragma once

#include <QString>

#include <optional>

namespace qv {

// The name of a content's file: "<persistentId>.<type part>". The same name serves for
// the local file and for its copy in the sync folder.
//
// Both halves can come from outside the program (a type identifier offered by another
// application, an identifier written by another machine), so the name is built to stay
// one plain file name inside the content folder and to be distinct for distinct inputs:
// - the identifier must be UUID-shaped (8-4-4-4-12 hexadecimal digits), else there is no name;
// - a type made only of letters, digits, ".", "-" and "_" and at most kMaxTypePartLength long
//   is used as it stands; any other type is reduced to that character set ("/" and blanks
//   become "_"), cut, and suffixed with "~" and a digest of the original text, so two types
//   never share a name ("~" never occurs in a type used as it stands);
// - an absent or empty type is "unknown".
class ContentFileName {
public:
    static constexpr int kMaxTypePartLength = 128;

    static bool isUuidShaped(const QString &persistentId);
    static QString typePart(const QString &type);
    // Nothing when the identifier is not UUID-shaped.
    static std::optional<QString> make(const QString &persistentId, const QString &type);
    // A fresh identifier: upper-case hyphenated UUID text, 36 characters.
    static QString newPersistentId();
};

} // namespace qv
