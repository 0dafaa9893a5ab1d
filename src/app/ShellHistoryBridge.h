#pragma once

#include "capture/HistoryBridge.h"

#include <functional>
#include <memory>

namespace qv {

class History;
class Plugins;

// Hands the capture's history calls to the history layer: new copies go through
// History.add (copy sound, session log, save, then the plug-in pipeline), removals and
// replacements run the History's hooks, the twin lookup is the History's.
class ShellHistoryBridge : public HistoryBridge {
public:
    ShellHistoryBridge(CoreDataManager &store, History &history);
    ~ShellHistoryBridge() override;

    // The pipeline that History.add starts; set once the plug-ins exist.
    void setPlugins(Plugins *plugins, std::function<qint64()> changeCount = {});

    void add(const QList<HistoryItem *> &items) override;
    void remove(HistoryItem *item) override;
    void notifyItemReplaced(const QString &removedId, const QString &keptId) override;
    HistoryItem *findSimilarItem(HistoryItem *item) override;

    History &history() const { return history_; }

private:
    History &history_;
    // Pipeline runs queued before the bridge went away find it gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qv
