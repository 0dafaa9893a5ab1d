#pragma once

#include <unistd.h>

namespace qv {

// A file descriptor closed when it goes out of scope. Header-only and free of Qt, so the
// small command-line client can share it.
class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace qv
