#pragma once

#include "platform/Permissions.h"

#include <QList>

// Permissions a test sets, with a count of the checks made. Answered at once, or, with
// holdAnswers, kept in `held` (each with the state at the time it was asked) until the
// test calls them, as a desktop that answers late does.
class FakePermissions : public qv::Permissions {
public:
    bool accessibility = true;
    bool canEnable = false;
    bool enableWorks = true;
    bool inputMonitoring = true;
    int checks = 0;
    int enableRequests = 0;
    bool holdAnswers = false;
    QList<std::function<void()>> held;

    void check(QObject *, std::function<void(const State &)> done) override
    {
        ++checks;
        const State now{accessibility, !accessibility && canEnable, inputMonitoring};
        if (holdAnswers)
            held.append([done, now] { done(now); });
        else
            done(now);
    }
    void enableAccessibility(QObject *, std::function<void(bool)> done) override
    {
        ++enableRequests;
        if (enableWorks)
            accessibility = true;
        done(enableWorks);
    }
};
