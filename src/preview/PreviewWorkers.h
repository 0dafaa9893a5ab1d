#pragma once

class QThreadPool;

namespace qv {

// The threads that load what previews show (content files, copied files, images,
// thumbnails, the wrapping of long texts): at most three at a time, apart from the
// shared pool, so a slow disk never starves other work.
class PreviewWorkers {
public:
    PreviewWorkers() = delete;
    static constexpr int kThreadCount = 3;
    static QThreadPool &pool();
    // Waits until every started job has ended (tests and shutdown).
    static void waitForIdle();
};

} // namespace qv
