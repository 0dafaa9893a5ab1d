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
    enum Code { NotLoaded = 1, SchemaTooNew = 2, BadObjectId = 3, HistoryTokenExpired = 134301 };
};

// Thrown for programming errors only (an unknown key in a predicate or a sort, a value
// of the wrong type for an attribute).
class StoreUsageError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

} // namespace qv
