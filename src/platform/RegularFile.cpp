#include "platform/RegularFile.h"
#include "platform/UniqueFd.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

std::optional<QByteArray> fail(RegularFile::Error why, RegularFile::Error *error)
{
    if (error)
        *error = why;
    return std::nullopt;
}

} // namespace

std::optional<QString> RegularFile::irregularKind(const QString &path)
{
    struct stat st{};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISREG(st.st_mode))
        return std::nullopt;
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(st.st_mode))
        return QStringLiteral("a socket");
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("a folder");
    return QStringLiteral("something else");
}

std::optional<QByteArray> RegularFile::read(const QString &path, qint64 maxBytes, Error *error)
{
    if (error)
        *error = Error::None;
    if (path.isEmpty() || maxBytes < 0)
        return fail(Error::Unreadable, error);
    // O_NONBLOCK: opening a FIFO for reading must not wait for a writer. The type is
    // checked on the open descriptor, so the path cannot be swapped in between.
    const QByteArray native = QFile::encodeName(path);
    UniqueFd fd(::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0)
        return fail(Error::Unreadable, error);
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0)
        return fail(Error::Unreadable, error);
    if (!S_ISREG(st.st_mode))
        return fail(Error::NotRegular, error);
    if (st.st_size > maxBytes)
        return fail(Error::TooLarge, error);

    // The size said is not trusted (files under /proc say 0, a file may grow): read up to
    // one byte past the cap and refuse what reaches it.
    QByteArray out;
    const qint64 limit = maxBytes + 1;
    out.resize(qsizetype(std::min<qint64>(std::max<qint64>(st.st_size, 0) + 1, limit)));
    qint64 got = 0;
    for (;;) {
        if (got == out.size()) {
            if (got >= limit)
                break;
            out.resize(qsizetype(std::min<qint64>(got * 2 + 4096, limit)));
        }
        const ssize_t n = ::read(fd.get(), out.data() + got, size_t(out.size() - got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(Error::Unreadable, error);
        }
        if (n == 0)
            break;
        got += n;
    }
    if (got > maxBytes)
        return fail(Error::TooLarge, error);
    out.truncate(qsizetype(got));
    return out;
}

} // namespace qv
