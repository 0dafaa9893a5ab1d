#pragma once

#include "capture/HistoryBridge.h"

#include <functional>

namespace qv {

class History;
class Plugins;

// Hands the capture's history calls to the history layer: new copies go through
// History.add (copy sound, session log, save, then the plug-in pipeline), removals and
// replacements run the History's hooks, the twin lookup is the History's.
class ShellHistoryBridge : public HistoryBridge {
public:
    ShellHistoryBridge(CoreDataManager &store, History &history);

    // The pipeline that History.add starts; set once the plug-ins exist.
    void setPlugins(Plugins *plugins, std::function<qint64()> changeCount = {});

    void add(const QList<HistoryItem *> &items) override;
    void remove(HistoryItem *item) override;
    void notifyItemReplaced(const QString &removedId, const QString &keptId) override;
    HistoryItem *findSimilarItem(HistoryItem *item) override;

    History &history() const { return history_; }

private:
    History &history_;
};

} // namespace qv
