#pragma once

#include "foundation/Scheduler.h"

#include <functional>
#include <memory>
#include <optional>

namespace qv {

class UserDefaults;

// Automatic storage cleaning after new copies: items older than "autoClearTime" days
// and items beyond the newest "historySize" go. Either limit works alone (the other
// one then set to "forever" or "unlimited", -1 or 0). The history is scanned at most
// once per interval: the first copy after a quiet spell cleans at once, copies within
// the interval are answered by one cleaning at its end.
class StorageCleaner {
public:
    struct Limits {
        qint64 days = 0;     // 0: no age limit
        qint64 maxCount = 0; // 0: no count limit
        bool any() const { return days > 0 || maxCount > 0; }
    };
    using Clean = std::function<void(const Limits &)>;

    static constexpr double kDefaultInterval = 30.0;

    StorageCleaner(UserDefaults &defaults, Clean clean, Scheduler &scheduler,
                   double intervalSeconds = kDefaultInterval);
    ~StorageCleaner();

    // The limits the settings give now; none when neither limit is set.
    static std::optional<Limits> limits(const UserDefaults &defaults);

    // After a new copy.
    void noteNewCopy();

private:
    void runNow();

    UserDefaults &defaults_;
    Clean clean_;
    Scheduler &scheduler_;
    std::chrono::milliseconds interval_;
    std::optional<QDateTime> lastRun_;
    std::optional<Scheduler::Handle> pending_;
};

} // namespace qv
