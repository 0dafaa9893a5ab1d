#pragma once

#include <QString>

#include <stdexcept>

namespace qv {

// An error of the store: a domain, a code and a description without any copied text.
// Validation errors also name the offending attribute (`key`), so that a save can roll
// back just that change.
struct StoreError {
    QString domain;
    int code = 0;
    QString description;
    QString key;

    bool isNull() const { return domain.isEmpty() && code == 0; }
    QString toString() const
    {
        return QStringLiteral("%1 (%2): %3").arg(domain).arg(code).arg(description);
    }

    static constexpr const char *kSqliteDomain = "SQLite";
    static constexpr const char *kStoreDomain = "QuorvellaStore";
    // Codes of kStoreDomain. 134301 matches the expired-history-token code that the
    // history processing recognises.
    enum Code {
        NotLoaded = 1,
        SchemaTooNew = 2,
        BadObjectId = 3,
        // An update of an object that another context (or process) deleted meanwhile.
        Conflict = 4,
        // A content's bytes could not be written to its file (a full disk, a read-only folder).
        ContentFileUnwritable = 5,
        // The open store file was deleted or replaced by another file.
        StoreFileMoved = 6,
        HistoryTokenExpired = 134301
    };

    // Another connection held the store's write lock for longer than this one waited.
    bool isBusy() const { return domain == QLatin1String(kSqliteDomain) && (code & 0xff) == 5; } // SQLITE_BUSY

    // An error that retrying cannot cure: the change itself is refused (a constraint, a
    // value SQLite cannot take, a conflict). Anything else (a busy, full or unwritable
    // disk, a moved file) may pass, so a save that meets it keeps its changes for the next.
    bool isPermanent() const
    {
        if (domain == QLatin1String(kStoreDomain))
            return code == Conflict;
        if (domain != QLatin1String(kSqliteDomain))
            return false;
        switch (code & 0xff) {
        case 18: // SQLITE_TOOBIG
        case 19: // SQLITE_CONSTRAINT
        case 20: // SQLITE_MISMATCH
        case 25: // SQLITE_RANGE
            return true;
        default:
            return false;
        }
    }
};

// Thrown for programming errors only (an unknown key in a predicate or a sort, a value
// of the wrong type for an attribute).
class StoreUsageError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

} // namespace qv
