/*
 * Unpacks an archive with libarchive, one entry at a time, from a reader straight into a writer on
 * disk. Each entry's name, link target and type are checked before its header is written, and its
 * path is then rewritten to lie under the destination. The first failure returns its text at once
 * and leaves what was already written in place, so the caller has to discard the folder after an
 * error.
 */
#include "updater/ArchiveExtractor.h"

#include <QDir>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace qv::ArchiveExtractor {

namespace {

// Frees the reader, and closes it, on whichever return extract() takes.
struct ReadCloser {
    void operator()(archive *a) const { archive_read_free(a); }
};
struct WriteCloser {
    void operator()(archive *a) const { archive_write_free(a); }
};

// A name inside the archive: relative, without "." or ".." steps after normalising a
// leading "./"; nothing when it is unsafe or empty.
std::optional<QString> safeRelativeName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
        return std::nullopt;
    // Empty and "." steps drop out, so "./app//bin" becomes "app/bin". A name made of nothing
    // else, such as "./", leaves no parts and is refused below.
    QStringList parts;
    for (const QString &p : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (p == QLatin1String("."))
            continue;
        if (p == QLatin1String(".."))
            return std::nullopt;
        parts << p;
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QLatin1Char('/'));
}

// A symbolic link's target, seen from the folder of the entry, must not leave the
// extraction folder. ".." may only lead the target: those steps climb the entry's own
// folders, which are real folders (nothing is written through a link); a ".." after a
// name could climb out of a folder that a link of the archive stands for.
bool linkStaysInside(const QString &entryName, const QString &target)
{
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')))
        return false;
    // The stack holds the folders above the link. For the entry "app/lib/x" it starts as app, lib;
    // the target "../bin/y" removes lib and passes. "../../../y" finds the stack empty at its
    // third step and is refused, and "bin/../y" is refused because its ".." follows a name.
    QStringList stack = entryName.split(QLatin1Char('/'));
    stack.removeLast();
    bool climbing = true;
    for (const QString &p : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (p == QLatin1String("."))
            continue;
        if (p == QLatin1String("..")) {
            if (!climbing || stack.isEmpty())
                return false;
            stack.removeLast();
            continue;
        }
        climbing = false;
        stack << p;
    }
    return true;
}

QString errorOf(archive *a)
{
    // libarchive may have no text for a failure, and the null pointer must not become an empty
    // error message.
    const char *s = archive_error_string(a);
    return s ? QString::fromLocal8Bit(s) : QStringLiteral("unknown archive error");
}

} // namespace

std::optional<QString> extract(const QString &archivePath, const QString &destination)
{
    // Canonical, so that the secure-symlink check never trips over a link in the path
    // that leads to the folder itself.
    const QString root = QFileInfo(destination).canonicalFilePath();
    if (root.isEmpty() || !QFileInfo(root).isDir())
        return QStringLiteral("the destination folder does not exist");
    // Hidden and system entries count as content too, so nothing already present can mix with the
    // unpacked tree.
    if (!QDir(root).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        return QStringLiteral("the destination folder is not empty");

    std::unique_ptr<archive, ReadCloser> in(archive_read_new());
    archive_read_support_filter_all(in.get());
    archive_read_support_format_tar(in.get());
    archive_read_support_format_gnutar(in.get());
    archive_read_support_format_zip(in.get());
    if (archive_read_open_filename(in.get(), QFile::encodeName(archivePath).constData(), 64 * 1024) != ARCHIVE_OK)
        return errorOf(in.get());

    std::unique_ptr<archive, WriteCloser> out(archive_write_disk_new());
    // Entries get absolute paths under root further down, so libarchive's flag against absolute
    // paths cannot be among these. The symlink flag stops an entry whose path runs through a link,
    // which the name checks alone cannot see.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS
                                                  | ARCHIVE_EXTRACT_NO_OVERWRITE | ARCHIVE_EXTRACT_TIME);

    archive_entry *entry = nullptr;
    for (;;) {
        const int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        // A mere warning from libarchive also ends the extraction, since anything but ARCHIVE_OK
        // counts as failure.
        if (r != ARCHIVE_OK)
            return errorOf(in.get());
        const QString rawName = QString::fromUtf8(archive_entry_pathname_utf8(entry) ? archive_entry_pathname_utf8(entry)
                                                                                    : archive_entry_pathname(entry));
        const std::optional<QString> name = safeRelativeName(rawName);
        if (!name)
            return QStringLiteral("unsafe entry name in the archive");
        const mode_t type = archive_entry_filetype(entry);
        // Checked before the type, because a hard link entry can also carry the type of a regular
        // file. Its target is a name counted from the archive's top, not from the entry's folder,
        // so it is checked like an entry name and gets the same root prefix.
        if (const char *hardlink = archive_entry_hardlink(entry)) {
            const std::optional<QString> target = safeRelativeName(QString::fromUtf8(hardlink));
            if (!target)
                return QStringLiteral("a hard link in the archive points outside");
            archive_entry_set_hardlink(entry, QFile::encodeName(root + QLatin1Char('/') + *target).constData());
        } else if (type == AE_IFLNK) {
            const char *target = archive_entry_symlink(entry);
            if (!target || !linkStaysInside(*name, QString::fromUtf8(target)))
                return QStringLiteral("a symbolic link in the archive points outside");
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return QStringLiteral("the archive holds a device, pipe or socket");
        }
        archive_entry_set_pathname(entry, QFile::encodeName(root + QLatin1Char('/') + *name).constData());
        // The mask drops the set-id and sticky bits and write access for group and others: 04775
        // becomes 0755, and 0664 becomes 0644.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        archive_entry_set_uid(entry, 0);
        archive_entry_set_gid(entry, 0);
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
            return errorOf(out.get());
        if (archive_entry_size(entry) > 0 && type == AE_IFREG && !archive_entry_hardlink(entry)) {
            const void *buffer = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                // Blocks come with their offset, which is handed on to the writer so that the gaps
                // of a sparse file stay at their places.
                const int rb = archive_read_data_block(in.get(), &buffer, &size, &offset);
                if (rb == ARCHIVE_EOF)
                    break;
                if (rb != ARCHIVE_OK)
                    return errorOf(in.get());
                if (archive_write_data_block(out.get(), buffer, size, offset) != ARCHIVE_OK)
                    return errorOf(out.get());
            }
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
            return errorOf(out.get());
    }
    // libarchive leaves some work on folders, such as their times, until the close. Closing here
    // makes a failure visible; the deleter would discard the result.
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        return errorOf(out.get());
    return std::nullopt;
}

} // namespace qv::ArchiveExtractor
