#include "capture/Plugins.h"

#include "capture/HistoryBridge.h"
#include "foundation/AULog.h"
#include "foundation/CoreUtils.h"
#include "foundation/WhenFinished.h"
#include "history/ItemFetches.h"
#include "store/HistoryItem.h"
#include "store/ManagedObjectContext.h"
#include "store/ObjectRef.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QPointer>
#include <QFuture>
#include <QHash>

#include <algorithm>

namespace qv {

using namespace CoreUtils;

namespace {
constexpr const char kProcessList[] = "process(_:)";
constexpr const char kProcessOne[] = "process(_:_:)";

double secondsSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e9;
}
} // namespace

struct Plugins::Run {
    QList<ObjectId> items; // taken from the back
    QElapsedTimer started;
    std::function<void()> done;
    bool stepping = false; // nextItem's loop is under way
    bool again = false;    // an item's steps all ended inside that loop
    // The next items, read with their contents in one query rather than each on its own.
    QHash<ObjectId, ObjectRef<HistoryItem>> held;
};

Plugins::Plugins(HistoryBridge &history, QObject *parent) : QObject(parent), history_(history) {}

Plugins::~Plugins() = default;

bool Plugins::registerPlugin(std::shared_ptr<Plugin> plugin)
{
    if (!plugin)
        return false;
    for (const auto &p : plugins_)
        if (*p == *plugin)
            return false;
    plugins_.append(std::move(plugin));
    return true;
}

Plugin *Plugins::displayPlugin(HistoryItem &item) const
{
    for (const auto &p : plugins_)
        if (p->hasDisplayData(item))
            return p.get();
    return nullptr;
}

void Plugins::holdNext(Run &run) const
{
    ManagedObjectContext *ctx = history_.viewContext();
    if (!ctx)
        return;
    const QList<ObjectId> next = run.items.mid(std::max<qsizetype>(0, run.items.size() - kHeldItems));
    run.held.clear();
    for (HistoryItem *item : ItemFetches::byIds(*ctx, next, true))
        run.held.insert(item->objectId(), item);
}

bool Plugins::sliceSpent()
{
    if (!sliceOpen_) {
        sliceOpen_ = true;
        slice_.start();
        // Over once the other events waiting now have had their turn.
        QTimer::singleShot(0, this, [this] { sliceOpen_ = false; });
    }
    return slice_.elapsed() >= kSliceMs;
}

HistoryItem *Plugins::lookUp(const ObjectId &id) const
{
    ManagedObjectContext *ctx = history_.viewContext();
    if (!ctx)
        return nullptr;
    // Not only items this context made: the identifiers may come from elsewhere.
    auto *item = ctx->existing<HistoryItem>(id);
    if (!item || item->isDeleted() || !item->managedObjectContext())
        return nullptr;
    return item;
}

void Plugins::process(const QList<HistoryItem *> &items, std::function<void()> done)
{
    QList<ObjectId> ids;
    for (HistoryItem *item : items)
        if (item)
            ids.append(item->objectId());
    process(ids, std::move(done));
}

void Plugins::process(const QList<ObjectId> &items, std::function<void()> done)
{
    auto run = std::make_shared<Run>();
    run->started.start();
    run->done = std::move(done);
    // A copy counted into an older item on its way in is that item: nothing of it is new.
    for (const ObjectId &id : items) {
        if (history_.isCountedCopy(id))
            history_.forgetCounted(id);
        else
            run->items.append(id);
    }
    ++running_;
    nextItem(run);
}

void Plugins::nextItem(std::shared_ptr<Run> run)
{
    // An item whose steps all ended at once (a short text: its digest is ready, no plug-in
    // waits) comes back here from inside the loop below; the loop takes the next item
    // rather than going a call deeper for each. Other events get their turn in between.
    if (run->stepping) {
        run->again = true;
        return;
    }
    run->stepping = true;
    while (!run->items.isEmpty()) {
        if (sliceSpent()) {
            run->stepping = false;
            QPointer<Plugins> self(this);
            QTimer::singleShot(0, this, [self, run] {
                if (self)
                    self->nextItem(run);
            });
            return;
        }
        if (!run->held.contains(run->items.last()))
            holdNext(*run);
        const ObjectId id = run->items.takeLast();
        const ObjectRef<HistoryItem> kept = run->held.take(id); // while its steps start
        HistoryItem *item = lookUp(id);
        if (!item)
            continue; // deleted since the capture
        // The contents are read here; hashing and file reads run on the thread pool.
        run->again = false;
        QPointer<Plugins> self(this);
        // A digest made here (a short key) goes on at once, inside the loop; one a worker
        // makes comes back on a later turn, by a watcher (a continuation attached while
        // the worker finishes it may run twice).
        const QFuture<std::optional<QString>> digest = history_.digestAsync(item);
        if (digest.isFinished()) {
            if (digest.resultCount() > 0)
                digestDone(run, id, digest.result());
        } else {
            whenFinished(digest, this, [self, run, id](std::optional<QString> d) {
                if (self)
                    self->digestDone(run, id, d);
            });
        }
        if (!run->again) {
            run->stepping = false; // its steps go on later and come back then
            return;
        }
    }
    run->stepping = false;
    AULog::log(__FILE__, kProcessList, LogLevel::info, "process plugin all done. time: ", secondsSince(run->started),
               QStringLiteral("\n============"));
    history_.save();
    --running_;
    if (run->done)
        run->done();
    emit runFinished();
}

void Plugins::digestDone(std::shared_ptr<Run> run, ObjectId id, std::optional<QString> digest)
{
    AULog::log(__FILE__, kProcessList, LogLevel::info, "onNewCopy md5: ", digest.value_or(QString()));
    HistoryItem *item = lookUp(id);
    if (!item) {
        nextItem(run);
        return;
    }
    item->setContentsMd5(digest.value_or(QString())); // none: never merged
    QPointer<Plugins> self(this);
    nextPlugin(id, 0, [self, run] {
        if (self)
            self->nextItem(run);
    });
}

void Plugins::processItem(HistoryItem *item, std::function<void()> done)
{
    if (!item) {
        if (done)
            done();
        return;
    }
    nextPlugin(item->objectId(), 0, std::move(done));
}

void Plugins::nextPlugin(ObjectId id, int index, std::function<void()> done)
{
    HistoryItem *item = lookUp(id);
    if (!item) {
        if (done)
            done();
        return;
    }
    if (index >= plugins_.size()) {
        // The plug-ins may have changed the contents: digest, title and pinyin follow.
        history_.update(item);
        if (done)
            done();
        return;
    }
    std::shared_ptr<Plugin> plugin = plugins_.at(index);
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    QPointer<Plugins> self(this);
    processWith(item, *plugin, [self, plugin, timer, index, done = std::move(done)](Outcome outcome, HistoryItem *next) mutable {
        AULog::log(__FILE__, kProcessList, LogLevel::info, "process plugin: ", plugin->id(), " done. time: ", secondsSince(*timer));
        if (!self)
            return;
        if (outcome == Outcome::Consumed || !next) {
            if (done)
                done();
            return;
        }
        self->nextPlugin(next->objectId(), index + 1, std::move(done));
    });
}

void Plugins::processWith(HistoryItem *item, Plugin &plugin, std::function<void(Outcome, HistoryItem *)> done)
{
    if (!item || !plugin.canProcess(*item)) {
        done(Outcome::NotApplicable, item);
        return;
    }
    const QString id = plugin.id();
    // A plug-in answers once; a second answer is ignored.
    auto answered = std::make_shared<bool>(false);
    plugin.preProcess(*item, [id, answered, done = std::move(done)](HistoryItem *result) {
        if (*answered)
            return;
        *answered = true;
        if (result) {
            AULog::log(__FILE__, kProcessOne, LogLevel::info, "processed by ", id);
            done(Outcome::Processed, result);
        } else {
            AULog::log(__FILE__, kProcessOne, LogLevel::info, "skip processed by ", id);
            done(Outcome::Consumed, nullptr);
        }
    });
}

} // namespace qv
