/*
 * Plays the system pasteboard in memory. A write or a simulated copy replaces the items, raises
 * the change count and emits changed(), and contentReady() follows with the same count: at once,
 * or from finishReading() after a copy that is still being read. Reads in between answer nothing.
 */
#include "doubles/RecordingPasteboard.h"

#include "platform/MimeTypeMapping.h"

namespace qvtest {

void RecordingPasteboard::raise()
{
    ++changeCount_;
    emit changed(changeCount_);
}

// The request is counted before any refusal, so a read during reading_ or with a bad item index
// counts too.
std::optional<QByteArray> RecordingPasteboard::data(const QString &type, int item)
{
    const int n = ++dataRequests_[type];
    if (reading_ || item < 0 || item >= items_.size())
        return std::nullopt;
    const auto late = late_.constFind(type);
    // After deliverLater(type, bytes, 3), reads 1 and 2 give an empty array, not nullopt, and read
    // 3 gives the bytes.
    if (late != late_.cend())
        return n >= late->second ? std::optional<QByteArray>(late->first) : std::optional<QByteArray>(QByteArray());
    return items_.at(item).data(type);
}

void RecordingPasteboard::write(const QList<qv::PasteboardContent> &contents)
{
    writes_.append(contents);
    ownContent_ = !contents.isEmpty();
    reading_ = false;
    late_.clear();
    // The same shape of items as the X11 pasteboard gives for its own writes.
    items_ = qv::MimeTypeMapping::itemsForContents(contents);
    raise();
    emit contentReady(changeCount_);
}

void RecordingPasteboard::clear()
{
    write({});
}

bool RecordingPasteboard::copyToPrimarySelection()
{
    if (!ownContent_)
        return false;
    primary_ = writes_.last();
    return true;
}

void RecordingPasteboard::simulateCopy(const QList<qv::PasteboardItem> &items)
{
    ownContent_ = false;
    reading_ = false;
    late_.clear();
    // The counts restart here, and late_ is emptied, so deliverLater() has to come after the
    // simulated copy.
    dataRequests_.clear();
    items_ = items;
    raise();
    emit contentReady(changeCount_);
}

void RecordingPasteboard::simulateCopyBeingRead(const QList<qv::PasteboardItem> &items)
{
    ownContent_ = false;
    late_.clear();
    dataRequests_.clear();
    items_ = items;
    reading_ = true;
    raise();
}

void RecordingPasteboard::finishReading()
{
    reading_ = false;
    emit contentReady(changeCount_);
}

void RecordingPasteboard::deliverLater(const QString &type, const QByteArray &bytes, int readNumber)
{
    late_.insert(type, {bytes, readNumber});
}

} // namespace qvtest
