#include "platform/x11/X11Pasteboard.h"

#include "platform/x11/SelectionSnapshotter.h"

#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMimeData>
#include <QPointer>

#include <functional>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>
#include <qpa/qplatformnativeinterface.h>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>

namespace qv {

Q_LOGGING_CATEGORY(lcPasteboard, "qv.platform.pasteboard", QtInfoMsg)

namespace {

const QString kTransient = QStringLiteral("org.nspasteboard.TransientType");

// Offers the bytes as they are. QMimeData::setData would parse a file list into one URL
// object per line at once (a list of 100,000 URIs: 40 MB and a quarter of a second on
// the GUI thread) and make the bytes anew from them for every reader.
class RawMimeData : public QMimeData {
public:
    explicit RawMimeData(QList<QPair<QString, QByteArray>> formats, std::function<void()> onRead = {})
        : formats_(std::move(formats)), onRead_(std::move(onRead))
    {
    }
    QStringList formats() const override
    {
        QStringList names;
        names.reserve(formats_.size());
        for (const auto &f : formats_)
            names.append(f.first);
        return names;
    }
    bool hasFormat(const QString &mimeType) const override { return find(mimeType) != nullptr; }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType) const override
    {
        const QByteArray *bytes = find(mimeType);
        if (bytes && onRead_)
            onRead_();
        return bytes ? QVariant(*bytes) : QVariant();
    }

private:
    const QByteArray *find(const QString &mimeType) const
    {
        for (const auto &f : formats_)
            if (f.first == mimeType)
                return &f.second;
        return nullptr;
    }
    QList<QPair<QString, QByteArray>> formats_;
    std::function<void()> onRead_;
};

std::unique_ptr<QMimeData> mimeOf(QList<QPair<QString, QByteArray>> formats, std::function<void()> onRead = {})
{
    return std::make_unique<RawMimeData>(std::move(formats), std::move(onRead));
}

// X server times wrap around after 49 days; compared the way the server does.
bool earlier(uint32_t a, uint32_t b)
{
    return int32_t(a - b) < 0;
}

} // namespace

X11Pasteboard::X11Pasteboard(SelectionReadLimits limits, QObject *parent)
    : Pasteboard(parent)
    , limits_(limits)
    , latest_(std::make_shared<std::atomic<qint64>>(0))
{
    // Makes sure Qt's clipboard exists: it asks the server for the XFixes selection
    // notifications that this class listens to.
    QGuiApplication::clipboard();
    if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        conn_ = x11->connection();
    if (!conn_) {
        qCWarning(lcPasteboard, "no X11 connection: the clipboard cannot be watched");
        return;
    }
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(conn_, &xcb_xfixes_id);
    if (!ext || !ext->present) {
        qCWarning(lcPasteboard, "the X server lacks XFixes: clipboard changes cannot be seen");
        return;
    }
    xfixesEvent_ = uint8_t(ext->first_event + XCB_XFIXES_SELECTION_NOTIFY);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> a(
        xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, 9, "CLIPBOARD"), nullptr), &std::free);
    clipboardAtom_ = a ? a->atom : 0;
    const xcb_setup_t *setup = xcb_get_setup(conn_);
    idBase_ = setup->resource_id_base;
    idMask_ = setup->resource_id_mask;

    thread_ = std::make_unique<QThread>();
    thread_->setObjectName(QStringLiteral("qv-clipboard-reader"));
    worker_ = std::make_unique<SelectionSnapshotter>(limits_, latest_);
    worker_->setOwnWindows(idBase_, idMask_);
    worker_->moveToThread(thread_.get());
    // The watch ends on the worker thread itself, before it finishes.
    SelectionSnapshotter *worker = worker_.get();
    connect(thread_.get(), &QThread::finished, worker, [worker] { worker->stopWatching(); }, Qt::DirectConnection);
    thread_->start();
    QMetaObject::invokeMethod(worker, [worker] { worker->watch(); }, Qt::QueuedConnection);
    QCoreApplication::instance()->installNativeEventFilter(this);
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &X11Pasteboard::qtClipboardChanged);

    // Content already on the clipboard is read (change count 0) but is no new change.
    const uint32_t owner = currentOwner();
    seenOwner_ = owner;
    if (owner != XCB_NONE && !QGuiApplication::clipboard()->ownsClipboard()) {
        reading_ = true;
        startSnapshot(0);
    }
}

X11Pasteboard::~X11Pasteboard()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    latest_->store(-1); // stops a read in progress at its next step
    if (thread_) {
        thread_->quit();
        thread_->wait();
    }
    worker_.reset();
}

uint32_t X11Pasteboard::currentOwner() const
{
    return selectionOwner(clipboardAtom_);
}

uint32_t X11Pasteboard::selectionOwner(uint32_t selection) const
{
    if (!conn_ || !selection)
        return XCB_NONE;
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> r(
        xcb_get_selection_owner_reply(conn_, xcb_get_selection_owner(conn_, selection), nullptr), &std::free);
    return r ? r->owner : XCB_NONE;
}

bool X11Pasteboard::useServerTime(uint32_t time)
{
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!native || !screen || !conn_ || !time)
        return false;
    using SetAppTime = void (*)(QScreen *, xcb_timestamp_t);
    // Handed out under a generic signature; its real one is (QScreen *, xcb_timestamp_t).
    const auto setAppTime = reinterpret_cast<SetAppTime>(
        reinterpret_cast<void (*)()>(native->nativeResourceFunctionForScreen("setapptime")));
    if (!setAppTime)
        return false;
    setAppTime(screen, time);
    return true;
}

uint32_t X11Pasteboard::freshServerTime()
{
    // Qt sets the owner at the time of the last event it handled. Key input that went to
    // other windows and other programs' copies move the server's time on without Qt
    // seeing it, so the server would ignore the request as too old. Qt's own way to ask
    // the server for the time (a zero-length property change) gives the current one,
    // which Qt is then told to use.
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!native || !screen || !conn_)
        return 0;
    const auto now = uint32_t(quintptr(native->nativeResourceForScreen("gettimestamp", screen)));
    return useServerTime(now) ? now : 0;
}

bool X11Pasteboard::takeOwnership(std::unique_ptr<QMimeData> mime, Take when, uint32_t at, bool *unseen)
{
    const uint32_t time = when == Take::AtTime ? (useServerTime(at) ? at : 0) : freshServerTime();
    if (when == Take::AtTime) {
        if (!time)
            return false; // without a time of our own choosing the request could replace a newer copy
        // Saves a refused request (and Qt's warning about it) in the common case; the
        // server's check of the time is what makes it safe.
        if (currentOwner() != XCB_NONE)
            return false;
    }
    // Asked after the time was taken: a program that copies after this check takes the
    // clipboard at a later time, and the server then refuses ours instead of taking its
    // copy away.
    if (when == Take::UnlessUnseen && conn_) {
        const uint32_t owner = currentOwner();
        if (owner != XCB_NONE && !isOwnWindow(owner) && owner != seenOwner_) {
            qCDebug(lcPasteboard, "not written: another program has just copied");
            if (unseen)
                *unseen = true;
            return false;
        }
    }
    QClipboard *cb = QGuiApplication::clipboard();
    selfWriting_ = true;
    cb->setMimeData(mime.release());
    selfWriting_ = false;
    ownMime_ = const_cast<QMimeData *>(cb->mimeData());
    if (!conn_)
        return true;
    if (!isOwnWindow(currentOwner())) {
        if (when == Take::AtTime) {
            // Refused: Qt still believes it holds the clipboard and would take the next
            // owner's change for a copy made inside this program. Letting go at the same
            // time is refused by the server too and leaves the other program's copy.
            selfWriting_ = true;
            cb->clear();
            selfWriting_ = false;
            return false;
        }
        qCWarning(lcPasteboard, "the clipboard was not taken: the server refused or another owner holds it");
        return false;
    }
    if (time)
        since_ = time;
    return true;
}

bool X11Pasteboard::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || !xfixesEvent_)
        return false;
    auto *ev = static_cast<xcb_generic_event_t *>(message);
    if ((ev->response_type & 0x7f) != xfixesEvent_)
        return false;
    auto *n = reinterpret_cast<xcb_xfixes_selection_notify_event_t *>(ev);
    if (n->selection != clipboardAtom_)
        return false;
    qCDebug(lcPasteboard, "selection event: owner 0x%x, subtype %d, ours %d", n->owner, int(n->subtype),
            int(QGuiApplication::clipboard()->ownsClipboard()));

    // The time the owner it is about took the clipboard (for a departure: the time the
    // departed owner took it). Older than the current change's: the clipboard has moved
    // on since, typically to a write of ours made before this notification was handled.
    const uint32_t ownerSince = n->selection_timestamp;
    const bool superseded = since_ && earlier(ownerSince, *since_);

    if (n->owner != XCB_NONE) {
        // Our own write or re-offer: the owner window was made on our connection, so its
        // id lies in our connection's resource range. (Asking Qt whether it owns the
        // clipboard would misjudge a notification that arrives after a later clear.)
        if (isOwnWindow(n->owner)) {
            if (!since_ || earlier(*since_, ownerSince))
                since_ = ownerSince;
            return false;
        }
        // Taken in the same millisecond as our own later write: ours won if we hold it.
        if (superseded || (since_ && ownerSince == *since_ && isOwnWindow(currentOwner()))) {
            qCDebug(lcPasteboard, "notification of an owner replaced since: ignored");
            return false;
        }
        pendingOwnClears_ = 0;
        since_ = ownerSince;
        seenOwner_ = n->owner;
        foreignChange(n->owner, ownerSince);
    } else if (n->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER) {
        if (pendingOwnClears_ > 0) {
            --pendingOwnClears_;
            return false;
        }
        // Cleared on purpose: nothing to keep, unless someone has copied since.
        if (superseded || currentOwner() != XCB_NONE)
            return false;
        since_ = ownerSince;
        emptyChange();
    } else {
        // An owner that left is only "gone" while nobody holds the clipboard; a copy made
        // meanwhile (ours or another program's) is the current change and stays.
        if (superseded || currentOwner() != XCB_NONE) {
            qCDebug(lcPasteboard, "departure of an earlier owner: ignored");
            return false;
        }
        // The request to offer its content again carries a time from before any later
        // copy: the departure's, or a millisecond less when the owner had held the
        // clipboard longer, as a program may copy within the millisecond of the departure.
        departedAt_ = earlier(ownerSince, n->timestamp) ? n->timestamp - 1 : n->timestamp;
        ownerGone();
    }
    return false; // Qt handles it too
}

void X11Pasteboard::foreignChange(uint32_t owner, uint32_t since)
{
    ownerLeftWhileReading_ = false;
    departedAt_.reset();
    ++changeCount_;
    reading_ = true;
    items_.clear();
    results_.clear();
    retryable_.clear();
    rereading_.clear();
    reofferable_ = false;
    emit changed(changeCount_);
    startSnapshot(changeCount_, owner, since);
}

void X11Pasteboard::emptyChange() { settledChange({}); }

void X11Pasteboard::settledChange(QList<PasteboardItem> items)
{
    // Ours or none: any other owner from now on is unseen until its notification comes
    // (the server hands a departed program's window id to the next one, so an id alone
    // never tells that an owner was seen).
    seenOwner_ = XCB_NONE;
    ownerLeftWhileReading_ = false;
    departedAt_.reset();
    ++changeCount_;
    latest_->store(changeCount_);
    reading_ = false;
    items_ = std::move(items);
    results_.clear();
    retryable_.clear();
    rereading_.clear();
    reofferable_ = false;
    emit changed(changeCount_);
    emit contentReady(changeCount_);
}

void X11Pasteboard::ownerGone()
{
    if (reading_) {
        // Programs that exit right after copying: what was read before they left is
        // still worth keeping; decide once the read has ended.
        ownerLeftWhileReading_ = true;
        return;
    }
    if (!reofferable_) {
        emptyChange();
        return;
    }
    // Not from inside the event filter: setting the clipboard talks to the server.
    const qint64 change = changeCount_;
    QPointer<X11Pasteboard> self(this);
    QTimer::singleShot(0, this, [self, change] {
        if (self && self->changeCount_ == change)
            self->reoffer();
    });
}

void X11Pasteboard::reoffer()
{
    if (!reofferable_ || !departedAt_ || currentOwner() != XCB_NONE)
        return; // someone copied meanwhile; their change is on its way
    QList<QPair<QString, QByteArray>> formats;
    for (const MimeTypeMapping::ReadResult &r : results_) {
        if (!r.data)
            continue;
        if (r.step.type == QLatin1String(MimeTypeMapping::kPlainText)) {
            const QByteArray utf8 = MimeTypeMapping::normalize(r.step.target, *r.data);
            formats.append({QStringLiteral("text/plain"), utf8});
            formats.append({QStringLiteral("text/plain;charset=utf-8"), utf8});
        } else {
            formats.append({r.step.target, *r.data});
        }
    }
    if (formats.isEmpty()) {
        emptyChange();
        return;
    }
    // At the time the owner left, never later: a program that copied after that took the
    // clipboard at a later time, and the server refuses ours instead of replacing its copy.
    const uint32_t leftAt = *departedAt_;
    departedAt_.reset();
    if (!takeOwnership(mimeOf(formats), Take::AtTime, leftAt))
        return; // another program copied since: its notification is on its way and is read

    ++reoffers_;
    qCInfo(lcPasteboard, "clipboard owner left; its content (%lld formats) is offered again", qint64(formats.size()));
}

void X11Pasteboard::startSnapshot(qint64 generation, uint32_t owner, uint32_t since)
{
    latest_->store(generation);
    if (!worker_)
        return;
    QPointer<X11Pasteboard> self(this);
    SelectionSnapshotter *worker = worker_.get();
    QMetaObject::invokeMethod(worker, [worker, generation, owner, since, self] {
        worker->snapshot(generation, [self](SelectionSnapshotter::Snapshot snap) {
            // Back to the GUI thread; dropped if the pasteboard is gone by then.
            QMetaObject::invokeMethod(qApp, [self, snap = std::move(snap)]() mutable {
                if (self)
                    self->snapshotDone(snap.generation, std::move(snap.results), std::move(snap.items),
                                       std::move(snap.retryable));
            }, Qt::QueuedConnection);
        }, owner, since);
    }, Qt::QueuedConnection);
}

void X11Pasteboard::snapshotDone(qint64 generation, QList<MimeTypeMapping::ReadResult> results,
                                 QList<PasteboardItem> items, QSet<QString> retryable)
{
    if (generation > 0 && generation < changeCount_) {
        // A newer change came while this one was read. What its owner answered while it
        // held the clipboard is still a copy of its own; the reads end in change order, so
        // the copies are handed on in the order they were made. The types that were not
        // read stay listed, so that a marked copy is still known as marked; a copy whose
        // password hint was never answered may be a password and is not handed on.
        // One whose representations were dropped (too large, not read in time) is handed
        // on too: the user is told they were not kept.
        bool anyData = false;
        bool unreadHint = false;
        for (const PasteboardItem &item : items)
            for (const PasteboardContent &c : item.contents) {
                anyData = anyData || c.data.has_value() || c.dropped != DropReason::None;
                unreadHint = unreadHint || (!c.data && c.type == QLatin1String(MimeTypeMapping::kPasswordHintTarget));
            }
        if (anyData && !unreadHint)
            emit earlierContentRead(generation, items);
        return;
    }
    if (generation != changeCount_ || !reading_)
        return; // the content already on the clipboard at the start, replaced since
    results_ = std::move(results);
    retryable_ = std::move(retryable);
    items_ = std::move(items);
    reading_ = false;
    bool anyData = false;
    bool secret = false;
    for (const PasteboardItem &item : items_)
        for (const PasteboardContent &c : item.contents) {
            anyData = anyData || c.data.has_value();
            secret = secret || c.type == QLatin1String(MimeTypeMapping::kConcealed) || c.type == kTransient;
        }
    // Passwords and transient content must go when their owner goes.
    reofferable_ = anyData && !secret;
    emit contentReady(generation);
    if (ownerLeftWhileReading_) {
        ownerLeftWhileReading_ = false;
        if (currentOwner() == XCB_NONE)
            ownerGone();
    }
}

std::optional<QByteArray> X11Pasteboard::data(const QString &type, int item)
{
    if (reading_ || item < 0 || item >= items_.size())
        return std::nullopt;
    const std::optional<QByteArray> d = items_.at(item).data(type);
    if ((!d || d->isEmpty()) && retryable_.contains(type) && !rereading_.contains(type) && worker_) {
        for (const MimeTypeMapping::ReadResult &r : results_) {
            if (r.step.type != type)
                continue;
            rereading_.insert(type);
            const qint64 generation = changeCount_;
            const MimeTypeMapping::ReadStep step = r.step;
            QPointer<X11Pasteboard> self(this);
            SelectionSnapshotter *worker = worker_.get();
            // From this change's owner only: a later copy's data is never this change's.
            const uint32_t owner = seenOwner_;
            const uint32_t since = since_.value_or(0);
            QMetaObject::invokeMethod(worker, [worker, generation, step, self, owner, since] {
                worker->reread(generation, step, [self](qint64 gen, MimeTypeMapping::ReadResult res) {
                    QMetaObject::invokeMethod(qApp, [self, gen, res] {
                        if (self)
                            self->rereadDone(gen, res);
                    }, Qt::QueuedConnection);
                }, owner, since);
            }, Qt::QueuedConnection);
            break;
        }
    }
    return d;
}

void X11Pasteboard::rereadDone(qint64 generation, const MimeTypeMapping::ReadResult &result)
{
    if (generation != changeCount_)
        return;
    rereading_.remove(result.step.type);
    if (!result.data || result.data->isEmpty())
        return;
    for (MimeTypeMapping::ReadResult &r : results_)
        if (r.step == result.step)
            r.data = result.data;
    retryable_.remove(result.step.type);
    items_ = MimeTypeMapping::makeItems(results_);
    reofferable_ = true;
    for (const PasteboardItem &item : items_)
        for (const PasteboardContent &c : item.contents)
            if (c.type == QLatin1String(MimeTypeMapping::kConcealed) || c.type == kTransient)
                reofferable_ = false;
    emit contentReady(generation);
}

// Told once the read has been served: a listener that writes the clipboard at once would
// otherwise replace the very data Qt is still sending to the reader.
void X11Pasteboard::reportRead(qint64 change)
{
    QPointer<X11Pasteboard> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, change] {
            if (self)
                emit self->ownContentRead(change);
        },
        Qt::QueuedConnection);
}

void X11Pasteboard::write(const QList<PasteboardContent> &contents)
{
    if (contents.isEmpty()) {
        clear();
        return;
    }
    // Qt serves readers from this object, and says so through it (the program's own
    // reads of what it wrote are answered from items() and never come here); the XFixes
    // notification of our own ownership is recognised in the event filter and not
    // counted again.
    QPointer<X11Pasteboard> self(this);
    const qint64 change = changeCount_ + 1; // the change settled below
    bool unseen = false;
    takeOwnership(mimeOf(MimeTypeMapping::mimeFormats(contents),
                         [self, change] {
                             if (self && !self->selfReading_)
                                 self->reportRead(change);
                         }),
                  yieldToUnseen_ ? Take::UnlessUnseen : Take::Always, 0, &unseen);
    if (unseen)
        return;
    settledChange(MimeTypeMapping::itemsForContents(contents)); // we hold it ourselves: nothing to re-offer
}

void X11Pasteboard::clear()
{
    ++pendingOwnClears_;
    // At a fresh time too: a clear at a stale one would leave another program's content.
    const uint32_t now = freshServerTime();
    selfWriting_ = true;
    QGuiApplication::clipboard()->clear();
    selfWriting_ = false;
    if (now)
        since_ = now;
    settledChange({});
}

bool X11Pasteboard::copyToPrimarySelection()
{
    QClipboard *cb = QGuiApplication::clipboard();
    const QMimeData *own = ownMime_.data();
    if (!own || !cb->ownsClipboard() || cb->mimeData() != own)
        return false;
    // The same bytes under the same formats (shared, not copied): a terminal asks the
    // selection for the targets it would ask the clipboard for.
    QList<QPair<QString, QByteArray>> formats;
    selfReading_ = true; // our own read of what we wrote: no paste
    for (const QString &f : own->formats())
        formats.append({f, own->data(f)});
    selfReading_ = false;
    // At a fresh time, as for the clipboard: the user's last selection in another program
    // is newer than the last event Qt saw.
    freshServerTime();
    // A read of the selection (a terminal's paste) is a paste of the clipboard's change.
    QPointer<X11Pasteboard> self(this);
    const qint64 change = changeCount_;
    cb->setMimeData(mimeOf(std::move(formats),
                           [self, change] {
                               if (self && !self->selfReading_)
                                   self->reportRead(change);
                           })
                        .release(),
                    QClipboard::Selection);
    if (conn_ && !isOwnWindow(selectionOwner(XCB_ATOM_PRIMARY))) {
        qCWarning(lcPasteboard, "the primary selection was not taken: the server refused or another owner holds it");
        return false;
    }
    return true;
}

void X11Pasteboard::qtClipboardChanged()
{
    // A copy made inside this program through Qt (a text field's Ctrl+C) rather than
    // through write(): a change like any other, readable from Qt's own data at once.
    QClipboard *cb = QGuiApplication::clipboard();
    if (selfWriting_ || !cb->ownsClipboard())
        return; // our own write, or another program's change (seen as its notification)
    // Qt ignores losing the clipboard to a program that took it within the millisecond of
    // our own ownership and goes on believing it owns it; the server knows better. Its
    // notices then are another program's change, read through the event filter.
    if (conn_ && !isOwnWindow(currentOwner()))
        return;
    const QMimeData *mime = cb->mimeData();
    // Qt reports a change again when an earlier owner's departure reaches it; the data
    // it holds is still the same object then, no new copy.
    if (mime && mime == ownMime_.data())
        return;
    ownMime_ = const_cast<QMimeData *>(mime);
    QList<MimeTypeMapping::ReadResult> results;
    if (mime) {
        QStringList formats = mime->formats();
        if (mime->hasImage() && !formats.contains(QStringLiteral("image/png"))) {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            qvariant_cast<QImage>(mime->imageData()).save(&buffer, "PNG");
            results.append({{QStringLiteral("image/png"), QString::fromLatin1(MimeTypeMapping::kPng)}, png});
        }
        for (const MimeTypeMapping::ReadStep &step : MimeTypeMapping::readPlan(formats))
            results.append({step, mime->data(step.target)});
    }
    settledChange(MimeTypeMapping::makeItems(results)); // we hold it ourselves: nothing to re-offer
}

} // namespace qv
