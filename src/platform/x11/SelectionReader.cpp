#include "platform/x11/SelectionReader.h"

#include "platform/MimeTypeMapping.h"

#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xfixes.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace qv {

namespace {

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <class T>
using XPtr = std::unique_ptr<T, FreeDeleter>;

qint64 remaining(const QDeadlineTimer &a, const QDeadlineTimer &b)
{
    const qint64 ra = a.remainingTime();
    const qint64 rb = b.remainingTime();
    if (ra < 0)
        return rb;
    if (rb < 0)
        return ra;
    return std::min(ra, rb);
}

// X server times and request numbers wrap around; compared the way the server does.
bool earlier(uint32_t a, uint32_t b)
{
    return int32_t(a - b) < 0;
}

} // namespace

// One conversion asked of one owner, from a requestor window of its own, so that a late
// answer to an earlier request can never be taken for the answer to this one. The window
// outlives a request that ends while its owner may still write to it (the reader gave up
// waiting, or the server passed the request on to a later owner): an owner writes its
// answer into the requestor's window, and most programs built on Xlib end on a write to a
// window that is gone, taking their copy with them.
struct SelectionReader::Request {
    enum class Transfer {
        None,     // a whole answer (or none yet)
        Waiting,  // an answer in chunks, not started
        Reading,  // chunks taken as they come
        Draining, // chunks taken and dropped, so that the owner gets to its last one
        Done,     // the last chunk came
        Failed,   // an answer that breaks the protocol
    };

    OwnerNews who;
    uint32_t target = 0;
    uint32_t window = 0;
    uint32_t sequence = 0;    // the conversion's request number on this connection
    bool ahead = false;       // asked ahead, before anyone asked for it
    bool held = true;         // a read, or an owner asked ahead, still wants it
    bool undelivered = false; // the clipboard changed hands before the server passed the request on
    bool ownerGone = false;   // the owner's window ended after it was asked
    // The owner was replaced after it was asked: its answer is still its copy's, until then.
    std::optional<QDeadlineTimer> replaced;
    bool answered = false;
    uint32_t answerProperty = 0; // none: refused
    Transfer transfer = Transfer::None;
    qint64 maxBytes = 0;
    bool tooLarge = false;
    bool keepHead = false; // more than maxBytes: the first maxBytes are the answer
    bool headKept = false; // ... and they came: the rest is dropped
    bool drained = false; // its chunks were dropped (also when it was asked ahead and not wanted then)
    int chunks = 0; // taken so far
    bool chunkAsked = false;   // a chunk is being read (its reply not taken yet)
    bool chunkWhole = false;   // ... whole, or only its size (dropped)
    unsigned int chunkCookie = 0;
    bool whole = false; // the answer was taken whole when it came (data, type, format)
    QByteArray data;
    uint32_t type = 0;
    int format = 8;
    QDeadlineTimer drainUntil;

    bool inTransfer() const
    {
        return transfer == Transfer::Waiting || transfer == Transfer::Reading || transfer == Transfer::Draining;
    }
};

class SelectionReader::Held {
public:
    Held(SelectionReader &reader, Request *r)
        : reader_(reader)
        , r_(r)
    {
    }
    ~Held() { reader_.letGo(r_); }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;

private:
    SelectionReader &reader_;
    Request *r_;
};

SelectionReader::SelectionReader()
{
    int screen = 0;
    conn_ = xcb_connect(nullptr, &screen);
    if (!conn_ || xcb_connection_has_error(conn_)) {
        if (conn_)
            xcb_disconnect(conn_);
        conn_ = nullptr;
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
    for (int i = 0; i < screen && it.rem > 1; ++i)
        xcb_screen_next(&it);
    root_ = it.data->root;
    // Named once here: asking ahead must not wait for a round trip.
    clipboard_ = atom(QStringLiteral("CLIPBOARD"));
    property_ = atom(QStringLiteral("QV_SELECTION"));
    targetsAtom_ = atom(QStringLiteral("TARGETS"));
    textAtom_ = atom(QStringLiteral("UTF8_STRING"));
    incr_ = atom(QStringLiteral("INCR"));

    // Owner changes are reported to this connection too (needs the version handshake).
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(conn_, &xcb_xfixes_id);
    if (ext && ext->present) {
        XPtr<xcb_xfixes_query_version_reply_t> v(xcb_xfixes_query_version_reply(
            conn_, xcb_xfixes_query_version(conn_, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION), nullptr));
        if (v) {
            xfixesEvent_ = uint8_t(ext->first_event + XCB_XFIXES_SELECTION_NOTIFY);
            xcb_xfixes_select_selection_input(conn_, root_, clipboard_,
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                                  | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                                  | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
            xcb_flush(conn_);
        }
    }
}

SelectionReader::~SelectionReader()
{
    // The windows go with the connection.
    if (conn_)
        xcb_disconnect(conn_);
}

bool SelectionReader::isConnected() const
{
    return conn_ && !xcb_connection_has_error(conn_);
}

const char *SelectionReader::statusName(Status s)
{
    switch (s) {
    case Status::Ok: return "ok";
    case Status::NoOwner: return "no owner";
    case Status::Refused: return "refused";
    case Status::Timeout: return "timeout";
    case Status::TooLarge: return "too large";
    case Status::Malformed: return "malformed";
    case Status::Cancelled: return "cancelled";
    case Status::OwnerLeft: return "owner left";
    case Status::NoConnection: return "no connection";
    }
    return "?";
}

SelectionReader::Request *SelectionReader::ask(OwnerNews who, uint32_t target, bool send)
{
    auto r = std::make_unique<Request>();
    r->who = who;
    r->target = target;
    // The owner's window ending tells that no answer will come (an owner that lost the
    // clipboard is no longer named in the clipboard's notifications).
    const uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(conn_, who.owner, XCB_CW_EVENT_MASK, &structure);
    r->window = xcb_generate_id(conn_);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, r->window, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    r->sequence = xcb_convert_selection(conn_, r->window, clipboard_, target, property_, XCB_CURRENT_TIME).sequence;
    if (send)
        xcb_flush(conn_);
    requests_.push_back(std::move(r));
    return requests_.back().get();
}

void SelectionReader::letGo(Request *r)
{
    if (!r)
        return;
    r->held = false;
    // Nobody wants the chunks any more, but the owner answers no one else before its last.
    if (r->transfer == Request::Transfer::Waiting || r->transfer == Request::Transfer::Reading)
        startDraining(*r);
    sweep();
}

void SelectionReader::sweep()
{
    std::erase_if(requests_, [this](const std::unique_ptr<Request> &p) {
        Request &r = *p;
        if (r.held || r.chunkAsked)
            return false;
        using T = Request::Transfer;
        if (r.transfer == T::Draining && !r.ownerGone && !r.drainUntil.hasExpired())
            return false;
        if (!conn_)
            return true;
        // Nothing more comes to the window: refused, answered whole, or its owner gone.
        const bool settled = r.ownerGone || (r.answered && (r.answerProperty == XCB_NONE || r.transfer == T::None
                                                            || r.transfer == T::Done || r.transfer == T::Failed));
        if (settled)
            destroyWindow(r.window);
        else
            retire(r.window);
        return true;
    });
}

void SelectionReader::destroyWindow(uint32_t window)
{
    xcb_destroy_window(conn_, window);
    xcb_flush(conn_);
}

void SelectionReader::retire(uint32_t window)
{
    dropRetired();
    if (retired_.size() >= kMaxRetiredWindows) {
        destroyWindow(retired_.front().window);
        retired_.pop_front();
    }
    retired_.push_back({window, QDeadlineTimer(kRetiredWindowMs)});
}

void SelectionReader::dropRetired()
{
    while (!retired_.empty() && retired_.front().until.hasExpired()) {
        destroyWindow(retired_.front().window);
        retired_.pop_front();
    }
}

void SelectionReader::handle(const void *event)
{
    const auto *e = static_cast<const xcb_generic_event_t *>(event);
    const uint8_t type = e->response_type & 0x7f;
    if (xfixesEvent_ && type == xfixesEvent_) {
        noteOwner(e, e->full_sequence);
        return;
    }
    switch (type) {
    case XCB_SELECTION_NOTIFY: {
        const auto *n = reinterpret_cast<const xcb_selection_notify_event_t *>(e);
        for (const std::unique_ptr<Request> &r : requests_) {
            if (r->window == n->requestor && !r->answered) {
                r->answered = true;
                r->answerProperty = n->property;
                onAnswer(*r);
                return;
            }
        }
        // The late answer to a read that ended: the owner wrote it before it said so.
        for (auto it = retired_.begin(); it != retired_.end(); ++it) {
            if (it->window == n->requestor) {
                destroyWindow(it->window);
                retired_.erase(it);
                return;
            }
        }
        return;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto *p = reinterpret_cast<const xcb_property_notify_event_t *>(e);
        if (p->state != XCB_PROPERTY_NEW_VALUE || p->atom != property_)
            return;
        for (const std::unique_ptr<Request> &r : requests_) {
            if (r->window == p->window) {
                if (r->transfer == Request::Transfer::Reading || r->transfer == Request::Transfer::Draining)
                    onChunk(*r);
                return;
            }
        }
        return;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto *d = reinterpret_cast<const xcb_destroy_notify_event_t *>(e);
        for (const std::unique_ptr<Request> &r : requests_)
            if (r->who.owner == d->window && !earlier(e->full_sequence, r->sequence))
                r->ownerGone = true;
        return;
    }
    default:
        return; // errors about windows gone meanwhile, changes of watched windows
    }
}

void SelectionReader::noteOwner(const void *xfixesEvent, uint32_t sequence)
{
    const auto *n = static_cast<const xcb_xfixes_selection_notify_event_t *>(xfixesEvent);
    const bool taken = n->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER && n->owner != XCB_NONE;
    // For a departure, the time is the one the departed owner took the clipboard at.
    const OwnerNews news{taken ? n->owner : 0, n->selection_timestamp};
    holder_ = {true, news};
    for (const std::unique_ptr<Request> &p : requests_) {
        Request &r = *p;
        const OwnerNews &who = r.who;
        if (taken && news.owner == who.owner && (who.since == 0 || news.since == who.since))
            continue; // its own owner's news, heard after it was asked
        if (who.since != 0 && earlier(news.since, who.since))
            continue; // about an owner before it, heard late
        if (earlier(sequence, r.sequence)) {
            // The clipboard changed hands before the server took the request: it went to
            // the later owner, whose answer is not this owner's copy.
            if (!r.answered)
                r.undelivered = true;
        } else if (!r.replaced) {
            r.replaced = QDeadlineTimer(kReplacedOwnerAnswerMs);
        }
    }
    if (taken && !isOwnWindow(news.owner))
        toAsk_ = news;
    else
        toAsk_.reset();
}

void SelectionReader::onAnswer(Request &r)
{
    if (r.undelivered || r.answerProperty == XCB_NONE)
        return;
    // A small answer is taken whole at once, in the round trip that tells its kind: one
    // round trip per answer keeps the reader free for the next owner of a burst. A large
    // one is left to the read; one in chunks waits until it is known to be wanted.
    XPtr<xcb_get_property_reply_t> head(xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, r.window, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, kWholeAnswerLongs), nullptr));
    if (head && head->type == incr_) {
        r.transfer = Request::Transfer::Waiting;
    } else if (head && head->type != XCB_NONE && head->bytes_after == 0
               && (head->format == 8 || head->format == 16 || head->format == 32)) {
        r.data = QByteArray(static_cast<const char *>(xcb_get_property_value(head.get())),
                            xcb_get_property_value_length(head.get()));
        r.type = head->type;
        r.format = head->format;
        r.whole = true;
        xcb_delete_property(conn_, r.window, property_);
        xcb_flush(conn_);
    }
    if (!r.ahead)
        return;
    for (AskedAhead &a : asked_) {
        if (!(a.who == r.who))
            continue;
        if (r.target == targetsAtom_ && r.whole && r.format == 32) {
            const auto *atoms = reinterpret_cast<const uint32_t *>(r.data.constData());
            const qsizetype count = r.data.size() / 4;
            a.offersText = std::find(atoms, atoms + count, textAtom_) != atoms + count;
        } else if (r.target == targetsAtom_) {
            a.offersText = false; // no list to read it from
        }
        decideAhead(a);
        return;
    }
}

void SelectionReader::decideAhead(AskedAhead &a)
{
    Request *text = a.text;
    if (!text || text->transfer != Request::Transfer::Waiting)
        return;
    if (!a.offersText) {
        if (a.targets && !a.targets->undelivered && !(a.targets->answered && a.targets->answerProperty == XCB_NONE))
            return; // its list is on its way
        a.offersText = false;
    }
    qint64 aheadBytes = 0;
    for (const std::unique_ptr<Request> &r : requests_)
        if (r->ahead && r->held)
            aheadBytes += r->data.size();
    if (*a.offersText && aheadBytes < kMaxAheadBytes)
        startReading(*text, aheadLimit_);
    else
        startDraining(*text); // an owner that answers every target with its one format
}

void SelectionReader::startReading(Request &r, qint64 maxBytes)
{
    r.maxBytes = maxBytes;
    if (r.transfer == Request::Transfer::Reading)
        return;
    r.transfer = Request::Transfer::Reading;
    // Room for as much as may be taken, at once: growing the buffer chunk by chunk copies
    // what came so far each time it doubles, tens of megabytes at a time on this thread,
    // long enough for a copy made meanwhile to come and go unasked (owners seldom say the
    // size ahead). Only the pages the chunks fill are used; the rest goes at the end.
    if (r.data.isEmpty())
        r.data.reserve(std::min(maxBytes, kMaxReservedBytes));
    xcb_delete_property(conn_, r.window, property_); // asks for the first chunk
    xcb_flush(conn_);
}

void SelectionReader::startDraining(Request &r)
{
    const bool started = r.transfer == Request::Transfer::Reading;
    r.transfer = Request::Transfer::Draining;
    r.drained = true;
    if (!r.headKept)
        r.data = QByteArray();
    r.drainUntil = QDeadlineTimer(kDrainMs);
    if (!started) {
        xcb_delete_property(conn_, r.window, property_);
        xcb_flush(conn_);
    }
}

void SelectionReader::onChunk(Request &r)
{
    // The chunk is asked for here and taken when it arrives (takeChunk()): a large one
    // takes a while on a busy machine, and the clipboard's news must not wait for it.
    if (r.chunkAsked)
        takeChunk(r, true); // its answer came before this notice
    if (r.transfer != Request::Transfer::Reading && r.transfer != Request::Transfer::Draining)
        return;
    ++r.chunks;
    if (r.replaced)
        r.replaced = QDeadlineTimer(kReplacedOwnerAnswerMs); // it still sends
    // Read whole, a chunk is deleted by the read, which asks the owner for the next one.
    // One that is dropped is not read: only its size is asked for.
    const bool reading = r.transfer == Request::Transfer::Reading;
    r.chunkWhole = reading;
    const qint64 room = r.maxBytes - r.data.size();
    const uint32_t longs = reading ? uint32_t(std::clamp<qint64>(room / 4 + 1, 0, 0x3fffffff)) : 0;
    r.chunkCookie = xcb_get_property(conn_, 1, r.window, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, longs).sequence;
    r.chunkAsked = true;
    xcb_flush(conn_);
}

void SelectionReader::takeChunk(Request &r, bool wait)
{
    xcb_get_property_reply_t *reply = nullptr;
    if (wait) {
        reply = xcb_get_property_reply(conn_, xcb_get_property_cookie_t{r.chunkCookie}, nullptr);
    } else {
        void *answer = nullptr;
        xcb_generic_error_t *error = nullptr;
        if (!xcb_poll_for_reply(conn_, r.chunkCookie, &answer, &error))
            return; // not here yet
        std::free(error);
        reply = static_cast<xcb_get_property_reply_t *>(answer);
    }
    r.chunkAsked = false;
    XPtr<xcb_get_property_reply_t> chunk(reply);
    if (!chunk || chunk->type == XCB_NONE) {
        r.transfer = Request::Transfer::Failed; // no chunk where the owner said it wrote one
        return;
    }
    const int len = xcb_get_property_value_length(chunk.get());
    const bool empty = len == 0 && chunk->bytes_after == 0;
    if (empty) { // the last one (deleted by the read)
        r.transfer = Request::Transfer::Done;
        r.data.squeeze();
        r.type = chunk->type;
        r.format = chunk->format ? chunk->format : 8;
        return;
    }
    const bool reading = r.transfer == Request::Transfer::Reading && r.chunkWhole;
    const qint64 room = r.maxBytes - r.data.size();
    if (reading && r.keepHead && (chunk->bytes_after > 0 || len > room)) {
        // As much as was wanted: the head of this chunk; the rest of the answer is dropped.
        r.data.append(static_cast<const char *>(xcb_get_property_value(chunk.get())), std::min<qint64>(len, room));
        r.type = chunk->type;
        r.format = chunk->format ? chunk->format : 8;
        r.headKept = true;
    }
    if (chunk->bytes_after > 0) {
        // Not read whole (dropped, or more than there is room for): so not deleted.
        xcb_delete_property(conn_, r.window, property_);
        xcb_flush(conn_);
        if (r.transfer == Request::Transfer::Reading) {
            r.tooLarge = !r.headKept;
            startDraining(r);
        }
        return;
    }
    if (!reading)
        return; // let go meanwhile: the next one is dropped
    if (len > room) {
        r.tooLarge = !r.headKept;
        startDraining(r);
        return;
    }
    r.data.append(static_cast<const char *>(xcb_get_property_value(chunk.get())), len);
}

void SelectionReader::dispatch()
{
    if (!isConnected())
        return;
    // The clipboard's news first: the newest owner is asked ahead before answers and
    // chunks of earlier ones are taken (each is a round trip), so that a steady stream of
    // chunks never keeps a new owner waiting to be asked.
    std::deque<XPtr<xcb_generic_event_t>> batch;
    for (;;) {
        xcb_generic_event_t *ev = xcb_poll_for_event(conn_);
        if (!ev) {
            settle();
            // Looking for a reply, and even sending a request, reads whatever the socket
            // holds into the connection's queue, the clipboard's news included; the caller
            // then waits on the socket, which does not wake for what is queued already: a
            // new owner would be heard only with the next event, often too late to be
            // asked. So nothing is left queued here.
            ev = xcb_poll_for_queued_event(conn_);
            if (!ev)
                break;
        }
        batch.push_back(XPtr<xcb_generic_event_t>(ev));
        // Handling an answer takes a round trip, and what comes meanwhile is queued: news
        // among it is handled before the next answer.
        while (!batch.empty()) {
            while (xcb_generic_event_t *queued = xcb_poll_for_queued_event(conn_))
                batch.push_back(XPtr<xcb_generic_event_t>(queued));
            for (auto it = batch.begin(); it != batch.end();) {
                if (xfixesEvent_ && ((*it)->response_type & 0x7f) == xfixesEvent_) {
                    handle(it->get());
                    it = batch.erase(it);
                } else {
                    ++it;
                }
            }
            if (toAsk_) {
                const OwnerNews who = *toAsk_;
                toAsk_.reset();
                askAhead(who, AskedBy::news);
            }
            if (!batch.empty()) {
                handle(batch.front().get());
                batch.pop_front();
            }
        }
    }
}

void SelectionReader::settle()
{
    for (const std::unique_ptr<Request> &r : requests_)
        if (r->chunkAsked)
            takeChunk(*r, false);
    dropRetired();
    // Owners asked ahead that turned out to be replaced before they could be asked.
    for (auto it = asked_.begin(); it != asked_.end();) {
        if ((!it->targets || it->targets->undelivered) && (!it->text || it->text->undelivered)) {
            letGo(it->targets);
            letGo(it->text);
            it = asked_.erase(it);
        } else {
            ++it;
        }
    }
    sweep();
}

bool SelectionReader::askAhead(OwnerNews who, AskedBy by)
{
    if (!xfixesEvent_ || !mayHold(who))
        return false;
    for (const AskedAhead &a : asked_)
        if (a.who == who)
            return false;
    AskedAhead a;
    a.who = who;
    // Both go to the server in one write: the server hands a conversion to whoever owns
    // the clipboard when it takes the request. A thread held between two writes on a busy
    // machine had its text ask reach the server only after the next copy had taken the
    // clipboard, while this owner had answered its targets and was leaving.
    a.targets = ask(who, targetsAtom_, false);
    a.targets->ahead = true;
    a.text = ask(who, textAtom_, false);
    a.text->ahead = true;
    xcb_flush(conn_);
    asked_.push_back(a);
    if (by == AskedBy::news) // a read's owner is being read already
        news_.push_back(who);
    while (asked_.size() > kMaxAskedAhead) {
        letGo(asked_.front().targets);
        letGo(asked_.front().text);
        asked_.pop_front();
    }
    if (news_.size() > kMaxAskedAhead)
        news_.erase(news_.begin());
    return true;
}

SelectionReader::Request *SelectionReader::takeAskedAhead(OwnerNews who, uint32_t target)
{
    for (AskedAhead &a : asked_) {
        if (!(a.who == who))
            continue;
        Request **slot = target == targetsAtom_ ? &a.targets : target == textAtom_ ? &a.text : nullptr;
        if (!slot || !*slot || (*slot)->undelivered)
            return nullptr;
        return std::exchange(*slot, nullptr);
    }
    return nullptr;
}

bool SelectionReader::mayHold(OwnerNews who) const
{
    if (!holder_.known)
        return true; // nothing heard since connecting: the request's own fate will tell
    const OwnerNews &h = holder_.who;
    if (h.owner != 0 && h.owner == who.owner && (who.since == 0 || h.since == who.since))
        return true;
    // Its own news is still on its way (the caller heard of it first).
    return who.since != 0 && earlier(h.since, who.since);
}

void SelectionReader::forget(OwnerNews who)
{
    for (auto it = asked_.begin(); it != asked_.end();) {
        if (it->who == who) {
            letGo(it->targets);
            letGo(it->text);
            it = asked_.erase(it);
        } else {
            ++it;
        }
    }
}

int SelectionReader::fileDescriptor() const
{
    return conn_ ? xcb_get_file_descriptor(conn_) : -1;
}

std::vector<SelectionReader::OwnerNews> SelectionReader::takeOwnerNews()
{
    dispatch();
    std::vector<OwnerNews> out;
    for (const OwnerNews &n : std::exchange(news_, {}))
        for (const AskedAhead &a : asked_)
            if (a.who == n)
                out.push_back(n);
    return out;
}

int SelectionReader::progress(const OwnerNews &who) const
{
    int chunks = 0;
    for (const std::unique_ptr<Request> &q : requests_)
        if (q->who == who)
            chunks += q->chunks;
    return chunks;
}

SelectionReader::Status SelectionReader::waitUntilIdle(OwnerNews who, int answerTimeoutMs, const QDeadlineTimer &deadline,
                                                       const std::function<bool()> &cancelled)
{
    QDeadlineTimer quiet(answerTimeoutMs);
    int chunks = progress(who);
    for (;;) {
        dispatch();
        // Its text asked ahead may still turn out to come in chunks; chunks nobody wants
        // are being dropped.
        const bool busy = std::any_of(requests_.begin(), requests_.end(), [&who](const std::unique_ptr<Request> &q) {
            if (!(q->who == who) || q->ownerGone || q->undelivered)
                return false;
            using T = Request::Transfer;
            return (q->ahead && !q->answered) || q->transfer == T::Waiting || q->transfer == T::Draining;
        });
        if (!busy)
            return Status::Ok;
        if (xcb_connection_has_error(conn_))
            return Status::NoConnection;
        if (cancelled && cancelled())
            return Status::Cancelled;
        if (deadline.hasExpired())
            return Status::Timeout;
        if (const int now = progress(who); now != chunks) {
            chunks = now;
            quiet = QDeadlineTimer(answerTimeoutMs);
        }
        if (quiet.hasExpired())
            return Status::Ok; // an owner that stays silent answers the next question, if any
        pollfd p{xcb_get_file_descriptor(conn_), POLLIN, 0};
        const qint64 left = remaining(quiet, deadline);
        ::poll(&p, 1, int(left < 0 ? 50 : std::min<qint64>(left, 50)));
    }
}

SelectionReader::Status SelectionReader::waitFor(Request &r, const std::function<bool()> &done, int answerTimeoutMs,
                                                 const QDeadlineTimer &deadline, const std::function<bool()> &cancelled)
{
    QDeadlineTimer answer(answerTimeoutMs);
    // An owner that sends in chunks answers nothing else meanwhile: chunks of any of its
    // answers show it at work.
    int chunks = progress(r.who);
    for (;;) {
        dispatch();
        if (r.undelivered)
            return Status::OwnerLeft;
        if (done())
            return Status::Ok;
        if (r.ownerGone && !r.chunkAsked) // a chunk asked for still comes: it may be the last
            return Status::OwnerLeft;
        if (xcb_connection_has_error(conn_))
            return Status::NoConnection;
        if (cancelled && cancelled())
            return Status::Cancelled;
        if (const int now = progress(r.who); now != chunks) { // each chunk has its own time
            chunks = now;
            answer = QDeadlineTimer(answerTimeoutMs);
            if (r.replaced)
                r.replaced = QDeadlineTimer(kReplacedOwnerAnswerMs);
        }
        qint64 left = remaining(answer, deadline);
        if (r.replaced) {
            const qint64 grace = r.replaced->remainingTime();
            left = left < 0 ? grace : std::min(left, grace);
        }
        if (left == 0)
            return r.replaced ? Status::OwnerLeft : Status::Timeout;
        pollfd p{xcb_get_file_descriptor(conn_), POLLIN, 0};
        // Short slices keep cancellation prompt.
        ::poll(&p, 1, int(left < 0 ? 50 : std::min<qint64>(left, 50)));
    }
}

uint32_t SelectionReader::atom(const QString &name)
{
    const auto it = atoms_.constFind(name);
    if (it != atoms_.cend())
        return *it;
    const QByteArray latin = name.toLatin1();
    XPtr<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, uint16_t(latin.size()), latin.constData()), nullptr));
    const uint32_t a = r ? r->atom : XCB_NONE;
    if (a != XCB_NONE)
        remember(a, name);
    return a;
}

void SelectionReader::remember(uint32_t a, const QString &name)
{
    if (MimeTypeMapping::isTargetNameTooLong(name))
        return;
    if (names_.size() >= kMaxCachedNames) {
        names_.clear();
        atoms_.clear();
    }
    names_.insert(a, name);
    atoms_.insert(name, a);
}

QString SelectionReader::atomName(uint32_t a)
{
    const auto it = names_.constFind(a);
    if (it != names_.cend())
        return *it;
    XPtr<xcb_get_atom_name_reply_t> r(xcb_get_atom_name_reply(conn_, xcb_get_atom_name(conn_, a), nullptr));
    if (!r)
        return {};
    const QString name = QString::fromLatin1(xcb_get_atom_name_name(r.get()), xcb_get_atom_name_name_length(r.get()));
    remember(a, name);
    return name;
}

SelectionReader::OwnerNews SelectionReader::holder()
{
    const uint32_t now = owner();
    dispatch(); // what happened before the answer
    if (now == XCB_NONE)
        return {};
    return {now, holder_.known && holder_.who.owner == now ? holder_.who.since : 0u};
}

uint32_t SelectionReader::owner()
{
    if (!isConnected())
        return 0;
    XPtr<xcb_get_selection_owner_reply_t> r(
        xcb_get_selection_owner_reply(conn_, xcb_get_selection_owner(conn_, clipboard_), nullptr));
    return r ? r->owner : 0;
}

SelectionReader::Result SelectionReader::read(const QString &target, qint64 maxBytes, int answerTimeoutMs,
                                              const QDeadlineTimer &deadline, const std::function<bool()> &cancelled,
                                              int firstAnswerMs, Beyond beyond)
{
    const bool keepHead = beyond == Beyond::keepHead;
    Result res;
    if (!isConnected())
        return res;
    const uint32_t targetAtom = atom(target);
    if (targetAtom == XCB_NONE) {
        res.status = Status::Malformed;
        return res;
    }
    OwnerNews who = expected_;
    if (who.owner == XCB_NONE) {
        who = holder();
        if (who.owner == XCB_NONE) {
            res.status = Status::NoOwner;
            return res;
        }
    } else {
        dispatch();
        if (who.since == 0 && holder_.known && holder_.who.owner == who.owner)
            who.since = holder_.who.since;
    }

    using T = Request::Transfer;
    Request *r = takeAskedAhead(who, targetAtom);
    std::optional<Held> held;
    for (;;) {
        if (!r) {
            // An owner that sends in chunks may answer nothing else until its last chunk
            // (xclip drops what it is asked meanwhile).
            res.status = waitUntilIdle(who, answerTimeoutMs, deadline, cancelled);
            if (res.status != Status::Ok)
                return res;
            // Its news may have come during the wait (the caller can hear of an owner
            // before this connection does): what the news asked it while it held the
            // clipboard is its answer, however many copies were made since.
            r = takeAskedAhead(who, targetAtom);
        }
        if (!r) {
            if (!mayHold(who)) {
                res.status = Status::OwnerLeft; // a later copy holds it: nothing to ask
                return res;
            }
            // An owner this reader has not asked ahead (its news comes after the read
            // began, or never: the reader connected after the copy) is asked for its text
            // with its list all the same, as the news would have: an owner that answers
            // one request and exits then answers its text, not the first format read.
            if (targetAtom == targetsAtom_ && askAhead(who, AskedBy::read))
                r = takeAskedAhead(who, targetAtom);
            if (!r)
                r = ask(who, targetAtom);
        }
        held.emplace(*this, r);
        res.status = waitFor(*r, [r] { return r->answered; }, firstAnswerMs < 0 ? answerTimeoutMs : firstAnswerMs,
                             deadline, cancelled);
        if (res.status != Status::Ok)
            return res;
        // Asked ahead and dropped unread (more text was read ahead than is held for
        // later): it is wanted now, so it is asked again once its chunks are dropped.
        if (!r->ahead || !r->drained || r->tooLarge)
            break;
        held.reset();
        r = nullptr;
    }
    if (r->answerProperty == XCB_NONE) {
        res.status = Status::Refused;
        return res;
    }

    // The answer gathered in the request, whole or from its last chunk.
    const auto gathered = [&] {
        res.data = std::move(r->data);
        res.typeName = atomName(r->type);
        res.format = r->format;
        res.status = Status::Ok;
        return res;
    };
    if (r->whole) {
        if (r->data.size() > maxBytes) {
            if (!keepHead) {
                res.status = Status::TooLarge;
                return res;
            }
            r->data.truncate(maxBytes);
        }
        return gathered();
    }
    if (r->transfer == T::None) {
        XPtr<xcb_get_property_reply_t> head(xcb_get_property_reply(
            conn_, xcb_get_property(conn_, 0, r->window, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
        if (!head || head->type == XCB_NONE) {
            res.status = Status::Malformed;
            return res;
        }
        if (head->type != incr_) {
            if (head->format != 8 && head->format != 16 && head->format != 32) {
                res.status = Status::Malformed;
                return res;
            }
            const bool headOnly = qint64(head->bytes_after) > maxBytes;
            if (headOnly && !keepHead) {
                res.status = Status::TooLarge;
                return res;
            }
            // Only its head is asked for, and then it is deleted here (a read that leaves
            // bytes after it does not delete it).
            const uint32_t longs = headOnly ? uint32_t(maxBytes / 4) : (head->bytes_after + 3) / 4;
            XPtr<xcb_get_property_reply_t> body(xcb_get_property_reply(
                conn_, xcb_get_property(conn_, 1, r->window, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, longs), nullptr));
            if (headOnly) {
                xcb_delete_property(conn_, r->window, property_);
                xcb_flush(conn_);
            }
            if (!body) {
                res.status = Status::Malformed;
                return res;
            }
            res.data = QByteArray(static_cast<const char *>(xcb_get_property_value(body.get())),
                                  xcb_get_property_value_length(body.get()));
            if (res.data.size() > maxBytes)
                res.data.truncate(maxBytes);
            res.typeName = atomName(body->type);
            res.format = body->format;
            res.status = Status::Ok;
            return res;
        }
        r->transfer = T::Waiting;
    }

    // Incremental transfer: deleting the property asks for the next chunk; an empty
    // chunk ends it. Chunks are taken as they come (also while other reads wait).
    r->keepHead = keepHead;
    if (r->transfer == T::Waiting || r->transfer == T::Reading)
        startReading(*r, maxBytes);
    res.status = waitFor(*r, [r] { return !r->inTransfer() || r->tooLarge || r->headKept; }, answerTimeoutMs, deadline,
                         cancelled);
    if (res.status != Status::Ok)
        return res;
    if (r->headKept)
        return gathered();
    if (r->tooLarge || (r->transfer == T::Done && r->data.size() > maxBytes)) {
        res.status = Status::TooLarge;
        return res;
    }
    if (r->transfer != T::Done) {
        res.status = Status::Malformed;
        return res;
    }
    return gathered();
}

SelectionReader::Status SelectionReader::readTargets(QStringList *targets, int maxTargets, int answerTimeoutMs,
                                                     const QDeadlineTimer &deadline,
                                                     const std::function<bool()> &cancelled, int firstAnswerMs)
{
    targets->clear();
    // Only as much of the list as the targets read from it.
    const qint64 listBytes = std::clamp<qint64>(qint64(maxTargets) * 4, 4, 64 * 1024);
    const Result r = read(QStringLiteral("TARGETS"), listBytes, answerTimeoutMs, deadline, cancelled, firstAnswerMs, Beyond::keepHead);
    if (r.status != Status::Ok)
        return r.status;
    if (r.format != 32 || (r.typeName != QLatin1String("ATOM") && r.typeName != QLatin1String("TARGETS"))
        || r.data.size() % 4 != 0)
        return Status::Malformed;

    const qsizetype count = std::min<qsizetype>(r.data.size() / 4, maxTargets);
    std::vector<uint32_t> atoms(static_cast<size_t>(count));
    std::memcpy(atoms.data(), r.data.constData(), size_t(count) * 4);

    // Ask for all unknown names at once: one round trip instead of one per target.
    QHash<uint32_t, QString> found;
    std::vector<std::pair<uint32_t, xcb_get_atom_name_cookie_t>> pending;
    for (uint32_t a : atoms) {
        if (a == XCB_NONE || found.contains(a))
            continue;
        if (const auto it = names_.constFind(a); it != names_.cend())
            found.insert(a, *it);
        else
            pending.emplace_back(a, xcb_get_atom_name(conn_, a));
    }
    for (auto &[a, cookie] : pending) {
        xcb_generic_error_t *err = nullptr;
        XPtr<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(conn_, cookie, &err));
        std::free(err);
        if (!reply)
            continue; // an atom that does not exist: nothing to read under it
        const int length = xcb_get_atom_name_name_length(reply.get());
        if (length > MimeTypeMapping::kMaxTargetNameBytes)
            continue; // never a format; not worth keeping
        const QString name = QString::fromLatin1(xcb_get_atom_name_name(reply.get()), length);
        remember(a, name);
        found.insert(a, name);
    }
    for (uint32_t a : atoms) {
        const QString name = found.value(a);
        if (!name.isEmpty() && !targets->contains(name))
            targets->append(name);
    }
    return Status::Ok;
}

} // namespace qv
