#pragma once

#include <QObject>
#include <QPromise>
#include <QThreadPool>

#include <memory>
#include <type_traits>
#include <utility>

namespace qv {

// Runs `work` on `pool` and then `landing` with its result on `context`'s thread, on a
// later turn of that thread's event loop, never inside this call: the landing is attached
// before the work may start. (QtConcurrent::run(...).then(context, ...) runs the landing
// at once, inside the caller, when the work happens to be done before then() is reached,
// so whether a result is there when the call returns would depend on the scheduler.)
//
//   runThen(pool.get(), [bytes] { return digest(bytes); }, this, [this](const QString &d) { ... });
template <class Work, class Landing>
void runThen(QThreadPool *pool, Work work, QObject *context, Landing landing)
{
    using Result = std::invoke_result_t<Work>;
    auto promise = std::make_shared<QPromise<Result>>();
    promise->future().then(context, std::move(landing));
    pool->start([promise, work = std::move(work)]() mutable {
        promise->start();
        promise->addResult(work());
        promise->finish();
    });
}

} // namespace qv
