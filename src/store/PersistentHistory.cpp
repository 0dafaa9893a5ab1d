/*
 * Reads and purges the stored record of saves, held in history_transaction and history_change,
 * with its bookkeeping in store_metadata. A reader hands its last token to fetchAfter, which tests
 * it against the purge mark before readTransactions loads the transactions and attaches their
 * changes. Readers with a stored position save it through setConsumerToken, and deleteBefore looks
 * at those positions before it deletes. The deletion and the new purge mark share one database
 * transaction, so a fetch sees both or neither. The fetches and the purge report failure by an
 * empty optional or false, and fill `error` when it is not null.
 */
#include "store/PersistentHistory.h"

#include "store/SqliteDatabase.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <algorithm>

namespace qv {

// The token is written as a string because a JSON number may be held as a double, which is exact
// only up to 2^53: 9007199254740993 could come back as 9007199254740992.
QByteArray HistoryToken::toData() const
{
    QJsonObject o;
    o.insert(QStringLiteral("store"), store.toString(QUuid::WithoutBraces));
    o.insert(QStringLiteral("token"), QString::number(token));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<HistoryToken> HistoryToken::fromData(const QByteArray &data)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QUuid store = QUuid::fromString(o.value(QStringLiteral("store")).toString());
    bool ok = false;
    const qint64 token = o.value(QStringLiteral("token")).toString().toLongLong(&ok);
    // A field that is missing or not a JSON string has become an empty string by now, so it ends
    // here as a null UUID or a failed number. Zero and negative tokens are refused too.
    if (store.isNull() || !ok || token <= 0)
        return std::nullopt;
    return HistoryToken{store, token};
}

namespace {

// The changes after `afterToken` in their order, up to the end of the transaction in which
// they reach `maxChanges`: the token of that transaction, or none when every change was read
// (also when there is none).
std::optional<qint64> lastWholeTokenWithin(SqliteDatabase &db, qint64 afterToken, int maxChanges, StoreError *error)
{
    // Ordering by token first keeps the changes of one transaction together, which the loop needs
    // to notice where a transaction ends.
    SqlStatement c = db.prepare(QStringLiteral("SELECT token FROM history_change WHERE token > ? ORDER BY token, rowid"));
    c.bindInt(1, afterToken);
    qint64 read = 0, token = 0;
    while (c.step()) {
        const qint64 t = c.int64(0);
        // The limit is tested only where a new transaction starts, so none is cut in half. With
        // maxChanges 3 and changes of tokens 5, 5, 6, 6, 7, two are read when 6 starts and four
        // when 7 starts, so the result is 6.
        if (t != token && read >= maxChanges)
            return token;
        token = t;
        ++read;
    }
    // A failed step ends the loop as well, and the none returned then looks like "everything was
    // read"; the caller tells the two apart by `error`.
    if (!c.ok() && error)
        *error = db.lastError();
    return std::nullopt;
}

// `where` becomes part of the SQL text and must contain exactly one placeholder, which `arg`
// fills. The optional upper bound follows it as the second placeholder.
std::optional<QList<HistoryTransaction>> readTransactions(SqliteDatabase &db, const QUuid &store, const QString &where,
                                                          qint64 arg, StoreError *error, std::optional<qint64> throughToken = {})
{
    SqlStatement t = db.prepare(QStringLiteral("SELECT token, timestamp, author, contextName FROM history_transaction WHERE %1%2 ORDER BY token")
                                    .arg(where, throughToken ? QStringLiteral(" AND token <= ?") : QString()));
    t.bindInt(1, arg);
    if (throughToken)
        t.bindInt(2, *throughToken);
    QList<HistoryTransaction> out;
    // Maps a token to its position in `out`, so the rows of the second query find their
    // transaction without a search.
    QHash<qint64, int> index;
    while (t.step()) {
        HistoryTransaction tx;
        tx.token = t.int64(0);
        tx.timestamp = QDateTime::fromMSecsSinceEpoch(t.int64(1), Qt::UTC);
        tx.author = t.text(2);
        tx.contextName = t.text(3);
        index.insert(tx.token, int(out.size()));
        out << tx;
    }
    if (!t.ok()) {
        if (error)
            *error = db.lastError();
        return std::nullopt;
    }
    if (out.isEmpty())
        return out;
    SqlStatement c = db.prepare(QStringLiteral(
        "SELECT token, entity, objectRow, kind, changedAttributes FROM history_change WHERE token >= ? AND token <= ? ORDER BY rowid"));
    c.bindInt(1, out.first().token);
    c.bindInt(2, out.last().token);
    while (c.step()) {
        const auto it = index.constFind(c.int64(0));
        // The token range can include transactions the first query left out: chosen by timestamp,
        // 7 and 9 may match while 8 does not. The changes of 8 are dropped here.
        if (it == index.constEnd())
            continue;
        HistoryChange ch;
        ch.entityName = c.text(1);
        const auto kind = entityFromName(ch.entityName);
        // A change whose entity name is unknown stays in the list with that name, but its objectId
        // keeps the default value.
        if (kind)
            ch.objectId = ObjectId(store, *kind, c.int64(2));
        // The column holds the number of the enum value, so renumbering HistoryChange::Kind would
        // change the meaning of rows already stored.
        ch.kind = HistoryChange::Kind(c.int64(3));
        if (!c.isNull(4))
            ch.changedAttributes = c.text(4).split(QLatin1Char(','), Qt::SkipEmptyParts);
        out[it.value()].changes << ch;
    }
    if (!c.ok()) {
        if (error)
            *error = db.lastError();
        return std::nullopt;
    }
    return out;
}

constexpr const char kConsumerPrefix[] = "history_consumer:";

QString consumerKey(const QString &consumer) { return QLatin1String(kConsumerPrefix) + consumer; }

// "<token>:<ms since 1970 of the last advance>"
std::optional<std::pair<qint64, qint64>> parseConsumer(const QString &value)
{
    // "41:1700000000000" gives 41 and 1700000000000. Token 0 is accepted here, unlike in
    // HistoryToken::fromData.
    const QStringList parts = value.split(QLatin1Char(':'));
    if (parts.size() != 2)
        return std::nullopt;
    bool ok1 = false, ok2 = false;
    const qint64 token = parts[0].toLongLong(&ok1);
    const qint64 at = parts[1].toLongLong(&ok2);
    if (!ok1 || !ok2 || token < 0)
        return std::nullopt;
    return std::make_pair(token, at);
}

qint64 purgedThrough(SqliteDatabase &db)
{
    SqlStatement s = db.prepare(QStringLiteral("SELECT value FROM store_metadata WHERE key = 'history_purged_through'"));
    return s.step() ? s.text(0).toLongLong() : 0;
}

} // namespace

std::optional<QList<HistoryTransaction>> PersistentHistory::fetchAfter(SqliteDatabase &db, const QUuid &store,
                                                                       const std::optional<HistoryToken> &token, StoreError *error,
                                                                       int maxChanges)
{
    // One read transaction, so the purge mark and the rows agree.
    if (!db.exec(QStringLiteral("BEGIN"))) {
        if (error)
            *error = db.lastError();
        return std::nullopt;
    }
    std::optional<QList<HistoryTransaction>> out;
    const qint64 after = token ? token->token : 0;
    // The mark is the last purged token, so an equal token is still good: with a mark of 40, a
    // reader at 40 misses nothing, while one at 39 can no longer get 40. Without a token there is
    // nothing to expire.
    if (token && (token->store != store || token->token < purgedThrough(db))) {
        if (error)
            *error = {QString::fromLatin1(StoreError::kStoreDomain), StoreError::HistoryTokenExpired,
                      QStringLiteral("history token expired"), {}};
    } else {
        // No token from lastWholeTokenWithin means no upper bound, so a failed count has to stop
        // here instead of turning into an unlimited read.
        StoreError countError;
        const std::optional<qint64> through = maxChanges > 0 ? lastWholeTokenWithin(db, after, maxChanges, &countError) : std::nullopt;
        if (!countError.isNull()) {
            if (error)
                *error = countError;
        } else {
            out = readTransactions(db, store, QStringLiteral("token > ?"), after, error, through);
        }
    }
    // Reached on the error paths too; a transaction left open would make the next BEGIN on this
    // connection fail.
    db.exec(QStringLiteral("COMMIT"));
    return out;
}

std::optional<QList<HistoryTransaction>> PersistentHistory::fetchAfter(SqliteDatabase &db, const QUuid &store, const QDateTime &date,
                                                                       StoreError *error)
{
    // There is no token to hold against the purge mark, so this returns whatever is still
    // retained. A transaction of the very same millisecond is left out.
    return readTransactions(db, store, QStringLiteral("timestamp > ?"), date.toMSecsSinceEpoch(), error);
}

bool PersistentHistory::deleteBefore(SqliteDatabase &db, const QDateTime &date, StoreError *error)
{
    auto fail = [&] {
        // The error is copied before the rollback, since a later statement could replace it.
        if (error)
            *error = db.lastError();
        db.rollback();
        return false;
    };
    if (!db.begin())
        return fail();
    qint64 last = 0;
    {
        SqlStatement s = db.prepare(QStringLiteral("SELECT MAX(token) FROM history_transaction WHERE timestamp < ?"));
        s.bindInt(1, date.toMSecsSinceEpoch());
        // MAX without GROUP BY yields one row even when nothing matches, so a missing row means a
        // failure and not an empty history.
        if (!s.step())
            return fail();
        last = s.int64(0);
    }
    {
        // What a live consumer has not read yet stays.
        SqlStatement c = db.prepare(QStringLiteral("SELECT value FROM store_metadata WHERE key >= ? AND key < ?"));
        c.bind(1, QString::fromLatin1(kConsumerPrefix));
        // The upper bound is the prefix with its final ':' replaced by the next character, ';', so
        // the range covers just the keys that start with the prefix.
        c.bind(2, QString::fromLatin1(kConsumerPrefix).chopped(1) + QLatin1Char(char(':' + 1)));
        const qint64 staleBefore = date.toMSecsSinceEpoch() - qint64(kConsumerStaleDays) * 86400 * 1000;
        while (c.step()) {
            const auto consumer = parseConsumer(c.text(0));
            // The slowest live consumer sets the limit: if 100 is the newest old token and a
            // consumer stands at 40, only tokens up to 40 go. A consumer at 0 blocks the purge
            // entirely.
            if (consumer && consumer->second >= staleBefore)
                last = std::min(last, consumer->first);
        }
        if (!c.ok())
            return fail();
    }
    if (last > 0) {
        SqlStatement d = db.prepare(QStringLiteral("DELETE FROM history_change WHERE token <= ?"));
        d.bindInt(1, last);
        if (!d.exec())
            return fail();
        SqlStatement t = db.prepare(QStringLiteral("DELETE FROM history_transaction WHERE token <= ?"));
        t.bindInt(1, last);
        if (!t.exec())
            return fail();
        // Written in the same transaction as the deletes; a mark stored separately could leave a
        // gap that fetchAfter does not notice.
        SqlStatement m = db.prepare(QStringLiteral(
            "INSERT INTO store_metadata(key, value) VALUES ('history_purged_through', ?) "
            "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
        m.bind(1, QString::number(last));
        if (!m.exec())
            return fail();
    }
    if (!db.commit())
        return fail();
    return true;
}

bool PersistentHistory::setConsumerToken(SqliteDatabase &db, const QString &consumer, qint64 token, const QDateTime &now)
{
    SqlStatement m = db.prepare(QStringLiteral(
        "INSERT INTO store_metadata(key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
    m.bind(1, consumerKey(consumer));
    // The time is renewed even when the token has not moved, which keeps an idle consumer from
    // counting as stale in deleteBefore.
    m.bind(2, QStringLiteral("%1:%2").arg(token).arg(now.toMSecsSinceEpoch()));
    return m.exec();
}

std::optional<qint64> PersistentHistory::consumerToken(SqliteDatabase &db, const QString &consumer)
{
    SqlStatement s = db.prepare(QStringLiteral("SELECT value FROM store_metadata WHERE key = ?"));
    s.bind(1, consumerKey(consumer));
    if (!s.step())
        return std::nullopt;
    // A value that cannot be parsed is reported like a missing one.
    const auto parsed = parseConsumer(s.text(0));
    return parsed ? std::optional<qint64>(parsed->first) : std::nullopt;
}

bool PersistentHistory::removeConsumer(SqliteDatabase &db, const QString &consumer)
{
    SqlStatement s = db.prepare(QStringLiteral("DELETE FROM store_metadata WHERE key = ?"));
    s.bind(1, consumerKey(consumer));
    return s.exec();
}

qint64 PersistentHistory::lastToken(SqliteDatabase &db)
{
    // MAX over an empty table is NULL, which IFNULL turns into 0. Only retained transactions
    // count.
    SqlStatement s = db.prepare(QStringLiteral("SELECT IFNULL(MAX(token), 0) FROM history_transaction"));
    return s.step() ? s.int64(0) : 0;
}

} // namespace qv
