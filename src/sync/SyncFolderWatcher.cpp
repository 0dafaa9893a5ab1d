/*
 * Keeps a bounded set of inotify watches on the folders of other devices and turns their events
 * into one debounced signal. Two flows meet here: reports from import passes rank the devices, and
 * applyWatchSet() turns that ranking into watches, while onReadable() reads events, maps each
 * watch number back to a relative path and hands it to note(). An event can also add a watch at
 * once, for a device folder or its changes/ that has just appeared. What hangs on the descriptor
 * goes with stop(), but the ranking outlives it and serves the next watch() of the same folder.
 */
#include "sync/SyncFolderWatcher.h"

#include "sync/SyncFolder.h"
#include "sync/SyncSchema.h"

#include <QFile>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace qv {

namespace {

// What a writer does in a folder: a file or folder made, finished, renamed or removed.
// Never through a symbolic link, only directories.
constexpr uint32_t kEvents = IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF
                             | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

const QString kDevices = QStringLiteral("devices");

} // namespace

SyncFolderWatcher::SyncFolderWatcher(QObject *parent) : QObject(parent)
{
    debounce_.setParent(this); // moves to the watcher's thread with it
    debounce_.setSingleShot(true);
    debounce_.setInterval(200);
    connect(&debounce_, &QTimer::timeout, this, [this] {
        QStringList folders(pending_.begin(), pending_.end());
        // Emptied before the signal, so a folder noted by a slot that runs within it begins a new
        // batch and is not wiped.
        pending_.clear();
        folders.sort();
        emit changed(folders);
    });
}

SyncFolderWatcher::~SyncFolderWatcher() { stop(); }

bool SyncFolderWatcher::isWatching() const { return fd_ >= 0; }

void SyncFolderWatcher::stop()
{
    debounce_.stop();
    pending_.clear();
    // The notifier goes before its descriptor is closed, so it never listens on a closed or reused
    // number.
    delete notifier_;
    notifier_ = nullptr;
    if (fd_ >= 0)
        ::close(fd_); // every watch goes with the descriptor
    fd_ = -1;
    pathOfWatch_.clear();
    watchOfPath_.clear();
    watched_.clear();
    fresh_.clear();
}

bool SyncFolderWatcher::watch(const QString &folder, const QString &ownDevice, QString *detail)
{
    stop();
    folder_ = folder;
    ownDevice_ = ownDevice;
    base_ = folder + QLatin1Char('/') + QLatin1String(SyncFolder::kBaseName) + QLatin1Char('/') + QLatin1String(SyncFolder::kVersionName);
    // The ranking may have been reported before this call, so it is dropped only when it belongs
    // to another folder.
    if (notedFolder_ != folder) {
        ranks_.clear();
        quiet_.clear();
    }
    // Non-blocking, because onReadable() reads until nothing is left and would otherwise hang the
    // thread on its last read.
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        if (detail)
            *detail = QStringLiteral("cannot watch folders: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (!addWatch(kDevices)) {
        // Saved first, since the close in stop() may overwrite errno.
        const int e = errno;
        stop();
        if (detail)
            *detail = e == ENOENT || e == ENOTDIR ? QStringLiteral("no devices folder in ") + folder
                                                  : QStringLiteral("cannot watch %1/devices: %2").arg(base_, QString::fromLocal8Bit(std::strerror(e)));
        return false;
    }
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { onReadable(); });
    applyWatchSet();
    if (detail)
        *detail = base_ + QLatin1Char('/') + kDevices;
    return true;
}

void SyncFolderWatcher::noteDevicesWithSets(const QString &folder, const QHash<QString, qint64> &newestSeq)
{
    if (folder != notedFolder_) {
        ranks_.clear();
        notedFolder_ = folder;
    }
    // Counts from 1, so a changedAt of 0 can stand for a device not ranked before.
    ++notes_;
    QHash<QString, Rank> next;
    next.reserve(newestSeq.size());
    quiet_.clear();
    for (auto it = newestSeq.begin(); it != newestSeq.end(); ++it) {
        if (it.key().compare(ownDevice_, Qt::CaseInsensitive) == 0)
            continue;
        if (it.value() <= 0) {
            quiet_ << it.key();
            continue;
        }
        Rank r = ranks_.value(it.key());
        // With {7, note 3} stored, a report of 7 in note 4 keeps note 3, while a report of 9 in
        // note 5 gives {9, note 5} and moves the device ahead.
        if (r.changedAt == 0 || r.newestSeq != it.value())
            r = {it.value(), notes_};
        next.insert(it.key(), r);
    }
    // Built afresh from the report, so a device that is no longer in it loses its rank.
    ranks_ = std::move(next);
    if (isWatching() && folder == folder_)
        applyWatchSet();
}

QStringList SyncFolderWatcher::watchedDevices() const
{
    QStringList out(watched_.begin(), watched_.end());
    out.sort();
    return out;
}

// Includes the watch on devices/ itself: 256 devices, each with its changes/, make 1 + 2 * 256 =
// 513.
int SyncFolderWatcher::watchCount() const { return int(watchOfPath_.size()); }

bool SyncFolderWatcher::addWatch(const QString &relative)
{
    if (watchOfPath_.contains(relative))
        return true;
    const int wd = ::inotify_add_watch(fd_, QFile::encodeName(base_ + QLatin1Char('/') + relative).constData(), kEvents);
    if (wd < 0)
        return false;
    pathOfWatch_.insert(wd, relative);
    watchOfPath_.insert(relative, wd);
    return true;
}

void SyncFolderWatcher::removeWatch(const QString &relative)
{
    const auto it = watchOfPath_.constFind(relative);
    if (it == watchOfPath_.constEnd())
        return;
    ::inotify_rm_watch(fd_, it.value());
    // Forgotten at once: the IN_IGNORED that the kernel still sends for this number then finds no
    // path in onReadable() and is not reported as a change.
    pathOfWatch_.remove(it.value());
    watchOfPath_.erase(it);
}

void SyncFolderWatcher::watchDevice(const QString &id)
{
    const QString dir = kDevices + QLatin1Char('/') + id;
    // Not a folder (or a link to one): not watched; the passes refuse it as well.
    if (!addWatch(dir))
        return;
    watched_.insert(id);
    addWatch(dir + QStringLiteral("/changes")); // when it is missing, its making is seen
}

void SyncFolderWatcher::unwatchDevice(const QString &id)
{
    const QString dir = kDevices + QLatin1Char('/') + id;
    removeWatch(dir + QStringLiteral("/changes"));
    removeWatch(dir);
    watched_.remove(id);
    fresh_.remove(id);
}

void SyncFolderWatcher::applyWatchSet()
{
    if (!isWatching())
        return;
    // devices/ was removed and made again since: watched again.
    addWatch(kDevices);
    // The devices whose sets changed last; among equals, by id.
    using Entry = std::pair<quint64, const QString *>;
    // Entries (5, B), (5, A), (9, C) come out as C, A, B.
    auto later = [](const Entry &a, const Entry &b) { return a.first != b.first ? a.first > b.first : *a.second < *b.second; };
    std::vector<Entry> order;
    order.reserve(size_t(ranks_.size()));
    for (auto it = ranks_.cbegin(); it != ranks_.cend(); ++it)
        order.emplace_back(it->changedAt, &it.key());
    const size_t take = std::min(order.size(), size_t(kMaxWatchedDevices));
    // Only the first `take` entries are put in order; of 20,000 devices the other 19,744 stay
    // unsorted.
    std::partial_sort(order.begin(), order.begin() + qsizetype(take), order.end(), later);
    QSet<QString> want;
    for (size_t i = 0; i < take; ++i)
        want.insert(*order[i].second);
    // Then the folders that appeared lately, the newest first, while there is room.
    std::vector<Entry> fresh;
    // The entries point at keys inside fresh_, and unwatchDevice() erases from it. The ids are
    // therefore copied into `want` before a device is unwatched.
    for (auto it = fresh_.cbegin(); it != fresh_.cend(); ++it)
        if (!want.contains(it.key()))
            fresh.emplace_back(it.value(), &it.key());
    std::sort(fresh.begin(), fresh.end(), later);
    for (const Entry &e : fresh) {
        if (want.size() >= kMaxWatchedDevices)
            break;
        want.insert(*e.second);
    }
    // Last, the folders a pass found with no sets yet, by id: one made before the watch
    // began was never seen appearing, and its first set would otherwise wait for a
    // heartbeat.
    if (want.size() < kMaxWatchedDevices) {
        std::sort(quiet_.begin(), quiet_.end());
        for (const QString &id : std::as_const(quiet_)) {
            if (want.size() >= kMaxWatchedDevices)
                break;
            want.insert(id);
        }
    }
    // A copy, because unwatchDevice() changes watched_ during the loop. Old watches go before new
    // ones come, which keeps the count within the cap.
    const QSet<QString> watchedNow = watched_;
    for (const QString &id : watchedNow)
        if (!want.contains(id))
            unwatchDevice(id);
    for (const QString &id : std::as_const(want))
        if (!watched_.contains(id))
            watchDevice(id);
    // A device with sets now has its place by rank, and one that lost its watch is no longer
    // fresh.
    for (auto it = fresh_.begin(); it != fresh_.end();)
        it = ranks_.contains(it.key()) || !watched_.contains(it.key()) ? fresh_.erase(it) : std::next(it);
}

void SyncFolderWatcher::onReadable()
{
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
            // Moved on before the checks below, since their `continue` would otherwise read the
            // same event for ever. len covers the name with its padding.
            at += ssize_t(sizeof(inotify_event) + e->len);
            // Checked before the path lookup: an overflow event carries watch number -1, which has
            // no path and would be skipped.
            if (e->mask & IN_Q_OVERFLOW) {
                note(kDevices); // events were lost: the pass looks at everything
                continue;
            }
            const QString path = pathOfWatch_.value(e->wd);
            if (path.isEmpty())
                continue;
            if (e->mask & IN_IGNORED) {
                // The folder went (or was unwatched).
                pathOfWatch_.remove(e->wd);
                watchOfPath_.remove(path);
                // One slash means a device folder ("devices/X"), two its changes/, whose loss
                // leaves the device watched.
                if (path.count(QLatin1Char('/')) == 1) {
                    const QString id = path.mid(kDevices.size() + 1);
                    watched_.remove(id);
                    fresh_.remove(id);
                }
                // The loss of "devices/X/changes" is reported as "devices/X", the folder that held
                // it.
                note(path == kDevices ? kDevices : path.section(QLatin1Char('/'), 0, 1));
                continue;
            }
            const QString name = e->len ? QFile::decodeName(e->name) : QString();
            if (name.startsWith(QLatin1Char('.')))
                continue; // a temporary: what counts is its rename
            if ((e->mask & IN_ISDIR) && (e->mask & (IN_CREATE | IN_MOVED_TO))) {
                if (path == kDevices) {
                    // At the cap a new device gets no watch, but the note below still reports
                    // devices/.
                    if (SyncSchema::isUuid(name) && name.compare(ownDevice_, Qt::CaseInsensitive) != 0 && !watched_.contains(name)
                        && watched_.size() < kMaxWatchedDevices) {
                        fresh_.insert(name, ++freshCount_);
                        watchDevice(name);
                    }
                } else if (path.count(QLatin1Char('/')) == 1 && name == QLatin1String("changes") && watched_.contains(path.mid(kDevices.size() + 1))) {
                    addWatch(path + QStringLiteral("/changes"));
                }
            }
            // Needed for a folder just added above too: files put there before its watch took hold
            // give no event, and this report of its parent stands in for them.
            note(path);
        }
    }
}

void SyncFolderWatcher::note(const QString &relative)
{
    if (pending_.isEmpty())
        sinceFirst_.start();
    pending_.insert(relative);
    // Each event in the first second restarts the 200 ms wait; later ones leave it running, so a
    // steady stream cannot hold the signal back. An event at 900 ms moves it to 1100 ms, one at
    // 1050 ms changes nothing.
    if (sinceFirst_.elapsed() < 1000 || !debounce_.isActive())
        debounce_.start();
}

} // namespace qv
