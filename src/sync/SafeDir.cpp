/*
 * Works on the files of one folder through an open directory descriptor, so names are resolved
 * against that folder even if its path is renamed meanwhile. openPath() gives the first SafeDir
 * and child() steps down from it. Reading goes through openRegular(), which checks the file it has
 * opened rather than its name. Writing goes to a temporary file from createTemporary(), which
 * commitTemporary() then moves to its final name, so a reader sees a whole file or none of it.
 * hashAndCopy() joins both paths.
 */
#include "sync/SafeDir.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

QString errnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

// The descriptor closes when the last holder of the pointer goes, so copies can share it without
// counting who closes.
std::shared_ptr<int> own(int fd)
{
    return std::shared_ptr<int>(new int(fd), [](int *p) {
        if (*p >= 0)
            ::close(*p);
        delete p;
    });
}

QByteArray encoded(const QString &name) { return QFile::encodeName(name); }

bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        // write() may take fewer bytes than offered, so the loop moves on by what it took. On
        // failure errno is left for the caller to read.
        const ssize_t n = ::write(fd, data, size_t(std::min<qint64>(size, 1 << 20)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// The regular file `name` of the folder `dirFd`, opened for reading when it holds at
// most `cap` bytes: its descriptor (closed with the last copy) and size, or none and
// why not. Non-blocking, so a FIFO planted in the folder cannot hold the reader.
std::shared_ptr<int> openRegular(int dirFd, const QString &name, qint64 cap, qint64 *size, QString *why)
{
    // O_NOFOLLOW makes a symbolic link in the last place fail with ELOOP, which gets its own
    // message below.
    const int fd = ::openat(dirFd, encoded(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = errno == ELOOP ? QStringLiteral("symbolic link") : errnoText(errno);
        return nullptr;
    }
    // Owned from here on, so each refusal below closes the descriptor by returning. The checks use
    // fstat() on it: what is checked is the same file that is read later, even if the name is
    // given to another one in between.
    auto closer = own(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        *why = errnoText(errno);
    else if (!S_ISREG(st.st_mode))
        *why = QStringLiteral("not a regular file");
    else if (st.st_size > cap)
        *why = QStringLiteral("too large (%1 bytes, at most %2)").arg(qint64(st.st_size)).arg(cap);
    else {
        *size = qint64(st.st_size);
        return closer;
    }
    return nullptr;
}

} // namespace

// Names go straight into the *at() calls, where a slash or ".." would lead out of the folder and a
// NUL would cut the name short. The limit counts UTF-16 units; a name whose encoded form is still
// too long fails in the system call.
bool SafeDir::isPlainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QLatin1Char('/'))
        && !name.contains(QChar(0)) && name.size() <= 255;
}

int SafeDir::fd() const { return *fd_; }

std::optional<SafeDir> SafeDir::openPath(const QString &path, QString *error)
{
    // Symbolic links in the path are followed here, unlike in child().
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = errnoText(errno);
        return std::nullopt;
    }
    return SafeDir(own(fd), path);
}

std::optional<SafeDir> SafeDir::child(const QString &name, bool create, QString *error) const
{
    if (!isPlainName(name)) {
        if (error)
            *error = QStringLiteral("not a plain name");
        return std::nullopt;
    }
    const QByteArray n = encoded(name);
    int fd = ::openat(*fd_, n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
        // EEXIST is no failure: another process may have made the folder since the first open. The
        // second open decides whether what is there now is a directory.
        if (::mkdirat(*fd_, n.constData(), 0700) != 0 && errno != EEXIST) {
            if (error)
                *error = errnoText(errno);
            return std::nullopt;
        }
        fd = ::openat(*fd_, n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
        // Which of the two codes a symbolic link gives with O_DIRECTORY and O_NOFOLLOW depends on
        // the system, so both get the same message.
        if (error)
            *error = errno == ELOOP || errno == ENOTDIR ? QStringLiteral("not a directory (or a symbolic link)") : errnoText(errno);
        return std::nullopt;
    }
    return SafeDir(own(fd), path_ + QLatin1Char('/') + name);
}

QStringList SafeDir::entries(QString *error) const
{
    QStringList out;
    // closedir() closes the descriptor it was given, so it gets a duplicate and fd_ stays open.
    // Duplicates share one read position, hence the rewinddir() below: without it a second listing
    // would start where the first one ended.
    const int fd = ::dup(*fd_);
    if (fd < 0) {
        if (error)
            *error = errnoText(errno);
        return out;
    }
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        if (error)
            *error = errnoText(errno);
        return out;
    }
    ::rewinddir(dir);
    while (dirent *e = ::readdir(dir)) {
        const QString name = QFile::decodeName(e->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            out << name;
    }
    ::closedir(dir);
    return out;
}

std::optional<SafeDir::FileInfo> SafeDir::fileInfo(const QString &name) const
{
    FileInfo info;
    // Nothing there and something that is not a regular file give the same empty answer; lookup()
    // tells them apart.
    if (lookup(name, &info) != Kind::regular)
        return std::nullopt;
    return info;
}

SafeDir::Kind SafeDir::lookup(const QString &name, FileInfo *info) const
{
    if (!isPlainName(name))
        return Kind::missing;
    struct stat st {};
    // Only these two codes show that nothing is there. Another failure, such as a denied
    // permission, gives `other`, so the caller does not take the name for free.
    if (::fstatat(*fd_, encoded(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Kind::missing : Kind::other;
    // Filled in for entries that are not regular files too. Times are whole nanoseconds: 2 s and 5
    // ns become 2000000005.
    if (info)
        *info = FileInfo{qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec,
                         qint64(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec};
    return S_ISREG(st.st_mode) ? Kind::regular : Kind::other;
}

std::optional<QByteArray> SafeDir::read(const QString &name, qint64 cap, QString *error) const
{
    auto fail = [error](const QString &why) -> std::optional<QByteArray> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!isPlainName(name))
        return fail(QStringLiteral("not a plain name"));
    QString why;
    qint64 size = 0;
    const auto file = openRegular(*fd_, name, cap, &size, &why);
    if (!file)
        return fail(why);
    const int fd = *file;
    QByteArray bytes;
    bytes.resize(qsizetype(size));
    qint64 got = 0;
    // A read may return less than asked, so it repeats until the size seen at opening is reached.
    // A file cut from 10 bytes to 6 meanwhile ends the loop with got at 6 and is refused.
    while (got < size) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(size - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(errnoText(errno));
        if (n == 0)
            break;
        got += n;
    }
    // A file that grows while it is read is read up to the cap only.
    if (got != size)
        return fail(QStringLiteral("changed while read"));
    // Asks for one byte past the expected end: a file that grew from 10 bytes to 12 is refused,
    // not returned cut to its first 10.
    char extra;
    if (::read(fd, &extra, 1) > 0)
        return fail(QStringLiteral("changed while read"));
    return bytes;
}

namespace {

// Renames `from` to `to` in one directory unless `to` is there already (then fails with
// EEXIST). Two writers racing for one name: exactly one gets it, the other's file is never
// put in its place.
int moveWithoutReplacing(int dirFd, const QByteArray &from, const QByteArray &to)
{
    // Like the system calls, this gives 0, or -1 with the reason in errno, which commitTemporary()
    // reads to recognise EEXIST.
    if (::renameat2(dirFd, from.constData(), dirFd, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // These codes can mean that the flag is not supported. Others, EEXIST above all, are the real
    // answer and end the attempt.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return -1;
    // A file system without the flag (some network and FUSE mounts): a hard link does not
    // replace either.
    if (::linkat(dirFd, from.constData(), dirFd, to.constData(), 0) == 0) {
        ::unlinkat(dirFd, from.constData(), 0);
        // After linkat() both names meant the same file, so dropping the old one completes the
        // move.
        return 0;
    }
    // EPERM is what a file system without hard links answers.
    if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP)
        return -1;
    // Neither: look, then rename. The window between the two is a moment instead of a
    // whole export pass.
    struct stat st;
    // Links are not followed, so even a dangling symbolic link counts as taking the name.
    if (::fstatat(dirFd, to.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (errno != ENOENT)
        return -1;
    return ::renameat(dirFd, from.constData(), dirFd, to.constData());
}

} // namespace

int SafeDir::createTemporary(const QString &name, QString *tempName, QString *error) const
{
    // O_EXCL makes a name in use fail with EEXIST, and the next round draws new random digits. The
    // fixed parts add 22 characters to at most 200 of the name, 222 in all. On success the caller
    // owns both the descriptor and the file.
    for (int attempt = 0; attempt < 8; ++attempt) {
        *tempName = QStringLiteral(".%1.%2.tmp").arg(name.left(200)).arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        const int fd = ::openat(*fd_, encoded(*tempName).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST) {
            if (error)
                *error = errnoText(errno);
            return -1;
        }
    }
    if (error)
        *error = QStringLiteral("no temporary name");
    return -1;
}

// Takes over fd and the temporary file: on return the descriptor is closed, and on failure the
// file is unlinked.
bool SafeDir::commitTemporary(int fd, const QString &tempName, const QString &name, bool durable, QString *error, bool replace,
                              bool *taken) const
{
    if (taken)
        *taken = false;
    auto fail = [&](int e) {
        if (error)
            *error = errnoText(e);
        ::close(fd);
        ::unlinkat(*fd_, encoded(tempName).constData(), 0);
        return false;
    };
    // Must come before the rename; otherwise a crash could leave the final name on content that
    // never reached the disk.
    if (durable && ::fsync(fd) != 0)
        return fail(errno);
    // close() can still report a write that failed late. The descriptor must not be closed a
    // second time, so this path does not use fail().
    if (::close(fd) != 0) {
        const int e = errno;
        ::unlinkat(*fd_, encoded(tempName).constData(), 0);
        if (error)
            *error = errnoText(e);
        return false;
    }
    const QByteArray from = encoded(tempName), to = encoded(name);
    const int moved = replace ? ::renameat(*fd_, from.constData(), *fd_, to.constData()) : moveWithoutReplacing(*fd_, from, to);
    if (moved != 0) {
        // Saved first, because the unlinkat() below may overwrite errno.
        const int e = errno;
        ::unlinkat(*fd_, from.constData(), 0);
        if (taken)
            *taken = e == EEXIST;
        if (error)
            *error = e == EEXIST ? QStringLiteral("already there") : errnoText(e);
        return false;
    }
    // The file's own fsync() covers its content; the new name is an entry of the directory, which
    // needs its own.
    if (durable)
        ::fsync(*fd_);
    return true;
}

bool SafeDir::write(const QString &name, const QByteArray &bytes, bool durable, QString *error) const
{
    return writeFile(name, bytes, durable, error, true, nullptr);
}

bool SafeDir::create(const QString &name, const QByteArray &bytes, bool durable, QString *error, bool *taken) const
{
    return writeFile(name, bytes, durable, error, false, taken);
}

bool SafeDir::writeFile(const QString &name, const QByteArray &bytes, bool durable, QString *error, bool replace, bool *taken) const
{
    // Reset here as well, so a failure before commitTemporary() does not leave an old value.
    if (taken)
        *taken = false;
    if (!isPlainName(name)) {
        if (error)
            *error = QStringLiteral("not a plain name");
        return false;
    }
    QString temp;
    const int fd = createTemporary(name, &temp, error);
    if (fd < 0)
        return false;
    if (!writeAll(fd, bytes.constData(), bytes.size())) {
        const int e = errno;
        ::close(fd);
        ::unlinkat(*fd_, encoded(temp).constData(), 0);
        if (error)
            *error = errnoText(e);
        return false;
    }
    return commitTemporary(fd, temp, name, durable, error, replace, taken);
}

// Hashes and copies in a single pass, so the copy holds exactly the bytes that were hashed. It
// gets its final name only after the digest matches. Without copyTo the file is only hashed.
bool SafeDir::hashAndCopy(const QString &name, qint64 cap, const QByteArray &expected, const SafeDir *copyTo,
                          const QString &copyName, bool durable, qint64 *size, QByteArray *sha256, QString *error) const
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!isPlainName(name) || (copyTo && !isPlainName(copyName)))
        return fail(QStringLiteral("not a plain name"));
    QString notOpened;
    qint64 fileSize = 0;
    const auto file = openRegular(*fd_, name, cap, &fileSize, &notOpened);
    if (!file)
        return fail(notOpened);
    const int fd = *file;
    QString temp;
    int out = -1;
    if (copyTo) {
        out = copyTo->createTemporary(copyName, &temp, error);
        // createTemporary() has already filled in *error.
        if (out < 0)
            return false;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), size_t(buffer.size()));
        if (n < 0 && errno == EINTR)
            continue;
        // The size was checked at opening, but the file may grow while it is read, so the cap is
        // applied to the running total too.
        if (n < 0 || total + n > cap) {
            const QString why = n < 0 ? errnoText(errno) : QStringLiteral("changed while read");
            if (out >= 0) {
                ::close(out);
                ::unlinkat(copyTo->fd(), encoded(temp).constData(), 0);
            }
            return fail(why);
        }
        if (n == 0)
            break;
        total += n;
        hash.addData(QByteArrayView(buffer.constData(), n));
        if (out >= 0 && !writeAll(out, buffer.constData(), n)) {
            const int e = errno;
            ::close(out);
            ::unlinkat(copyTo->fd(), encoded(temp).constData(), 0);
            return fail(errnoText(e));
        }
    }
    // Size and digest are handed out before the comparison, so the caller has the real values even
    // when the digest differs.
    if (size)
        *size = total;
    const QByteArray digest = hash.result().toHex();
    if (sha256)
        *sha256 = digest;
    // toHex() gives lower-case digits, so `expected` must be lower-case hex as well. An empty one
    // skips the check.
    if (!expected.isEmpty() && digest != expected) {
        if (out >= 0) {
            ::close(out);
            ::unlinkat(copyTo->fd(), encoded(temp).constData(), 0);
        }
        return fail(QStringLiteral("digest differs"));
    }
    if (out >= 0)
        return copyTo->commitTemporary(out, temp, copyName, durable, error);
    return true;
}

bool SafeDir::remove(const QString &name) const
{
    if (!isPlainName(name))
        return false;
    // A name already gone counts as removed. Directories are not removed: that would need
    // AT_REMOVEDIR.
    return ::unlinkat(*fd_, encoded(name).constData(), 0) == 0 || errno == ENOENT;
}

// Flushes the whole file system that holds the folder, so it also covers files written with
// durable off.
void SafeDir::syncFileSystem() const { ::syncfs(*fd_); }

} // namespace qv
