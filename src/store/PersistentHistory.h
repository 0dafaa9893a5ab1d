#pragma once

#include "store/ObjectId.h"
#include "store/StoreError.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QStringList>

#include <optional>

namespace qv {

class SqliteDatabase;

// One change of a history transaction.
struct HistoryChange {
    enum class Kind { Insert = 0, Update = 1, Delete = 2 };
    QString entityName;
    ObjectId objectId;
    Kind kind = Kind::Insert;
    QStringList changedAttributes; // updates only
};

// One saved transaction as the persistent history recorded it, in the same SQLite
// transaction as the data.
struct HistoryTransaction {
    qint64 token = 0; // increases with every save; never reused
    QDateTime timestamp;
    QString author;      // empty when the context had none
    QString contextName;
    QList<HistoryChange> changes;
};

// A position in the persistent history: the store it belongs to and the token of the
// last transaction read. Stored in the user defaults as data (toData/fromData).
struct HistoryToken {
    QUuid store;
    qint64 token = 0;

    QByteArray toData() const;
    // None for anything that is not a token written by toData().
    static std::optional<HistoryToken> fromData(const QByteArray &data);
    friend bool operator==(const HistoryToken &a, const HistoryToken &b) { return a.store == b.store && a.token == b.token; }
};

// Reading and purging the persistent history on one connection.
class PersistentHistory {
public:
    // Transactions after `token` (all retained history for none). Fails with
    // StoreError::HistoryTokenExpired when history after the token was already purged,
    // or when the token belongs to another store. With `maxChanges`, only the transactions
    // up to the one in which their changes reach that many (the first whole, however large):
    // a reader of a long backlog reads it a part at a time.
    static std::optional<QList<HistoryTransaction>> fetchAfter(SqliteDatabase &db, const QUuid &store,
                                                               const std::optional<HistoryToken> &token, StoreError *error,
                                                               int maxChanges = 0);
    // Transactions recorded after `date`.
    static std::optional<QList<HistoryTransaction>> fetchAfter(SqliteDatabase &db, const QUuid &store, const QDateTime &date,
                                                               StoreError *error);
    // Deletes every transaction recorded before `date`; remembers the purge so that
    // older tokens are known to be expired. History that a consumer has not read yet stays,
    // unless the consumer has not advanced for kConsumerStaleDays before `date`.
    static bool deleteBefore(SqliteDatabase &db, const QDateTime &date, StoreError *error);

    // Consumers: readers of the history with a position of their own (the sync export,
    // "sync-export"), kept in the store so that it survives restarts and moves with the data.
    static constexpr int kConsumerStaleDays = 30;
    // Records that `consumer` has read everything up to `token`, at `now`.
    static bool setConsumerToken(SqliteDatabase &db, const QString &consumer, qint64 token, const QDateTime &now);
    // The consumer's position; none when it has none.
    static std::optional<qint64> consumerToken(SqliteDatabase &db, const QString &consumer);
    static bool removeConsumer(SqliteDatabase &db, const QString &consumer);
    // The newest token of the store (0 when it has no history).
    static qint64 lastToken(SqliteDatabase &db);
};

} // namespace qv
