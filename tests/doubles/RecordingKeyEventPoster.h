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
    using qv::KeyEventPoster::post;
    bool post(Stroke stroke, qv::KeyHold *hold) override
    {
        if (!available_) {
            error_ = QStringLiteral("key posting unavailable");
            return false;
        }
        posted_.append(stroke);
        QList<qv::TypedKey> after;
        if (hold && hold->holding() && hold->staysPastPaste) {
            hold->openForPaste();
            hold->closeAfterPaste();
        } else if (hold && hold->holding()) {
            after = hold->end();
            typed_ += after;
        }
        emit strokePosted(stroke);
        if (!after.isEmpty())
            emit typedAgain(after);
        return true;
    }
    bool type(const QList<qv::TypedKey> &keys) override
    {
        if (!available_)
            return false;
        typed_ += keys;
        emit typedAgain(keys);
        return true;
    }
    QString lastError() const override { return error_; }

signals:
    // Keys typed again (after a stroke that ended a hold, or by type()), as the desktop
    // hands them to the focused window.
    void typedAgain(const QList<qv::TypedKey> &keys);

public:

    void setAvailable(bool available) { available_ = available; }
    const QList<Stroke> &posted() const { return posted_; }
    // The keys typed again: after a stroke that ended a hold, or as a hold's leftovers.
    const QList<qv::TypedKey> &typed() const { return typed_; }
    void clear()
    {
        posted_.clear();
        typed_.clear();
    }

private:
    bool available_ = true;
    QList<Stroke> posted_;
    QList<qv::TypedKey> typed_;
    QString error_;
};

} // namespace qvtest
