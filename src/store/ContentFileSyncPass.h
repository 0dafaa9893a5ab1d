#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>

namespace qv {

class ContentCloudMirror;
class ManagedObjectContext;

// The content-file pass: for every content of the store, the content's file and its copy
// in the sync folder are put in step by the mirror's rule (a file present on one side only
// is copied to the other; bytes are never replaced because a copy is newer).
//
// Contents are read on a background context of the caller's, 40 at a time in
// (persistentId, row) order, each page starting after the last row of the one before, so
// contents that cannot name a file never make the pass read a page twice or stop early.
// Each content's file place comes from ContentFileInfo::load, awaited on the pass's own
// thread (never the context's: the context answers it); a content without one is left
// out. The pass pauses 0.12 s after every tenth file, can be cancelled
// between files (and during a pause), and reports how many files it reconciled and how many
// of them failed. It only reads the store.
class ContentFileSyncPass {
public:
    struct Options {
        int pageSize = 40;
        int pauseEvery = 10;
        std::chrono::milliseconds pause{120};
    };
    struct Result {
        int processed = 0; // files handed to the mirror, failed ones included
        int failed = 0;
        int pages = 0;     // pages read, the last (short or empty) one included
        bool cancelled = false;
        bool readFailed = false;
        double elapsed = 0;
    };
    // Waits for a pause; returns early when the pass is cancelled.
    using Sleep = std::function<void(std::chrono::milliseconds)>;

    static Result run(ManagedObjectContext &context, ContentCloudMirror &mirror, const std::atomic<bool> &cancelled,
                      const Sleep &sleep, const Options &options);
    static Result run(ManagedObjectContext &context, ContentCloudMirror &mirror, const std::atomic<bool> &cancelled,
                      const Sleep &sleep)
    {
        return run(context, mirror, cancelled, sleep, Options());
    }

    // The error a pass with failures ends in: "<n> content files could not be synced".
    static QString failureText(int failed);
};

} // namespace qv
