#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

struct xcb_connection_t;

namespace qv {

// Reads the CLIPBOARD selection over a private X connection with bounds on time and
// size. Blocking: meant for a worker thread, never the GUI thread.
//
// The reader watches the clipboard's owner itself (XFixes on its own connection): a
// request whose owner leaves or is replaced ends at once, instead of waiting out its
// limits for an answer that will never come, and however late the GUI thread notices.
class SelectionReader {
public:
    enum class Status {
        Ok,
        NoOwner,     // nobody holds the clipboard
        Refused,     // the owner cannot convert to that target
        Timeout,     // no answer before the deadline
        TooLarge,    // more bytes than allowed
        Malformed,   // an answer that breaks the protocol
        Cancelled,   // the caller gave up (a newer change arrived)
        OwnerLeft,   // the owner asked is gone or was replaced while the reader waited
        NoConnection,
    };

    struct Result {
        Status status = Status::NoConnection;
        QByteArray data;
        QString typeName; // the property type the owner used (e.g. "ATOM", "UTF8_STRING")
        int format = 8;
    };

    SelectionReader();
    ~SelectionReader();
    SelectionReader(const SelectionReader &) = delete;
    SelectionReader &operator=(const SelectionReader &) = delete;

    bool isConnected() const;

    // The window that holds the clipboard; 0 when none.
    uint32_t owner();

    // Reads only from `window` from now on: a request to another owner, or one whose
    // owner changes while it waits, ends with OwnerLeft. 0 accepts any owner.
    void expectOwner(uint32_t window) { expectedOwner_ = window; }

    // The owner's TARGETS, as names: the first maxTargets of the list, without the ones
    // whose names are too long to be a format (MimeTypeMapping::isTargetNameTooLong).
    Status readTargets(QStringList *targets, int maxTargets, int answerTimeoutMs, const QDeadlineTimer &deadline,
                       const std::function<bool()> &cancelled);

    // The bytes of one target, incremental transfers included.
    Result read(const QString &target, qint64 maxBytes, int answerTimeoutMs, const QDeadlineTimer &deadline,
                const std::function<bool()> &cancelled);

    static const char *statusName(Status s);

    // A program that took the clipboard (its window, and the server time it took it at),
    // as this reader's own connection learnt of it.
    struct OwnerNews {
        uint32_t owner = 0;
        uint32_t since = 0;
    };
    // The owners that took the clipboard since the last call, oldest first (the last 16;
    // none before the last time nobody held it). Reads what the connection holds without
    // waiting.
    std::vector<OwnerNews> takeOwnerNews();
    // The connection's socket: readable when news may have come.
    int fileDescriptor() const;

    // Atom names are remembered to save round trips, but every copy may offer names never
    // seen before: past this many the memory is started afresh.
    static constexpr int kMaxCachedNames = 1024;
    int cachedNameCount() const { return int(names_.size()); }

    // A read that ends before its owner's answer came leaves its window to take the
    // answer: until the answer comes, for this long at most, and this many at most.
    static constexpr int kRetiredWindowMs = 60000;
    static constexpr size_t kMaxRetiredWindows = 64;
    int retiredWindowCount() const { return int(retired_.size()); }

private:
    class RequestWindow;
    struct Retired {
        uint32_t window = 0;
        QDeadlineTimer until;
    };
    void destroyWindow(uint32_t window);
    void retire(uint32_t window);
    void settleRetired(const void *event); // any event: a late answer ends its window
    void dropRetired();                    // the ones past their time
    void note(const void *xfixesEvent); // an XFixes selection notification
    uint32_t atom(const QString &name);
    QString atomName(uint32_t atom);
    void remember(uint32_t atom, const QString &name);

    xcb_connection_t *conn_ = nullptr;
    uint32_t root_ = 0;
    uint8_t xfixesEvent_ = 0; // 0: the server lacks XFixes; waits are bounded by time only
    uint32_t expectedOwner_ = 0;
    std::vector<OwnerNews> news_;
    std::deque<Retired> retired_;
    QHash<QString, uint32_t> atoms_;
    QHash<uint32_t, QString> names_;
};

} // namespace qv
