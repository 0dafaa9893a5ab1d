#pragma once

#include <QString>

namespace qv {

// One process at a time on one data folder. The lock is an exclusive flock on a file in
// the folder, held for the life of the object (the process): the kernel drops it when the
// process ends however it ends, so a crash leaves nothing stale behind. The instance
// socket cannot give this guarantee: it lives in the runtime folder, which two sessions
// of one user (or a start that finds the socket busy) do not share.
//
//   DataFolderLock lock(AppPaths::applicationSupport());
//   if (!lock.tryLock()) { print lock.errorString(); exit non-zero; }
class DataFolderLock {
public:
    static constexpr const char kFileName[] = "Quorvella.lock";

    explicit DataFolderLock(QString folder);
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock &) = delete;
    DataFolderLock &operator=(const DataFolderLock &) = delete;

    enum class Result { Locked, HeldByAnother, Failed };
    // Takes the lock without waiting. Taking it twice is harmless.
    Result tryLock();
    bool isLocked() const { return fd_ >= 0; }
    QString filePath() const;
    // Why the last tryLock() did not lock, for the user.
    QString errorString() const { return error_; }

private:
    QString folder_;
    QString error_;
    int fd_ = -1;
};

} // namespace qv
