#pragma once

#include <QFile>
#include <QString>

#include <chrono>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace qvtest {

// A FIFO put where the program expects one of its files. A reader that opens it waits
// for a writer for ever; `returnsWithin` then plays that writer, so that a test that
// catches the program waiting fails instead of hanging.
class PlantedFifo {
public:
    explicit PlantedFifo(const QString &path) : path_(QFile::encodeName(path))
    {
        EXPECT_EQ(::mkfifo(path_.constData(), 0600), 0) << path_.constData();
    }
    // Lets a reader caught in open() or read() go on (it reads the end of the stream).
    void release() const
    {
        const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    }
    // Runs `work` on a thread of its own; true when it ends within `limit`. When it does
    // not, the FIFO is released until it ends.
    template<typename Work>
    bool returnsWithin(std::chrono::milliseconds limit, Work work) const
    {
        auto done = std::async(std::launch::async, std::move(work));
        if (done.wait_for(limit) == std::future_status::ready)
            return true;
        while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
            release();
        return false;
    }

private:
    QByteArray path_;
};

} // namespace qvtest
