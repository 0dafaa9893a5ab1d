#pragma once

#include <QString>

namespace qv {

// The error of a content file's exchange with its sync copy, told to the user in the
// words of the localisation table ("cloud_file.error.*"). Reading a content's copy back
// from the sync folder fails with invalidFilePath (the content names no plain file) or
// readFailed (with what went wrong underneath); the other kinds name the other ways the
// exchange can fail.
struct CloudError {
    enum class Kind { copyFailed, readFailed, localFileNotFound, invalidFilePath, cloudFileNotFound, cloudDisabled };

    Kind kind = Kind::readFailed;
    // What went wrong underneath (copyFailed and readFailed): paths and system messages,
    // never file contents.
    QString underlying;

    // The localisation key of a kind.
    static QString key(Kind kind);
    // The text for the user: the key's text, the underlying description filled in where
    // the kind carries one.
    QString localizedDescription() const;
};

} // namespace qv
