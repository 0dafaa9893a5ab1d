#pragma once

#include <functional>
#include <future>
#include <thread>
#include <type_traits>

struct _GMainLoop;

namespace qv {

// The one thread that talks AT-SPI. The AT-SPI client library is not thread-safe, and it
// serves the private connection it opens to each program from GLib's default main
// context; when a second thread polled that context (Qt's GUI thread with the GLib event
// loop), a reply awaited here could be taken and held there while the GUI was busy, and
// a caret read waited out its time-out. So this thread owns the default context and runs
// every call, and Qt's threads run without GLib (see usesGlibEventLoop()).
class AtspiThread {
public:
    static AtspiThread &instance();

    bool isCurrent() const { return std::this_thread::get_id() == id_; }

    // Runs f on this thread and returns its result; at once when called on it.
    template <class F>
    auto run(F &&f) -> std::invoke_result_t<F &>
    {
        if (isCurrent())
            return f();
        std::packaged_task<std::invoke_result_t<F &>()> task(std::forward<F>(f));
        auto result = task.get_future();
        post([&task] { task(); });
        return result.get();
    }

    // Runs f on this thread later.
    void post(std::function<void()> f);

    // Before the application object: Qt's event loops run without GLib, and Qt draws its
    // own dialogs (GTK's need the GLib loop the GUI thread no longer runs).
    static void prepareProcess();

    // True when this process's Qt event loop polls GLib's default context: then this
    // thread must not run (the two would take the context from each other).
    static bool usesGlibEventLoop();

private:
    AtspiThread();

    _GMainLoop *loop_ = nullptr;
    std::thread thread_;
    std::thread::id id_;
};

} // namespace qv
