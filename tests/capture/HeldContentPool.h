#pragma once

#include "store/ContentFileStorage.h"

#include <QThreadPool>

#include <future>

namespace qvtest {

// Holds every thread of the content files' pool until release(): work queued there meanwhile
// waits, and the GUI thread shows whether it waited for it.
class HeldContentPool {
public:
    HeldContentPool()
    {
        QThreadPool &pool = qv::ContentFileStorage::backgroundPool();
        for (int i = 0; i < pool.maxThreadCount(); ++i)
            pool.start([f = released_] { f.wait(); });
    }
    ~HeldContentPool() { release(); }
    void release()
    {
        if (!done_)
            go_.set_value();
        done_ = true;
    }

private:
    std::promise<void> go_;
    std::shared_future<void> released_ = go_.get_future().share();
    bool done_ = false;
};

} // namespace qvtest
