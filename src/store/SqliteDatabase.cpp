/*
 * Opens SQLite connections, gives each the SQL functions that predicates and rules use, and hands
 * out prepared statements with typed binding and reading. A connection owns its statements in a
 * cache keyed by SQL text; prepare() lends one out and the SqlStatement's destructor readies it
 * for the next use. Two live statements with the same SQL would therefore share one handle, and
 * statements must be gone before close() finalizes the cache. Failures show as false returns, as
 * the result code behind ok(), or as a StoreError.
 */
#include "store/SqliteDatabase.h"

#include "store/Predicate.h"
#include "store/RuleSqlFunctions.h"

#include <QDateTime>

#include <sqlite3.h>

namespace qv {

namespace {

// Case-insensitive "contains" with Unicode case folding, so that SQL and in-memory
// evaluation of a predicate agree (SQLite's own lower() folds ASCII only).
void icontains(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    // NULL on either side gives 0 rather than SQL's NULL, so a NOT around the call is true for a
    // row without the value.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    const auto *a = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const int alen = sqlite3_value_bytes(argv[0]);
    const auto *b = reinterpret_cast<const char *>(sqlite3_value_text(argv[1]));
    const int blen = sqlite3_value_bytes(argv[1]);
    const QString hay = QString::fromUtf8(a, alen);
    const QString needle = QString::fromUtf8(b, blen);
    sqlite3_result_int(ctx, hay.contains(needle, Qt::CaseInsensitive) ? 1 : 0);
}

} // namespace

SqlStatement::~SqlStatement()
{
    // A moved-from statement has no handle, so only the last holder resets it. Without the reset,
    // a statement left on a row would keep its read transaction open.
    if (stmt_) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
}

void SqlStatement::bind(int index, const QVariant &value)
{
    if (!stmt_)
        return;
    if (isAbsentValue(value)) {
        sqlite3_bind_null(stmt_, index);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::QString: {
        const QByteArray utf8 = value.toString().toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes: this buffer dies at the end of the case,
        // while the binding must last until the statement has run.
        sqlite3_bind_text(stmt_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        break;
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        sqlite3_bind_blob(stmt_, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        break;
    }
    case QMetaType::QDateTime:
        sqlite3_bind_int64(stmt_, index, value.toDateTime().toMSecsSinceEpoch());
        break;
    case QMetaType::Bool:
        sqlite3_bind_int(stmt_, index, value.toBool() ? 1 : 0);
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_bind_double(stmt_, index, value.toDouble());
        break;
    // Integers land here, and so does a type not listed above, as whatever toLongLong() makes of
    // it: 0 when it cannot convert.
    default:
        sqlite3_bind_int64(stmt_, index, value.toLongLong());
        break;
    }
}

void SqlStatement::bindInt(int index, qint64 value)
{
    if (stmt_)
        sqlite3_bind_int64(stmt_, index, value);
}

void SqlStatement::bindText(int index, const QByteArray &utf8)
{
    if (stmt_)
        sqlite3_bind_text(stmt_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void SqlStatement::bindAll(const QVariantList &values, int first)
{
    // With first = 3, two values go to parameters 3 and 4.
    for (int i = 0; i < values.size(); ++i)
        bind(first + i, values[i]);
}

bool SqlStatement::step()
{
    if (!stmt_)
        return false;
    rc_ = sqlite3_step(stmt_);
    return rc_ == SQLITE_ROW;
}

bool SqlStatement::exec()
{
    if (!stmt_)
        return false; // rc_ holds why it could not be prepared
    // Rows are stepped over, so a statement that returns some still runs to its end.
    do {
        rc_ = sqlite3_step(stmt_);
    } while (rc_ == SQLITE_ROW);
    return rc_ == SQLITE_DONE;
}

// NULL reads as 0 here; call isNull() where the difference matters.
qint64 SqlStatement::int64(int col) const { return sqlite3_column_int64(stmt_, col); }
bool SqlStatement::isNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

QByteArrayView SqlStatement::utf8(int col) const
{
    // The text is fetched before the byte count, because fetching it may convert the value to
    // UTF-8 and the count must be that of the converted text.
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, col));
    return p ? QByteArrayView(p, sqlite3_column_bytes(stmt_, col)) : QByteArrayView();
}

QString SqlStatement::text(int col) const
{
    if (isNull(col))
        return {};
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, col));
    const int n = sqlite3_column_bytes(stmt_, col);
    return QString::fromUtf8(p, n);
}

QByteArray SqlStatement::blob(int col) const
{
    if (isNull(col))
        return {};
    const void *p = sqlite3_column_blob(stmt_, col);
    const int n = sqlite3_column_bytes(stmt_, col);
    // SQLite returns a null pointer for a zero-length blob. The empty but non-null array keeps
    // such a blob distinct from NULL, which gave a null array above.
    if (n == 0)
        return QByteArray("");
    return QByteArray(static_cast<const char *>(p), n);
}

int SqlStatement::columnCount() const { return stmt_ ? sqlite3_column_count(stmt_) : 0; }

SqliteDatabase::~SqliteDatabase() { close(); }

void SqliteDatabase::close()
{
    if (!db_)
        return;
    // Finalized before the close: with statements left, sqlite3_close_v2() would only mark the
    // connection and keep it alive until the last one went.
    for (sqlite3_stmt *s : std::as_const(cache_))
        sqlite3_finalize(s);
    cache_.clear();
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

bool SqliteDatabase::fileHasMoved() const
{
    if (!db_)
        return false;
    int moved = 0;
    // Answered by the file system layer from the open file and its path (unlinked, or the
    // path now names another file); an in-memory database never moves.
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK)
        return false;
    return moved != 0;
}

std::unique_ptr<SqliteDatabase> SqliteDatabase::open(const QString &pathOrUri, bool create, bool uri, StoreError *error)
{
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (create)
        flags |= SQLITE_OPEN_CREATE;
    if (uri)
        flags |= SQLITE_OPEN_URI;
    return openWith(pathOrUri, flags, error);
}

std::unique_ptr<SqliteDatabase> SqliteDatabase::openReadOnly(const QString &uri, StoreError *error)
{
    return openWith(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, error);
}

std::unique_ptr<SqliteDatabase> SqliteDatabase::openWith(const QString &pathOrUri, int flags, StoreError *error)
{
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(pathOrUri.toUtf8().constData(), &raw, flags, nullptr);
    // SQLite usually returns a handle even when opening fails. It holds the message, so that is
    // read before the close; closing a null handle does nothing.
    if (rc != SQLITE_OK) {
        if (error)
            *error = {QString::fromLatin1(StoreError::kSqliteDomain), rc,
                      QString::fromUtf8(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)), {}};
        sqlite3_close_v2(raw);
        return nullptr;
    }
    // A unique-constraint failure now reports 2067 instead of 19. StoreError compares the low
    // byte, and 2067 & 0xff is 19 again.
    sqlite3_extended_result_codes(raw, 1);
    // A call that meets another connection's lock retries for up to 10 seconds before it fails
    // with SQLITE_BUSY.
    sqlite3_busy_timeout(raw, 10000);
    // The functions predicates and smart-list rules are written with, on every connection
    // before anyone can run a query on it: a connection without them would answer a rule
    // with "no such function" and a list would stay empty.
    int functionsRc = sqlite3_create_function_v2(raw, "qv_icontains", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                                 icontains, nullptr, nullptr, nullptr);
    if (functionsRc == SQLITE_OK)
        RuleSqlFunctions::installOn(raw, &functionsRc);
    if (functionsRc != SQLITE_OK) {
        if (error)
            *error = {QString::fromLatin1(StoreError::kSqliteDomain), functionsRc,
                      QStringLiteral("the store's SQL functions cannot be installed: ") + QString::fromUtf8(sqlite3_errstr(functionsRc)),
                      {}};
        sqlite3_close_v2(raw);
        return nullptr;
    }
    return std::unique_ptr<SqliteDatabase>(new SqliteDatabase(raw));
}

SqlStatement SqliteDatabase::prepare(const QString &sql)
{
    if (!db_)
        return SqlStatement(this, nullptr, SQLITE_MISUSE);
    auto it = cache_.constFind(sql);
    if (it != cache_.constEnd())
        return SqlStatement(this, it.value());
    sqlite3_stmt *stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_prepare_v3(db_, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    // Empty SQL compiles to no statement yet returns SQLITE_OK, so it is reported as misuse.
    // Failures are not cached: SQL that failed because its table was absent is compiled anew at
    // the next call.
    if (rc != SQLITE_OK || !stmt) {
        sqlite3_finalize(stmt);
        return SqlStatement(this, nullptr, rc != SQLITE_OK ? rc : SQLITE_MISUSE);
    }
    cache_.insert(sql, stmt);
    return SqlStatement(this, stmt);
}

bool SqliteDatabase::exec(const QString &sql)
{
    // Bypasses the statement cache and runs each statement in the text in turn, stopping at the
    // first that fails.
    return db_ && sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

StoreError SqliteDatabase::lastError() const
{
    if (!db_)
        return {QString::fromLatin1(StoreError::kSqliteDomain), SQLITE_MISUSE, QStringLiteral("database is closed"), {}};
    // SQLite keeps just the latest result, so read this before another call on the connection
    // replaces it.
    return {QString::fromLatin1(StoreError::kSqliteDomain), sqlite3_extended_errcode(db_), QString::fromUtf8(sqlite3_errmsg(db_)),
            {}};
}

qint64 SqliteDatabase::changes() const { return db_ ? sqlite3_changes64(db_) : 0; }

bool SqliteDatabase::begin() { return exec(QStringLiteral("BEGIN IMMEDIATE")); }
bool SqliteDatabase::commit() { return exec(QStringLiteral("COMMIT")); }
void SqliteDatabase::rollback()
{
    // After some errors, such as a full disk, SQLite may already have rolled back by itself. A
    // ROLLBACK would then fail and replace the error that lastError() reports.
    if (inTransaction())
        exec(QStringLiteral("ROLLBACK"));
}
// SQLite turns autocommit off at BEGIN and on again when the transaction ends, so this also
// notices a rollback SQLite made by itself.
bool SqliteDatabase::inTransaction() const { return db_ && !sqlite3_get_autocommit(db_); }

} // namespace qv
