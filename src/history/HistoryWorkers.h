#pragma once

class QThreadPool;

namespace qv {

// The history's work off the GUI thread: digests of large contents, pinyin, content
// files and named image files read for a caller.
QThreadPool *historyWorkers();

} // namespace qv
