#pragma once

#include "platform/TextRecognizer.h"

#include <functional>
#include <memory>
#include <mutex>

namespace qv {

// Makes the real engine on the first request, so a start that never sees an image
// never loads it (nor starts its worker).
class LazyTextRecognizer : public TextRecognizer {
public:
    using Factory = std::function<std::unique_ptr<TextRecognizer>()>;
    explicit LazyTextRecognizer(Factory factory) : factory_(std::move(factory)) {}

    CancelFlag recognize(const QByteArray &imageBytes, const Options &options, Handler handler) override
    {
        return engine().recognize(imageBytes, options, std::move(handler));
    }
    QStringList availableLanguages() const override { return engine().availableLanguages(); }
    bool isLoaded() const
    {
        std::lock_guard lock(mutex_);
        return engine_ != nullptr;
    }

private:
    TextRecognizer &engine() const
    {
        std::lock_guard lock(mutex_);
        if (!engine_)
            engine_ = factory_();
        return *engine_;
    }

    Factory factory_;
    mutable std::mutex mutex_;
    mutable std::unique_ptr<TextRecognizer> engine_;
};

} // namespace qv
