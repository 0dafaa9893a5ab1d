#pragma once

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace qv {

// Local file paths of contents, loaded at most three at a time. Views that preview a
// content's file ask here; the loader (supplied by the caller, typically the content
// storage's localFilePathAsync) may have to fetch the file first.
//
//   auto f = FileURLCache::shared().url(content->persistentId(), [c] { return loadPath(c); });
//   f.then(view, [view](std::optional<QString> path) { ... });
//   // the view goes away:
//   FileURLCache::shared().cancelLoad(key);
//
// Loads wait for a free slot in the order they asked; requests for a key whose load
// is running share it; found paths are kept for the run (a later request is answered
// at once, even if the file has gone since); loads that find nothing are not kept.
// A cancelled load ends its waiters' futures as cancelled and gives up its slot or
// its place in the queue. GUI thread (the object's thread) only; loaders may finish
// on any thread.
class FileURLCache : public QObject {
    Q_OBJECT
public:
    using Result = std::optional<QString>;
    using Loader = std::function<QFuture<Result>()>;

    static FileURLCache &shared();
    explicit FileURLCache(int slotCount = 3, QObject *parent = nullptr);
    ~FileURLCache() override;

    QFuture<Result> url(const QString &key, Loader loader);
    std::optional<QString> cached(const QString &key) const;
    void cancelLoad(const QString &key);

    int availableSlots() const { return available_; }
    int waitingCount() const { return int(waiting_.size()); }

private:
    struct Load;
    void start(const std::shared_ptr<Load> &load);
    void finish(const std::shared_ptr<Load> &load, const Result &result, bool failed);
    void releaseSlot();

    int available_;
    QHash<QString, QString> cache_;
    QHash<QString, std::shared_ptr<Load>> loading_;
    std::deque<std::shared_ptr<Load>> waiting_;
};

} // namespace qv
