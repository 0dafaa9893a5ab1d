#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct xcb_connection_t;

namespace qv {

// Reads the CLIPBOARD selection over a private X connection with bounds on time and
// size. Blocking: meant for a worker thread, never the GUI thread.
//
// The reader follows the clipboard's owners itself (XFixes on its own connection). An
// owner is a window and the server time it took the clipboard: programs reuse window ids
// (a program that ends leaves its ids to the next one that connects), so a window alone
// never tells one copy from the next. Every notification is judged on its own, in the
// order the server sent it, against the request it may concern: a request that the server
// passed on to the owner asked is answered by that owner, also after another program
// copied (its answer is that copy's); one that the server could only pass on to a later
// owner ends at once, and its answer is never taken.
//
// As soon as the reader hears of a new owner it asks it for its target list and its text,
// in one go: in a burst of copies an owner may hold the clipboard for a few milliseconds,
// too short for a question, an answer and the next question. A read of that owner later
// takes those answers, however late it comes. A read of the target list of an owner not
// asked so (its news came after the read began, or before this connection listened) asks
// for its text with it in the same way.
class SelectionReader {
public:
    enum class Status {
        Ok,
        NoOwner,     // nobody holds the clipboard
        Refused,     // the owner cannot convert to that target
        Timeout,     // no answer before the deadline
        TooLarge,    // more bytes than allowed
        Malformed,   // an answer that breaks the protocol
        Cancelled,   // the caller gave up (the program quits)
        OwnerLeft,   // the owner asked is gone, or was replaced before it could be asked
        NoConnection,
    };

    struct Result {
        Status status = Status::NoConnection;
        QByteArray data;
        QString typeName; // the property type the owner used (e.g. "ATOM", "UTF8_STRING")
        int format = 8;
    };

    // A program that took the clipboard: its window, and the server time it took it at
    // (0: unknown).
    struct OwnerNews {
        uint32_t owner = 0;
        uint32_t since = 0;
        friend bool operator==(const OwnerNews &, const OwnerNews &) = default;
    };

    SelectionReader();
    ~SelectionReader();
    SelectionReader(const SelectionReader &) = delete;
    SelectionReader &operator=(const SelectionReader &) = delete;

    bool isConnected() const;

    // The window that holds the clipboard; 0 when none.
    uint32_t owner();
    // The owner that holds the clipboard, with the time it took it when this connection
    // heard of it (0 otherwise); {0, 0} when nobody does.
    OwnerNews holder();

    // Reads only from `who` from now on: a request that cannot reach it ends with
    // OwnerLeft. An owner of 0: whoever holds the clipboard at each read.
    void expectOwner(OwnerNews who) { expected_ = who; }
    OwnerNews expectedOwner() const { return expected_; }

    // The owner's TARGETS, as names: the first maxTargets of the list, without the ones
    // whose names are too long to be a format (MimeTypeMapping::isTargetNameTooLong). A
    // list longer than that is read only as far as those (an owner may offer tens of
    // thousands of targets). The list comes within firstAnswerMs (-1: answerTimeoutMs),
    // each chunk of it within answerTimeoutMs of the last: an owner may take seconds to
    // make a long list ready (a Qt program makes an atom of each format's name first, one
    // round trip to the server each).
    Status readTargets(QStringList *targets, int maxTargets, int answerTimeoutMs, const QDeadlineTimer &deadline,
                       const std::function<bool()> &cancelled, int firstAnswerMs = -1);

    // The bytes of one target, incremental transfers included. Each chunk comes within
    // answerTimeoutMs of the last; the answer itself within firstAnswerMs (-1: the same):
    // an owner that answered its target list is at work, and making a large
    // representation ready (a picture encoded, a long list written) can take it longer.
    // An answer of more than maxBytes is TooLarge, or with Beyond::keepHead its first
    // maxBytes (a list whose head is what is wanted), the rest let go.
    enum class Beyond { tooLarge, keepHead };
    Result read(const QString &target, qint64 maxBytes, int answerTimeoutMs, const QDeadlineTimer &deadline,
                const std::function<bool()> &cancelled, int firstAnswerMs = -1, Beyond beyond = Beyond::tooLarge);

    static const char *statusName(Status s);

    // Windows of this program's own connection (its own writes): never asked ahead.
    void setOwnWindows(uint32_t base, uint32_t mask)
    {
        ownBase_ = base;
        ownMask_ = mask;
    }

    // Handles what the connection holds, without waiting, and returns the owners asked
    // ahead since the last call whose questions reached them, oldest first.
    std::vector<OwnerNews> takeOwnerNews();
    // Done with `who`: what was asked of it ahead and not read is let go.
    void forget(OwnerNews who);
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

    // Owners asked ahead and not read yet, at most (the oldest are let go first).
    static constexpr size_t kMaxAskedAhead = 128;
    int askedAheadCount() const { return int(asked_.size()); }
    // How long an owner that was asked before another program copied still has to
    // answer once the reader knows of that copy (an owner that ends is given up at once).
    static constexpr int kReplacedOwnerAnswerMs = 1000;
    // An owner that sends in chunks waits for each chunk to be taken before it answers
    // anyone else: chunks nobody wants any more (too many bytes, or a read that gave up)
    // are taken and dropped until the owner's last one, for this long at most.
    static constexpr int kDrainMs = 10000;
    // Bytes of text asked ahead and read before anyone asked for them, at most (in all):
    // past them the rest is dropped and read again when asked for.
    static constexpr qint64 kMaxAheadBytes = 64ll * 1024 * 1024;
    // An answer up to this many 32-bit units is taken whole as soon as it comes.
    static constexpr uint32_t kWholeAnswerLongs = 16384;
    // An answer in chunks is given room for this many bytes at most before it comes.
    static constexpr qint64 kMaxReservedBytes = 256ll * 1024 * 1024;
    // The most one text asked ahead may hold (the caller's limit per representation).
    void setAskAheadLimit(qint64 bytes) { aheadLimit_ = bytes; }

private:
    struct Request;
    struct AskedAhead {
        OwnerNews who;
        Request *targets = nullptr; // none once a read took it
        Request *text = nullptr;
        std::optional<bool> offersText; // its target list names the text asked ahead
    };
    struct Retired {
        uint32_t window = 0;
        QDeadlineTimer until;
    };
    // What the latest notification said: who holds the clipboard (owner 0: nobody, since
    // is then the departed owner's time).
    struct Holder {
        bool known = false;
        OwnerNews who;
    };
    // Lets a read's request go when the read ends, however it ends.
    class Held;

    // Handles every event the connection holds, the clipboard's news first (the newest
    // owner heard of is asked ahead at once), and returns with none left queued: the
    // caller may wait on the socket next.
    void dispatch();
    // The bookkeeping after the events in hand: chunks that came, retired windows, owners
    // asked in vain, requests nobody holds.
    void settle();
    void handle(const void *event);
    void noteOwner(const void *xfixesEvent, uint32_t sequence);
    void onAnswer(Request &r);
    void onChunk(Request &r);
    // Takes the chunk asked for when it has arrived (`wait`: it has).
    void takeChunk(Request &r, bool wait);
    // Asks `who` for its target list and its text at once, unless it was asked already;
    // whether it asked. An owner asked on its news is handed on by takeOwnerNews().
    enum class AskedBy { news, read };
    bool askAhead(OwnerNews who, AskedBy by);
    // Whether a text asked ahead and answered in chunks is wanted: its owner's target
    // list names it. Undecided until the list is in.
    void decideAhead(AskedAhead &a);
    void startReading(Request &r, qint64 maxBytes);
    // Its chunks dropped from now on; what was read is let go, unless the read keeps it.
    void startDraining(Request &r);
    // Sends a conversion of `target` to `who` from a window of its own (`send`: at once;
    // else with the next flush).
    Request *ask(OwnerNews who, uint32_t target, bool send = true);
    Request *takeAskedAhead(OwnerNews who, uint32_t target);
    void letGo(Request *r);
    // Ends the requests nobody holds and whose owners will write no more.
    void sweep();
    // Whether `who` holds the clipboard as far as the notifications handled tell.
    bool mayHold(OwnerNews who) const;
    // Chunks of `who`'s answers taken so far (a sign that it is at work).
    int progress(const OwnerNews &who) const;
    // Waits until `who` is done with what it was asked ahead, or stays silent for
    // answerTimeoutMs: an owner that sends in chunks may answer nothing else meanwhile
    // (xclip drops what it is asked).
    Status waitUntilIdle(OwnerNews who, int answerTimeoutMs, const QDeadlineTimer &deadline,
                         const std::function<bool()> &cancelled);
    // Waits until `done` holds for `r` (handling every event meanwhile).
    Status waitFor(Request &r, const std::function<bool()> &done, int answerTimeoutMs, const QDeadlineTimer &deadline,
                   const std::function<bool()> &cancelled);
    void destroyWindow(uint32_t window);
    void retire(uint32_t window);
    void dropRetired();
    uint32_t atom(const QString &name);
    QString atomName(uint32_t atom);
    void remember(uint32_t atom, const QString &name);
    bool isOwnWindow(uint32_t window) const { return ownMask_ && (window & ~ownMask_) == ownBase_; }

    xcb_connection_t *conn_ = nullptr;
    uint32_t root_ = 0;
    uint8_t xfixesEvent_ = 0; // 0: the server lacks XFixes; waits are bounded by time only
    uint32_t clipboard_ = 0;
    uint32_t property_ = 0;
    uint32_t targetsAtom_ = 0;
    uint32_t textAtom_ = 0;
    uint32_t incr_ = 0;
    uint32_t ownBase_ = 0;
    uint32_t ownMask_ = 0;
    qint64 aheadLimit_ = 64ll * 1024 * 1024;
    OwnerNews expected_;
    Holder holder_;
    std::optional<OwnerNews> toAsk_; // the newest owner heard of, asked once the events in hand are handled
    std::vector<std::unique_ptr<Request>> requests_;
    std::deque<AskedAhead> asked_;
    std::vector<OwnerNews> news_;
    std::deque<Retired> retired_;
    QHash<QString, uint32_t> atoms_;
    QHash<uint32_t, QString> names_;
};

} // namespace qv
