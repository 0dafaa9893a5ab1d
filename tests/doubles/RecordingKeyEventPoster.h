#pragma once

#include "platform/KeyEventPoster.h"

#include <QList>

namespace qvtest {

// Records the strokes instead of typing them; can play a desktop without XTest.
class RecordingKeyEventPoster : public qv::KeyEventPoster {
    Q_OBJECT
public:
    using qv::KeyEventPoster::KeyEventPoster;

    bool isAvailable() const override { return available_; }
    bool post(Stroke stroke) override
    {
        if (!available_) {
            error_ = QStringLiteral("key posting unavailable");
            return false;
        }
        posted_.append(stroke);
        emit strokePosted(stroke);
        return true;
    }
    QString lastError() const override { return error_; }

    void setAvailable(bool available) { available_ = available; }
    const QList<Stroke> &posted() const { return posted_; }
    void clear() { posted_.clear(); }

private:
    bool available_ = true;
    QList<Stroke> posted_;
    QString error_;
};

} // namespace qvtest
