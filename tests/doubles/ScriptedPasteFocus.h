#pragma once

#include "platform/PasteFocus.h"

#include <QTimer>

namespace qvtest {

// A paste target the test sets: every prepare() answers, a turn later, with `next`.
class ScriptedPasteFocus : public qv::PasteFocus {
    Q_OBJECT
public:
    using qv::PasteFocus::PasteFocus;

    void prepare(Completion done) override
    {
        ++prepared;
        QTimer::singleShot(0, this, [this, done] { done(next); });
    }

    quint64 currentTarget() override { return next.window; }

    // A window of `applicationId` has the focus.
    void targetReady(const QString &applicationId, quint64 window = 0)
    {
        next = {};
        next.ready = true;
        next.target.bundleIdentifier = applicationId;
        next.window = window;
    }
    void targetRefused(const QString &reason)
    {
        next = {};
        next.reason = reason;
    }

    Result next;
    int prepared = 0;
};

} // namespace qvtest
