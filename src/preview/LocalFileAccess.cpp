/*
 * Turns a path or file URL into an open, read-only QFile if it names a regular file within a size
 * cap whose file system is on neither of two refusal lists, and otherwise tells why not.
 * localPath() filters URLs, inspect() resolves links and examines the target without opening it,
 * and open() runs inspect() first, then opens the resolved path and checks the descriptor before
 * handing it to a QFile. No state is shared between calls. The order of the checks decides which
 * reason is reported when several apply.
 */
#include "preview/LocalFileAccess.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

// Names are compared whole, with no prefix match, so each FUSE type needs an entry of its own.
bool isNetworkFileSystem(const QByteArray &type)
{
    static const char *const kTypes[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "9p", "ceph",
                                         "glusterfs", "lustre", "coda", "davfs", "fuse.sshfs", "fuse.gvfsd-fuse",
                                         "fuse.rclone", "fuse.s3fs", "fuse.curlftpfs", "fuse.davfs2", "fuse.smbnetfs"};
    for (const char *t : kTypes)
        if (type == t)
            return true;
    return false;
}

// Plain tmpfs is not in the list, so files in a memory-backed directory can still be opened.
bool isPseudoFileSystem(const QByteArray &type)
{
    static const char *const kTypes[] = {"proc", "sysfs", "devtmpfs", "devpts", "debugfs", "tracefs", "securityfs",
                                         "configfs", "cgroup", "cgroup2", "efivarfs", "bpf", "pstore", "fusectl",
                                         "mqueue", "hugetlbfs", "binfmt_misc", "autofs"};
    for (const char *t : kTypes)
        if (type == t)
            return true;
    return false;
}

void setRefusal(LocalFileAccess::Refusal *out, LocalFileAccess::Refusal value)
{
    if (out)
        *out = value;
}

} // namespace

std::optional<QString> LocalFileAccess::localPath(const QUrl &url)
{
    if (!url.isValid() || !url.isLocalFile())
        return std::nullopt;
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    // A "localhost" host is this machine; toLocalFile() would make it a share name.
    const QString path = host.isEmpty() ? url.toLocalFile() : url.path(QUrl::FullyDecoded);
    // "//server/share" is a network name, never a local one.
    if (!QDir::isAbsolutePath(path) || path.startsWith(QLatin1String("//")))
        return std::nullopt;
    return path;
}

// The facts are filled in step by step, so a refusal still carries what was learnt before it: a
// missing file has only its name and the path as given, one that is too large also has its size.
LocalFileAccess::Facts LocalFileAccess::inspect(const QString &path, qint64 maxBytes, Refusal *refusal)
{
    Facts facts;
    facts.fileName = QFileInfo(path).fileName();
    facts.path = path;
    setRefusal(refusal, Refusal::none);
    // A null character would end the path early in the C calls below, which would then act on a
    // different path from the one checked here.
    if (!QDir::isAbsolutePath(path) || path.startsWith(QLatin1String("//")) || path.contains(QChar(0))) {
        setRefusal(refusal, Refusal::notLocal);
        return facts;
    }
    // Empty for a file that does not exist and for a link that leads nowhere. From here on the
    // checks concern the target of the links, not the name given.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty()) {
        setRefusal(refusal, Refusal::missing);
        return facts;
    }
    facts.path = canonical;
    struct stat st {};
    if (::stat(QFile::encodeName(canonical).constData(), &st) != 0) {
        setRefusal(refusal, Refusal::missing);
        return facts;
    }
    facts.regular = S_ISREG(st.st_mode);
    if (!facts.regular) {
        setRefusal(refusal, Refusal::notRegular);
        return facts;
    }
    facts.size = qint64(st.st_size);
    const QByteArray type = QStorageInfo(canonical).fileSystemType();
    if (isNetworkFileSystem(type)) {
        setRefusal(refusal, Refusal::networkFileSystem);
        return facts;
    }
    if (isPseudoFileSystem(type)) {
        setRefusal(refusal, Refusal::pseudoFileSystem);
        return facts;
    }
    // The cap is inclusive: with kMaxPreviewBytes a file of exactly 268435456 bytes passes.
    if (*facts.size > maxBytes)
        setRefusal(refusal, Refusal::tooLarge);
    return facts;
}

std::optional<LocalFileAccess::Opened> LocalFileAccess::open(const QString &path, qint64 maxBytes, Refusal *refusal)
{
    // The caller's pointer may be null, so the verdict is taken in a local variable that can be
    // tested in any case.
    Refusal why = Refusal::none;
    Facts facts = inspect(path, maxBytes, &why);
    if (why != Refusal::none) {
        setRefusal(refusal, why);
        return std::nullopt;
    }
    // Never blocks on a FIFO put in its place meanwhile, never becomes a terminal's, and
    // never follows a link swapped in after the look.
    const int fd = ::open(QFile::encodeName(facts.path).constData(),
                          O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
    // The path has its links resolved already, so O_NOFOLLOW does not turn away a file that was
    // merely named through a link.
    if (fd < 0) {
        setRefusal(refusal, Refusal::unreadable);
        return std::nullopt;
    }
    struct stat before {};
    struct stat now {};
    // Device and inode number together identify a file. Type and size are read again from the
    // descriptor, as the file may have been replaced or have grown since inspect().
    const bool same = ::stat(QFile::encodeName(facts.path).constData(), &before) == 0 && ::fstat(fd, &now) == 0 &&
                      S_ISREG(now.st_mode) && now.st_dev == before.st_dev && now.st_ino == before.st_ino &&
                      qint64(now.st_size) <= maxBytes;
    if (!same) {
        ::close(fd);
        setRefusal(refusal, S_ISREG(now.st_mode) ? Refusal::tooLarge : Refusal::notRegular);
        return std::nullopt;
    }
    // Regular files ignore O_NONBLOCK; reads behave as usual.
    auto file = std::make_unique<QFile>();
    // AutoCloseHandle passes the descriptor to the QFile, so it is closed when the returned Opened
    // is destroyed.
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        setRefusal(refusal, Refusal::unreadable);
        return std::nullopt;
    }
    // The size from the descriptor replaces the one inspect() saw, which may be out of date by
    // now.
    facts.size = qint64(now.st_size);
    setRefusal(refusal, Refusal::none);
    return Opened{std::move(file), std::move(facts)};
}

std::optional<LocalFileAccess::Opened> LocalFileAccess::open(const QUrl &url, qint64 maxBytes, Refusal *refusal)
{
    const auto path = localPath(url);
    if (!path) {
        setRefusal(refusal, Refusal::notLocal);
        return std::nullopt;
    }
    return open(*path, maxBytes, refusal);
}

} // namespace qv
