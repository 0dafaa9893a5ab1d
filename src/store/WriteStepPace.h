#pragma once

#include <QtGlobal>

namespace qv {

// How many rows a worker writes in the next transaction of a long run of them (the steps
// of a clear or of the removal of expired items, the lines of a split): as many as keep
// the store's write lock for about kTargetMs at the pace the last one went
// (SaveResult::writeLockMs). A save of the GUI thread that waits for the lock goes before
// the worker's next transaction (PersistentContainer::yieldToViewContextSave), so it
// waits for no more than one of them, and a quit for little more. A busy machine gets
// small steps, an idle one larger ones: from `first`, each at most twice and at least a
// quarter of the one before, between `least` and `most`.
//
//   WriteStepPace pace(1000, 100, 10000);
//   for (;;) { ... write pace.size() rows ...; pace.stepTook(result.writeLockMs); }
class WriteStepPace {
public:
    static constexpr qint64 kTargetMs = 40;

    WriteStepPace(int first, int least, int most);

    int size() const { return size_; }
    // The last step, of size() rows, kept the lock `ms`.
    void stepTook(qint64 ms);

private:
    int size_;
    int least_;
    int most_;
};

} // namespace qv
