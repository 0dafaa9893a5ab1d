#pragma once

#include "platform/Pasteboard.h"

#include <QHash>
#include <QPair>

namespace qvtest {

// An in-memory pasteboard that records what the code under test writes and lets the
// test play other programs: a copy that is readable at once, one whose content is
// still being read, data that arrives only on a later read.
class RecordingPasteboard : public qv::Pasteboard {
    Q_OBJECT
public:
    using qv::Pasteboard::Pasteboard;

    qint64 changeCount() const override { return changeCount_; }
    bool isReading() const override { return reading_; }
    QList<qv::PasteboardItem> items() const override { return reading_ ? QList<qv::PasteboardItem>{} : items_; }
    std::optional<QByteArray> data(const QString &type, int item = 0) override;
    void write(const QList<qv::PasteboardContent> &contents) override;
    void clear() override;
    bool reportsOwnContentReads() const override { return reportsReads; }
    qint64 maxBytesPerRepresentation() const override { return maxBytes; }
    qint64 maxBytesPerCopy() const override { return maxCopyBytes; }
    int readTimeLimitMs() const override { return readLimitMs; }

    // The limits the pasteboard says it holds to (0: none).
    qint64 maxBytes = 0;
    qint64 maxCopyBytes = 0;
    int readLimitMs = 0;

    // Whether reads of the program's own writes are reported (the X11 clipboard's way).
    bool reportsReads = false;
    // Another program read what the program wrote last.
    void simulateReadOfOwnWrite() { emit ownContentRead(changeCount_); }
    // Takes the content of the last write() as the primary selection; false after another
    // program's copy.
    bool copyToPrimarySelection() override;

    // Another program copied `items`: the count rises and the content is readable.
    void simulateCopy(const QList<qv::PasteboardItem> &items);
    void simulateCopy(const QList<qv::PasteboardContent> &contents) { simulateCopy(QList<qv::PasteboardItem>{qv::PasteboardItem{contents}}); }
    // Another program copied, but its content is still on its way: changed() now,
    // items() empty until finishReading() emits contentReady().
    void simulateCopyBeingRead(const QList<qv::PasteboardItem> &items);
    void finishReading();
    // The content of change `change`, replaced by a newer one while it was read, arrives.
    void simulateReadOfReplacedChange(qint64 change, const QList<qv::PasteboardItem> &items)
    {
        emit earlierContentRead(change, items);
    }
    // Until the read number `readNumber` (1 = the first data() call for it), data()
    // for `type` answers empty; from then on it answers `bytes`.
    void deliverLater(const QString &type, const QByteArray &bytes, int readNumber);

    // Every write() and clear() in order (a clear is an empty list).
    const QList<QList<qv::PasteboardContent>> &writes() const { return writes_; }
    int dataRequests(const QString &type) const { return dataRequests_.value(type); }
    // The primary selection's content (what copyToPrimarySelection() took), if any.
    const std::optional<QList<qv::PasteboardContent>> &primarySelection() const { return primary_; }
    // Another program took the primary selection (the user selected text somewhere).
    void clearPrimarySelection() { primary_.reset(); }

private:
    void raise();

    qint64 changeCount_ = 0;
    bool reading_ = false;
    QList<qv::PasteboardItem> items_;
    QList<QList<qv::PasteboardContent>> writes_;
    bool ownContent_ = false;
    std::optional<QList<qv::PasteboardContent>> primary_;
    QHash<QString, int> dataRequests_;
    QHash<QString, QPair<QByteArray, int>> late_;
};

} // namespace qvtest
