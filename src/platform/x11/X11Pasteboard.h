#pragma once

#include "platform/MimeTypeMapping.h"
#include "platform/Pasteboard.h"
#include "platform/x11/SelectionReadLimits.h"

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QMimeData>
#include <QPointer>
#include <QSet>

#include <atomic>
#include <memory>
#include <optional>

class QThread;
struct xcb_connection_t;

namespace qv {

class SelectionSnapshotter;

// The X11 CLIPBOARD as the program's pasteboard.
//
// - Changes are seen through the XFixes selection notifications on Qt's connection
//   (the events behind QClipboard::dataChanged): one per new owner, so the change count
//   rises once per copy, also in a burst.
// - The content of another program's change is read on a worker thread over a private
//   connection, bounded by SelectionReadLimits: the GUI thread never waits for an owner.
//   The worker reads a new owner as soon as its own connection hears of it, before the
//   GUI thread asks: in a burst an owner may hold the clipboard for a few milliseconds.
// - The real formats of each change are kept (a deep copy). When the owner exits and
//   leaves the clipboard empty, the copy is offered again, so the clipboard keeps its
//   content like a persistent pasteboard; that is not a new change. Concealed and
//   transient content is not offered again. Ownership is taken only then, never on
//   every change, and at the time of the departure: the server refuses it once another
//   program has copied since, so a newer copy is never replaced.
// - A change replaced while it was read is not lost: what its owner answered while it
//   held the clipboard is handed on as earlierContentRead().
// - write() goes through QClipboard/QMimeData; Qt serves the requests of readers. While
//   setYieldsToUnseenChanges() is on, a write whose fresh time finds an owner that is
//   neither ours nor the one last seen (a copy made a moment ago) is dropped. A copy
//   made inside this program straight through QClipboard (a text field's Ctrl+C) is a
//   change too, read from Qt's own data.
// - Notifications are judged against the server, as they may be seen only after the
//   clipboard moved on: one about an owner that came before the current one (by its
//   timestamp) changes nothing, and "the owner left" counts only while the clipboard
//   really has no owner.
// - Our own ownership is taken at a fresh server time and checked afterwards: Qt would use
//   the time of the last event it saw, which other programs' input and copies pass by.
// - copyToPrimarySelection() offers our own content as PRIMARY too, for the terminals that
//   paste only that selection by default; PRIMARY is never watched or counted.
class X11Pasteboard : public Pasteboard, private QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit X11Pasteboard(SelectionReadLimits limits = {}, QObject *parent = nullptr);
    ~X11Pasteboard() override;

    qint64 changeCount() const override { return changeCount_; }
    bool isReading() const override { return reading_; }
    QList<PasteboardItem> items() const override { return reading_ ? QList<PasteboardItem>{} : items_; }
    std::optional<QByteArray> data(const QString &type, int item = 0) override;
    void write(const QList<PasteboardContent> &contents) override;
    void clear() override;
    bool reportsOwnContentReads() const override { return true; }
    qint64 maxBytesPerRepresentation() const override { return limits_.maxBytesPerTarget; }
    qint64 maxBytesPerCopy() const override { return limits_.maxBytesPerChange; }
    int readTimeLimitMs() const override { return limits_.changeTimeoutMs; }
    bool copyToPrimarySelection() override;
    void setYieldsToUnseenChanges(bool on) override { yieldToUnseen_ = on; }

    // How many times the content of a departed owner was offered again (diagnostics).
    int reofferCount() const { return reoffers_; }

private:
    // Emits ownContentRead(change) on a later turn of the event loop.
    void reportRead(qint64 change);
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

    void foreignChange(uint32_t owner, uint32_t since);
    void ownerGone();
    void emptyChange();
    // A change whose content is known at once (our own, or none): counted, handed to the
    // reader thread's staleness check, and announced as changed and ready together.
    void settledChange(QList<PasteboardItem> items);
    void reoffer();
    uint32_t currentOwner() const;
    uint32_t selectionOwner(uint32_t selection) const;
    bool isOwnWindow(uint32_t window) const { return window != 0 && (window & ~idMask_) == idBase_; }
    uint32_t freshServerTime();
    // Qt's own requests (setting the clipboard) use `time` from now on.
    bool useServerTime(uint32_t time);
    // Always: at a fresh server time. AtTime: at `at`, and only while nobody holds the
    // clipboard; the server refuses it when anyone took the clipboard after `at`.
    // UnlessUnseen: at a fresh server time, never from another program whose change has
    // not been seen yet (then *unseen is set).
    enum class Take { Always, AtTime, UnlessUnseen };
    bool takeOwnership(std::unique_ptr<QMimeData> mime, Take when = Take::Always, uint32_t at = 0,
                       bool *unseen = nullptr);
    // Reads what `owner` offers (0: whoever holds the clipboard), which took the clipboard
    // at server time `since` (0: unknown), as change `generation`.
    void startSnapshot(qint64 generation, uint32_t owner = 0, uint32_t since = 0);
    void snapshotDone(qint64 generation, QList<MimeTypeMapping::ReadResult> results, QList<PasteboardItem> items,
                      QSet<QString> retryable);
    void rereadDone(qint64 generation, const MimeTypeMapping::ReadResult &result);
    void qtClipboardChanged();

    SelectionReadLimits limits_;
    xcb_connection_t *conn_ = nullptr;
    uint32_t clipboardAtom_ = 0;
    uint8_t xfixesEvent_ = 0;
    uint32_t idBase_ = 0; // window ids of our own connection: (id & ~idMask_) == idBase_
    uint32_t idMask_ = 0;

    qint64 changeCount_ = 0;
    bool reading_ = false;
    QList<PasteboardItem> items_;
    QList<MimeTypeMapping::ReadResult> results_; // the deep copy of the current foreign change
    QSet<QString> retryable_;
    QSet<QString> rereading_;
    bool reofferable_ = false;
    bool ownerLeftWhileReading_ = false;
    // The time for offering the departed owner's content again (see the event filter).
    std::optional<uint32_t> departedAt_;
    bool selfWriting_ = false;
    bool selfReading_ = false; // reading our own offered data is no read by another program
    int pendingOwnClears_ = 0;
    int reoffers_ = 0;
    // When the owner of the current change took the clipboard (server time).
    std::optional<uint32_t> since_;
    // The owner window of the current change when it is another program's that was seen
    // (or the content found at start); none after a change of ours or an empty one.
    uint32_t seenOwner_ = 0;
    bool yieldToUnseen_ = false;
    // The data Qt holds for our last own ownership; Qt reports it changed again when an
    // earlier owner's departure reaches it, which is no copy inside this program.
    QPointer<QMimeData> ownMime_;

    std::shared_ptr<std::atomic<qint64>> latest_;
    std::unique_ptr<QThread> thread_;
    std::unique_ptr<SelectionSnapshotter> worker_;
};

} // namespace qv
