#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <string>

#include <sys/mount.h>

#include <gtest/gtest.h>

namespace qvtest {

// A small file system of its own (tmpfs) for the faults a user's disk has: full at a
// given size, or read-only. Mounting needs root, as the test machines run; a test that
// cannot mount fails.
//
//   SmallFileSystem disk(64 * 1024);
//   ... write under disk.path() until it is full ...
//   disk.makeReadOnly();
class SmallFileSystem {
public:
    explicit SmallFileSystem(qint64 bytes)
    {
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        mounted_ = ::mount("tmpfs", path_.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        EXPECT_TRUE(mounted_) << "cannot mount a tmpfs at " << path_.constData() << ": " << std::strerror(errno);
    }
    ~SmallFileSystem()
    {
        if (mounted_)
            ::umount2(path_.constData(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    bool isMounted() const { return mounted_; }
    QString path() const { return QFile::decodeName(path_); }

    // What is on it stays; nothing can be written any more.
    bool makeReadOnly()
    {
        const bool ok = ::mount(nullptr, path_.constData(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
        EXPECT_TRUE(ok) << "cannot make the tmpfs read-only: " << std::strerror(errno);
        return ok;
    }

    // Room grows (or shrinks) to `bytes`; what is on it stays.
    bool resize(qint64 bytes)
    {
        const std::string options = "size=" + std::to_string(bytes);
        const bool ok = ::mount(nullptr, path_.constData(), nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        EXPECT_TRUE(ok) << "cannot resize the tmpfs: " << std::strerror(errno);
        return ok;
    }

private:
    QTemporaryDir dir_;
    QByteArray path_ = QFile::encodeName(dir_.path());
    bool mounted_ = false;
};

} // namespace qvtest
