#include "platform/x11/SelectionReader.h"

#include "platform/MimeTypeMapping.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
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

// Waits for the first event that `match` accepts. A clipboard owner notification (event
// type `ownerEvent`) is handed to `noteOwner` and asks `ownerStays` whether to go on
// waiting; any other event goes to `other`.
SelectionReader::Status waitFor(xcb_connection_t *c, const std::function<bool(const xcb_generic_event_t *)> &match,
                                XPtr<xcb_generic_event_t> *out, int answerTimeoutMs, const QDeadlineTimer &deadline,
                                const std::function<bool()> &cancelled, uint8_t ownerEvent,
                                const std::function<bool()> &ownerStays,
                                const std::function<void(const xcb_generic_event_t *)> &noteOwner,
                                const std::function<void(const xcb_generic_event_t *)> &other)
{
    const QDeadlineTimer answer(answerTimeoutMs);
    for (;;) {
        bool ownerNews = false;
        while (xcb_generic_event_t *ev = xcb_poll_for_event(c)) {
            XPtr<xcb_generic_event_t> e(ev);
            if (match(e.get())) {
                *out = std::move(e);
                return SelectionReader::Status::Ok;
            }
            if (ownerEvent && (e->response_type & 0x7f) == ownerEvent) {
                ownerNews = true;
                noteOwner(e.get());
            } else {
                other(e.get());
            }
        }
        if (ownerNews && !ownerStays())
            return SelectionReader::Status::OwnerLeft;
        if (xcb_connection_has_error(c))
            return SelectionReader::Status::NoConnection;
        if (cancelled && cancelled())
            return SelectionReader::Status::Cancelled;
        const qint64 left = remaining(answer, deadline);
        if (left == 0)
            return SelectionReader::Status::Timeout;
        // Asking for the owner was a round trip: xcb may have queued the very answer we
        // wait for meanwhile, which poll() would no longer see on the socket. Look at the
        // queue again before sleeping.
        if (ownerNews)
            continue;
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        // Short slices keep cancellation prompt.
        ::poll(&p, 1, int(left < 0 ? 50 : std::min<qint64>(left, 50)));
    }
}

} // namespace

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

    // Owner changes are reported to this connection too (needs the version handshake).
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(conn_, &xcb_xfixes_id);
    if (ext && ext->present) {
        XPtr<xcb_xfixes_query_version_reply_t> v(xcb_xfixes_query_version_reply(
            conn_, xcb_xfixes_query_version(conn_, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION), nullptr));
        if (v) {
            xfixesEvent_ = uint8_t(ext->first_event + XCB_XFIXES_SELECTION_NOTIFY);
            xcb_xfixes_select_selection_input(conn_, root_, atom(QStringLiteral("CLIPBOARD")),
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                                  | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                                  | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
            xcb_flush(conn_);
        }
    }
}

// A requestor window of its own for every read, so that a late answer to an earlier
// read that timed out can never be taken for the answer to this one. The window outlives
// a read that ends while its request may still be answered (the reader gave up waiting,
// or the owner was replaced: the server then hands the request to the new owner): an
// owner writes its answer into the requestor's window, and most programs built on Xlib
// end on a write to a window that is gone, taking their copy with them.
class SelectionReader::RequestWindow {
public:
    explicit RequestWindow(SelectionReader &reader)
        : reader_(reader)
        , id_(xcb_generate_id(reader.conn_))
    {
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(reader.conn_, XCB_COPY_FROM_PARENT, id_, reader.root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    }
    ~RequestWindow()
    {
        if (settled_)
            reader_.destroyWindow(id_);
        else
            reader_.retire(id_);
    }
    RequestWindow(const RequestWindow &) = delete;
    RequestWindow &operator=(const RequestWindow &) = delete;
    uint32_t id() const { return id_; }
    // Whether the owner may still write into the window: it may until its answer came,
    // and again during an incremental transfer until the last chunk.
    void setSettled(bool settled) { settled_ = settled; }

private:
    SelectionReader &reader_;
    uint32_t id_;
    bool settled_ = false;
};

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

void SelectionReader::settleRetired(const void *event)
{
    const auto *e = static_cast<const xcb_generic_event_t *>(event);
    if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
        return;
    // The late answer came: the owner wrote it before it said so.
    const uint32_t window = reinterpret_cast<const xcb_selection_notify_event_t *>(e)->requestor;
    for (auto it = retired_.begin(); it != retired_.end(); ++it) {
        if (it->window == window) {
            destroyWindow(window);
            retired_.erase(it);
            return;
        }
    }
}

void SelectionReader::dropRetired()
{
    while (!retired_.empty() && retired_.front().until.hasExpired()) {
        destroyWindow(retired_.front().window);
        retired_.pop_front();
    }
}

SelectionReader::~SelectionReader()
{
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

void SelectionReader::note(const void *xfixesEvent)
{
    const auto *n = static_cast<const xcb_xfixes_selection_notify_event_t *>(xfixesEvent);
    if (n->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER && n->owner != XCB_NONE)
        news_.push_back({n->owner, n->selection_timestamp});
    else
        news_.clear(); // nobody holds the clipboard: the owners before are gone
    if (news_.size() > 16)
        news_.erase(news_.begin());
}

int SelectionReader::fileDescriptor() const
{
    return conn_ ? xcb_get_file_descriptor(conn_) : -1;
}

std::vector<SelectionReader::OwnerNews> SelectionReader::takeOwnerNews()
{
    if (isConnected()) {
        while (xcb_generic_event_t *ev = xcb_poll_for_event(conn_)) {
            XPtr<xcb_generic_event_t> e(ev);
            if (xfixesEvent_ && (e->response_type & 0x7f) == xfixesEvent_)
                note(e.get());
            else
                settleRetired(e.get());
        }
        dropRetired();
    }
    return std::exchange(news_, {});
}

uint32_t SelectionReader::owner()
{
    if (!isConnected())
        return 0;
    XPtr<xcb_get_selection_owner_reply_t> r(
        xcb_get_selection_owner_reply(conn_, xcb_get_selection_owner(conn_, atom(QStringLiteral("CLIPBOARD"))), nullptr));
    return r ? r->owner : 0;
}

SelectionReader::Result SelectionReader::read(const QString &target, qint64 maxBytes, int answerTimeoutMs,
                                              const QDeadlineTimer &deadline, const std::function<bool()> &cancelled)
{
    Result res;
    if (!isConnected())
        return res;
    const uint32_t selection = atom(QStringLiteral("CLIPBOARD"));
    const uint32_t property = atom(QStringLiteral("QV_SELECTION"));
    const uint32_t targetAtom = atom(target);
    const uint32_t incr = atom(QStringLiteral("INCR"));
    if (targetAtom == XCB_NONE) {
        res.status = Status::Malformed;
        return res;
    }
    const uint32_t asked = owner();
    if (asked == XCB_NONE) {
        res.status = Status::NoOwner;
        return res;
    }
    if (expectedOwner_ && asked != expectedOwner_) {
        res.status = Status::OwnerLeft; // a newer copy: not part of what is being read
        return res;
    }
    const auto ownerStays = [this, asked] { return owner() == asked; };
    const auto noteOwner = [this](const xcb_generic_event_t *e) { note(e); };
    const auto other = [this](const xcb_generic_event_t *e) { settleRetired(e); };

    dropRetired();
    RequestWindow win(*this);
    xcb_convert_selection(conn_, win.id(), selection, targetAtom, property, XCB_CURRENT_TIME);
    xcb_flush(conn_);

    XPtr<xcb_generic_event_t> ev;
    res.status = waitFor(
        conn_,
        [&](const xcb_generic_event_t *e) {
            if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                return false;
            auto *n = reinterpret_cast<const xcb_selection_notify_event_t *>(e);
            return n->requestor == win.id() && n->selection == selection;
        },
        &ev, answerTimeoutMs, deadline, cancelled, xfixesEvent_, ownerStays, noteOwner, other);
    if (res.status != Status::Ok)
        return res;
    win.setSettled(true); // the answer is in: nothing more is written unless asked for
    const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(ev.get());
    if (notify->property == XCB_NONE) {
        res.status = Status::Refused;
        return res;
    }

    XPtr<xcb_get_property_reply_t> head(xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, win.id(), property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
    if (!head || head->type == XCB_NONE) {
        res.status = Status::Malformed;
        return res;
    }

    if (head->type != incr) {
        if (head->format != 8 && head->format != 16 && head->format != 32) {
            res.status = Status::Malformed;
            return res;
        }
        if (qint64(head->bytes_after) > maxBytes) {
            res.status = Status::TooLarge;
            return res;
        }
        XPtr<xcb_get_property_reply_t> body(xcb_get_property_reply(
            conn_,
            xcb_get_property(conn_, 1, win.id(), property, XCB_GET_PROPERTY_TYPE_ANY, 0, (head->bytes_after + 3) / 4),
            nullptr));
        if (!body) {
            res.status = Status::Malformed;
            return res;
        }
        res.data = QByteArray(static_cast<const char *>(xcb_get_property_value(body.get())),
                              xcb_get_property_value_length(body.get()));
        res.typeName = atomName(body->type);
        res.format = body->format;
        res.status = Status::Ok;
        return res;
    }

    // Incremental transfer: deleting the property asks for the next chunk; an empty
    // chunk ends it.
    win.setSettled(false); // each deletion asks the owner for the next chunk
    xcb_delete_property(conn_, win.id(), property);
    xcb_flush(conn_);
    QByteArray data;
    for (;;) {
        XPtr<xcb_generic_event_t> pe;
        res.status = waitFor(
            conn_,
            [&](const xcb_generic_event_t *e) {
                if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                    return false;
                auto *n = reinterpret_cast<const xcb_property_notify_event_t *>(e);
                return n->window == win.id() && n->atom == property && n->state == XCB_PROPERTY_NEW_VALUE;
            },
            &pe, answerTimeoutMs, deadline, cancelled, xfixesEvent_, ownerStays, noteOwner, other);
        if (res.status != Status::Ok)
            return res;
        const qint64 room = maxBytes - data.size();
        XPtr<xcb_get_property_reply_t> chunk(xcb_get_property_reply(
            conn_,
            xcb_get_property(conn_, 1, win.id(), property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                             uint32_t(std::min<qint64>(room / 4 + 1, 0x3fffffff))),
            nullptr));
        if (!chunk) {
            res.status = Status::Malformed;
            return res;
        }
        const int len = xcb_get_property_value_length(chunk.get());
        if (chunk->bytes_after > 0 || len > room) {
            res.status = Status::TooLarge;
            return res;
        }
        if (len == 0) {
            win.setSettled(true);
            res.data = data;
            res.typeName = atomName(chunk->type);
            res.format = chunk->format ? chunk->format : 8;
            res.status = Status::Ok;
            return res;
        }
        data.append(static_cast<const char *>(xcb_get_property_value(chunk.get())), len);
    }
}

SelectionReader::Status SelectionReader::readTargets(QStringList *targets, int maxTargets, int answerTimeoutMs,
                                                     const QDeadlineTimer &deadline,
                                                     const std::function<bool()> &cancelled)
{
    targets->clear();
    const Result r = read(QStringLiteral("TARGETS"), 64 * 1024, answerTimeoutMs, deadline, cancelled);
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
