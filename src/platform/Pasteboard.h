#pragma once

#include "platform/PasteboardItem.h"

#include <QObject>

namespace qv {

// The general pasteboard (on X11: the CLIPBOARD selection). Used on the GUI thread.
//
// Every change of the clipboard, by any program including this one, raises
// changeCount() by at least one. The content of a change made by another program is
// read in the background; until it has arrived items() is empty and isReading() is
// true, and contentReady(changeCount) is emitted once it can be read. A monitor that
// polls compares changeCount() with the last count it handled and treats "no items"
// as "look again on the next tick"; one that reacts to contentReady() sees every
// change of a burst whose content was read before the next change came, and
// earlierContentRead() hands on the others whose owner answered in time.
//
// write() replaces the whole content at once and raises changeCount() before it
// returns, so the caller can consume its own change right away; items() then answers
// with exactly what was written.
class Pasteboard : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Pasteboard() override = default;

    virtual qint64 changeCount() const = 0;

    // True while the content of the current change is still being read.
    virtual bool isReading() const = 0;
    // While on, write() never takes the clipboard from another program whose change has
    // not been seen yet (its notification still on its way): that write is dropped, the
    // change count stays, and the other copy is read as usual. For a writer that can wait
    // for that copy (the copy stack); where it cannot be told, writes are as always.
    virtual void setYieldsToUnseenChanges(bool on) { Q_UNUSED(on); }

    // The items of the current change (empty when the clipboard is empty, while it is
    // being read, or when its owner gave nothing readable).
    virtual QList<PasteboardItem> items() const = 0;

    // Every type offered by the current change, in item order, without repeats.
    QStringList types() const;

    // The bytes of `type` in item `item` of the current change. When they are missing
    // or empty (the owner had not produced them yet, or did not answer in time) and
    // the owner still holds the clipboard, the backend asks again in the background;
    // a later call may then answer (contentReady() is emitted when it does).
    virtual std::optional<QByteArray> data(const QString &type, int item = 0) = 0;

    // Replaces the clipboard with `contents`, several types at once, including marker
    // types such as the program's own type. Several "public.file-url" contents form
    // one file list. Raises changeCount() before returning.
    virtual void write(const QList<PasteboardContent> &contents) = 0;

    // Empties the clipboard (a change of its own).
    virtual void clear() = 0;

    // Whether ownContentRead() is reported: another program's read of what write() put
    // there can be seen (on X11 the program serves such reads itself).
    virtual bool reportsOwnContentReads() const { return false; }

    // The most bytes one representation of another program's copy may have (0: any);
    // one that has more is not read and is listed dropped (DropReason::TooLarge).
    virtual qint64 maxBytesPerRepresentation() const { return 0; }
    // The most bytes all representations of one copy may have together (0: any); one
    // that would go past them is listed dropped (DropReason::CopyTooLarge).
    virtual qint64 maxBytesPerCopy() const { return 0; }
    // The time one copy is given to be read, in milliseconds (0: no limit); what is not
    // read by then is listed dropped (DropReason::TooSlow).
    virtual int readTimeLimitMs() const { return 0; }

    // Offers what this program last wrote to the clipboard as the primary selection too
    // (on X11 the PRIMARY selection, which middle click and the xterm family's
    // Shift+Insert paste), so that a program that pastes only that selection receives the
    // same content. Not a change of the clipboard. False when the clipboard holds no
    // content of this program's or the selection could not be taken.
    virtual bool copyToPrimarySelection() = 0;

signals:
    // changeCount() rose to `changeCount`. Emitted while events are handled (and, for
    // the program's own write() and clear(), before they return): connect queued if
    // the slot writes to the pasteboard itself.
    void changed(qint64 changeCount);
    // The content of change `changeCount` can be read with items() and data(). Emitted
    // again for the same count when data that data() asked for again has arrived.
    void contentReady(qint64 changeCount);
    // The content of change `changeCount` of another program, read while its owner held
    // the clipboard, arrived after a newer change had replaced it (copies made faster than
    // they can be read). Types that were not read are listed without data. Emitted
    // in the order of the changes, before contentReady() of any later change of another
    // program.
    void earlierContentRead(qint64 changeCount, const QList<qv::PasteboardItem> &items);
    // A reader asked for the bytes of change `changeCount`, which this program wrote
    // and still holds: a paste of it has been served.
    void ownContentRead(qint64 changeCount);
};

} // namespace qv
