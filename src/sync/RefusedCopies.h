#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

namespace qv {

// Content copies in the sync folder that failed their check (bytes other than the ones the
// record names, or not a regular file), remembered with the state they had: their size,
// modification and status-change times and the digest the record asked for. Such a copy is
// not read again until one of these changes, so a folder full of wrong bytes costs one read
// of each, not one per pass. Safe from any thread; holds at most kMaxEntries names (then it
// starts afresh, and each is read once more).
class RefusedCopies {
public:
    static constexpr int kMaxEntries = 20000;

    struct State {
        qint64 size = 0;
        qint64 mtimeNs = 0;
        qint64 ctimeNs = 0;
        QString expectedSha256;
        friend bool operator==(const State &, const State &) = default;
    };

    // Whether `name` was refused in exactly this state.
    bool isRefused(const QString &name, const State &state) const;
    void remember(const QString &name, const State &state);
    void forget(const QString &name);
    int count() const;

private:
    mutable QMutex mutex_;
    QHash<QString, State> refused_;
};

} // namespace qv
