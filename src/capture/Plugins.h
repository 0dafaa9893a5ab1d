#pragma once

#include "capture/Plugin.h"
#include "store/ObjectId.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace qv {

class HistoryBridge;
class HistoryItem;

// The plug-in pipeline: runs every registered plug-in, in registration order, on
// each new history item. History.add starts a run for the items of one capture.
//
// A run, for each item from the last to the first: the contents digest is computed
// (the contents are read on the GUI thread and hashed on the thread pool) and stored
// as contentsMd5; each plug-in that can process the item pre-processes it; a plug-in
// that consumes the item ends its run; an item that went through every plug-in is
// derived again (HistoryItem.update). At the end the view context is saved once.
//
// Items are held by identifier between the steps: an item deleted meanwhile (by the
// user, or merged by another run) is skipped. Runs of two quick copies may overlap;
// within one run the items and plug-ins go strictly one after another.
class Plugins : public QObject {
    Q_OBJECT
public:
    // The runs step through items whose steps end at once (short texts) for at most this
    // long, all of them together, before other events get their turn.
    static constexpr int kSliceMs = 8;
    // Items a run reads at once, with their contents, before their steps.
    static constexpr int kHeldItems = 64;
    enum class Outcome { NotApplicable, Processed, Consumed };

    explicit Plugins(HistoryBridge &history, QObject *parent = nullptr);
    ~Plugins() override;

    const QList<std::shared_ptr<Plugin>> &plugins() const { return plugins_; }
    // Appends the plug-in unless one with the same id is registered; false then.
    virtual bool registerPlugin(std::shared_ptr<Plugin> plugin);
    // The first registered plug-in with display data for the item, or null.
    Plugin *displayPlugin(HistoryItem &item) const;

    // The run for a new copy; `done` (optional) is called after the final save.
    void process(const QList<HistoryItem *> &items, std::function<void()> done = {});
    // The same by identifier (History::Services::pipeline hands identifiers).
    void process(const QList<ObjectId> &items, std::function<void()> done = {});
    // Every plug-in on one item (its digest already stored).
    virtual void processItem(HistoryItem *item, std::function<void()> done = {});
    // One plug-in on one item; `done` receives the outcome and the item to go on with.
    void processWith(HistoryItem *item, Plugin &plugin, std::function<void(Outcome, HistoryItem *)> done);

    // Runs in progress (for tests and the shutdown).
    int runningCount() const { return running_; }

signals:
    // A run for a new copy has finished and saved.
    void runFinished();

private:
    struct Run;
    void nextItem(std::shared_ptr<Run> run);
    void digestDone(std::shared_ptr<Run> run, ObjectId id, std::optional<QString> digest);
    void nextPlugin(ObjectId id, int index, std::function<void()> done);
    HistoryItem *lookUp(const ObjectId &id) const;
    // Reads the run's next items (from its back) with their contents in one fetch and holds them.
    void holdNext(Run &run) const;

    // Whether the runs have had their time in this turn of the event loop. Each run's own
    // slice let a long split, which hands the pipeline a run per batch, dozens at once, keep
    // the other events waiting for dozens of slices.
    bool sliceSpent();

    HistoryBridge &history_;
    QList<std::shared_ptr<Plugin>> plugins_;
    int running_ = 0;
    QElapsedTimer slice_;
    bool sliceOpen_ = false;
};

} // namespace qv
