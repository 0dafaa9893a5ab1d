#pragma once

#include "capture/Plugin.h"

namespace qv {

class HistoryBridge;

// Folds a repeated copy into the older item with the same contents digest: the older
// item comes to the top (its lastCopiedAt becomes the new copy's time), counts one
// more copy, takes over the new copy's alias (when it has one) and lists, and the new
// item is removed. Its id is the empty string; it applies to every item.
class DuplicatePlugin : public Plugin {
public:
    explicit DuplicatePlugin(HistoryBridge &history);

    bool canProcess(HistoryItem &item) override;
    void preProcess(HistoryItem &item, Completion done) override;

    // Merges `newItem` into `older` and removes `newItem`; false when `older` was deleted
    // meanwhile and `newItem` stays.
    bool merge(HistoryItem &newItem, HistoryItem &older);

private:
    HistoryBridge &history_;
};

} // namespace qv
