#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QMetaObject>
#include <QObject>
#include <QPromise>
#include <QThread>

#include <memory>
#include <type_traits>
#include <utility>

namespace qv {

namespace detail {

// What a landing's result gives: the value of a future it returns, else itself.
template <class T>
struct Unwrapped {
    static constexpr bool nested = false;
    using type = T;
};
template <class T>
struct Unwrapped<QFuture<T>> {
    static constexpr bool nested = true;
    using type = T;
};

template <class T, class Landing>
auto land(Landing &landing, const QFuture<T> &done)
{
    if constexpr (std::is_invocable_v<Landing &, QFuture<T>>)
        return landing(done);
    else if constexpr (std::is_void_v<T>)
        return landing();
    else
        return landing(done.result());
}

template <class T, class Landing>
using LandingResult = decltype(land<T>(std::declval<Landing &>(), std::declval<const QFuture<T> &>()));

template <class R>
void fulfil(QPromise<R> &promise, const QFuture<R> &from)
{
    if constexpr (!std::is_void_v<R>) {
        if (from.resultCount() > 0)
            promise.addResult(from.result());
    }
    if (from.isCanceled())
        promise.future().cancel();
    promise.finish();
}

} // namespace detail

// Runs `landing` on `context`'s thread once `future` has finished, on a later turn of that
// thread's event loop, and gives the landing's result as a future (a landing that returns a
// future gives that future's result once it is there). The landing takes the finished
// future, or its result (it does not run when the future was cancelled without one), or
// nothing for a QFuture<void>. It never runs once `context` is gone; the future it gives
// is then cancelled.
//
// Use it instead of QFuture::then() and QtFuture::whenAll() for a future that another
// thread finishes: the Qt this program is built against can run such a continuation
// twice when it is attached while that thread is finishing the future (it runs it at
// once, then keeps it, and the finishing thread runs it again), and the second run ends
// the program. A watcher learns of the end under the future's own lock, exactly once.
//
//   whenFinished(QtConcurrent::run(pool, read), this, [this](const Bytes &b) { show(b); });
template <class T, class Landing>
auto whenFinished(const QFuture<T> &future, QObject *context, Landing landing)
{
    using Returned = detail::LandingResult<T, Landing>;
    constexpr bool nested = detail::Unwrapped<Returned>::nested;
    using R = typename detail::Unwrapped<Returned>::type;
    constexpr bool takesFuture = std::is_invocable_v<Landing &, QFuture<T>>;

    auto promise = std::make_shared<QPromise<R>>();
    promise->start();
    QFuture<R> out = promise->future();

    auto *watcher = new QFutureWatcher<T>;
    if (context->thread() != watcher->thread())
        watcher->moveToThread(context->thread());
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, promise, context, landing = std::move(landing)]() mutable {
                         const QFuture<T> done = watcher->future();
                         watcher->deleteLater();
                         bool skip = false;
                         if constexpr (!takesFuture && !std::is_void_v<T>)
                             skip = done.resultCount() < 1;
                         if (skip) {
                             promise->future().cancel();
                             promise->finish();
                             return;
                         }
                         if constexpr (nested) {
                             whenFinished(detail::land<T>(landing, done), context,
                                          [promise](const QFuture<R> &inner) { detail::fulfil(*promise, inner); });
                         } else if constexpr (std::is_void_v<R>) {
                             detail::land<T>(landing, done);
                             promise->finish();
                         } else {
                             promise->addResult(detail::land<T>(landing, done));
                             promise->finish();
                         }
                     });
    // Gone with its context: the landing does not run, and the promise, dropped, cancels.
    QObject::connect(context, &QObject::destroyed, watcher, &QObject::deleteLater);
    if (watcher->thread() == QThread::currentThread())
        watcher->setFuture(future);
    else
        QMetaObject::invokeMethod(watcher, [watcher, future] { watcher->setFuture(future); }, Qt::QueuedConnection);
    return out;
}

} // namespace qv
