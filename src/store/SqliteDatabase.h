#pragma once

#include "store/StoreError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QVariant>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace qv {

class SqliteDatabase;

// A prepared statement borrowed from a connection's cache; reset and unbound when it
// goes out of scope. Values are always bound, never spliced into SQL text.
class SqlStatement {
public:
    // A statement that failed to prepare carries the failure's result code, so that stepping
    // it reports the error instead of an empty result.
    SqlStatement(SqliteDatabase *db, sqlite3_stmt *stmt, int prepareResult = 0)
        : db_(db), stmt_(stmt), rc_(stmt ? 0 : (prepareResult ? prepareResult : kMisuse))
    {
    }
    SqlStatement(SqlStatement &&o) noexcept : db_(o.db_), stmt_(o.stmt_), rc_(o.rc_) { o.stmt_ = nullptr; }
    SqlStatement(const SqlStatement &) = delete;
    SqlStatement &operator=(const SqlStatement &) = delete;
    ~SqlStatement();

    bool isValid() const { return stmt_ != nullptr; }
    // 1-based like SQLite. QDateTime binds as milliseconds since the epoch, bool as 0/1,
    // a null QVariant as NULL.
    void bind(int index, const QVariant &value);
    void bindInt(int index, qint64 value);
    void bindText(int index, const QByteArray &utf8);
    void bindAll(const QVariantList &values, int first = 1);

    // True while a row is available; false at the end or on error (see ok()).
    bool step();
    // Runs to completion; false on error.
    bool exec();
    // False once preparing or stepping failed: "no row" and "could not read" differ.
    bool ok() const { return rc_ == 0 || rc_ == 100 || rc_ == 101; }

    qint64 int64(int col) const;
    bool isNull(int col) const;
    QString text(int col) const;
    // The column's UTF-8 text as SQLite holds it, valid until the next step: for scans that
    // keep nothing of most rows. Null (not just empty) for NULL.
    QByteArrayView utf8(int col) const;
    QByteArray blob(int col) const;
    int columnCount() const;

private:
    static constexpr int kMisuse = 21; // SQLITE_MISUSE
    SqliteDatabase *db_;
    sqlite3_stmt *stmt_;
    int rc_ = 0;
};

// One SQLite connection with a cache of prepared statements. Used by one thread at a
// time (its context's), so it opens with SQLITE_OPEN_NOMUTEX.
class SqliteDatabase {
public:
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase &) = delete;
    SqliteDatabase &operator=(const SqliteDatabase &) = delete;

    // Opens (creating when asked) a file, or a memdb URI for the in-memory store.
    static std::unique_ptr<SqliteDatabase> open(const QString &pathOrUri, bool create, bool uri, StoreError *error);
    // Opens a file URI for reading only (its query may add immutable=1): nothing this
    // connection does can write the file.
    static std::unique_ptr<SqliteDatabase> openReadOnly(const QString &uri, StoreError *error);

    SqlStatement prepare(const QString &sql);
    bool exec(const QString &sql);
    // Last error of this connection as a StoreError.
    StoreError lastError() const;
    qint64 changes() const;
    // Null once closed.
    sqlite3 *handle() const { return db_; }

    bool begin();   // BEGIN IMMEDIATE: a save takes the write lock up front
    bool commit();
    void rollback();
    bool inTransaction() const;

    // Closes the connection; every later statement fails with "database is closed". The
    // last connection of a file that closes checkpoints the write-ahead log and removes it.
    void close();
    bool isClosed() const { return db_ == nullptr; }
    // True when the file this connection opened was deleted, renamed or replaced by
    // another file since: writes would go where no later start finds them.
    bool fileHasMoved() const;

private:
    explicit SqliteDatabase(sqlite3 *db) : db_(db) {}
    static std::unique_ptr<SqliteDatabase> openWith(const QString &pathOrUri, int flags, StoreError *error);
    sqlite3 *db_;
    QHash<QString, sqlite3_stmt *> cache_;
};

} // namespace qv
