#pragma once

#include "platform/TextRecognizer.h"

#include <mutex>
#include <thread>
#include <vector>

namespace qvtest {

// A recogniser that answers each request as told, on a thread of its own: at once,
// never, or when the test releases it (Hold). It records what it was asked and on
// which thread; destroying it joins the answering threads.
class ScriptedTextRecognizer : public qv::TextRecognizer {
public:
    enum class Mode { Answer, Never, Hold };
    Mode mode = Mode::Answer;
    Result answer{Status::Recognized, QStringLiteral("line one\nline two\n"), QString()};

    ~ScriptedTextRecognizer() override
    {
        for (auto &t : threads_)
            t.join();
    }

    CancelFlag recognize(const QByteArray &bytes, const Options &options, Handler handler) override
    {
        std::lock_guard lock(mutex_);
        lastOptions = options;
        lastBytes = bytes;
        ++requests;
        callerThread = std::this_thread::get_id();
        lastCancel = std::make_shared<std::atomic_bool>(false);
        if (mode == Mode::Answer)
            threads_.emplace_back([handler, r = answer] { handler(r); });
        else if (mode == Mode::Hold)
            held_.push_back(std::move(handler));
        return lastCancel;
    }
    // Answers the held requests now, each on a thread of its own.
    void release()
    {
        std::lock_guard lock(mutex_);
        for (Handler &h : held_)
            threads_.emplace_back([h, r = answer] { h(r); });
        held_.clear();
    }
    int requestCount()
    {
        std::lock_guard lock(mutex_);
        return requests;
    }
    QStringList availableLanguages() const override { return {QStringLiteral("en-US")}; }

    std::mutex mutex_;
    std::vector<std::thread> threads_;
    std::vector<Handler> held_;
    std::thread::id callerThread;
    Options lastOptions;
    QByteArray lastBytes;
    CancelFlag lastCancel;
    int requests = 0;
};

} // namespace qvtest
