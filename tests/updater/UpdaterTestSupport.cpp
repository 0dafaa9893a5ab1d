/*
 * Makes the inputs of the updater tests, so that they need no network, stored keys or binary
 * fixtures: libsodium provides keys and signatures, libarchive writes the archives, and Qt builds
 * the release feed, the installed folder tree and the updater settings. The helpers share no state
 * of their own, but they fit together: sign takes the secret half of a makeKeyPair result, and
 * offlineConfig takes the executable path that installCopy returns. Failures come back as false or
 * an empty value, so callers assert on them where it matters.
 */
#include "UpdaterTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

namespace updatertest {

KeyPair makeKeyPair()
{
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure and repeated calls are fine. On failure both keys are empty.
    if (sodium_init() < 0)
        return {};
    KeyPair k;
    // libsodium writes through bare pointers and knows nothing of the arrays' sizes, so both must
    // have their full length first.
    k.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    k.secretKey.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(k.publicKey.data()), reinterpret_cast<unsigned char *>(k.secretKey.data()));
    return k;
}

QByteArray sign(const QByteArray &message, const QByteArray &secretKey)
{
    QByteArray sig(crypto_sign_BYTES, '\0');
    // The length output may be null because a detached signature always fills crypto_sign_BYTES.
    // The secret key is passed without a length and must have all 64 bytes.
    crypto_sign_detached(reinterpret_cast<unsigned char *>(sig.data()), nullptr, reinterpret_cast<const unsigned char *>(message.constData()),
                         static_cast<unsigned long long>(message.size()), reinterpret_cast<const unsigned char *>(secretKey.constData()));
    return sig;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A file that can't be opened gives the same empty result as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Hands names, targets and modes to libarchive without checking them, which lets tests ask for
// entries that an extractor must refuse. After the first failure no more entries are written, but
// the loop still frees each one and the archive is still closed.
bool writeArchive(const QString &path, const QList<Entry> &entries, bool zip)
{
    archive *a = archive_write_new();
    if (zip) {
        archive_write_set_format_zip(a);
    } else {
        // Format and filter have to be chosen before the archive is opened.
        archive_write_set_format_pax_restricted(a);
        archive_write_add_filter_xz(a);
    }
    if (archive_write_open_filename(a, QFile::encodeName(path).constData()) != ARCHIVE_OK) {
        archive_write_free(a);
        return false;
    }
    bool ok = true;
    for (const Entry &e : entries) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.toUtf8().constData());
        // Sets only the permission bits, including the upper ones such as 04000; the file type is
        // set apart from them below, so neither overwrites the other.
        archive_entry_set_perm(entry, e.mode);
        switch (e.type) {
        case Entry::Type::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            // The size goes into the header ahead of the content, so it must be known before
            // archive_write_header.
            archive_entry_set_size(entry, e.data.size());
            break;
        case Entry::Type::dir:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case Entry::Type::symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.target.toUtf8().constData());
            break;
        case Entry::Type::hardlink:
            // A hard link has no file type of its own: it is a regular entry with a link target,
            // and size 0 because the content belongs to the target.
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, e.target.toUtf8().constData());
            archive_entry_set_size(entry, 0);
            break;
        case Entry::Type::fifo:
            archive_entry_set_filetype(entry, AE_IFIFO);
            break;
        }
        ok = ok && archive_write_header(a, entry) == ARCHIVE_OK;
        if (ok && e.type == Entry::Type::file && !e.data.isEmpty())
            ok = archive_write_data(a, e.data.constData(), size_t(e.data.size())) == e.data.size();
        archive_entry_free(entry);
    }
    // Close comes first in the condition so that it runs even when ok is already false. It writes
    // out the end of the archive, so its result counts too.
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

QByteArray feedJson(const QString &tag, const QList<QPair<QString, QString>> &assets, bool prerelease, const QString &body)
{
    QJsonArray list;
    for (const auto &[name, address] : assets) {
        // Only the end of the name decides: a.tar.xz gets the xz type, while a.tar.xz.sig is a
        // plain octet stream.
        const QString type = name.endsWith(QLatin1String(".tar.xz")) ? QStringLiteral("application/x-xz")
                                                                      : QStringLiteral("application/octet-stream");
        list.append(QJsonObject{{QStringLiteral("name"), name},
                                {QStringLiteral("browser_download_url"), address},
                                {QStringLiteral("content_type"), type}});
    }
    const QJsonObject release{{QStringLiteral("tag_name"), tag},
                              {QStringLiteral("prerelease"), prerelease},
                              {QStringLiteral("assets"), list},
                              {QStringLiteral("body"), body},
                              {QStringLiteral("name"), QStringLiteral("Quorvella ") + tag},
                              {QStringLiteral("html_url"), QStringLiteral("https://example.org/releases/") + tag}};
    // The release is wrapped in an array, as a feed is a list of releases even when it has one.
    return QJsonDocument(QJsonArray{release}).toJson(QJsonDocument::Compact);
}

QString installCopy(const QString &home)
{
    const QString root = home + QStringLiteral("/.local/lib/quorvella");
    QDir().mkpath(root + QStringLiteral("/1.0.0/bin"));
    const QString exe = root + QStringLiteral("/1.0.0/bin/quorvella");
    writeFile(exe, "#!/bin/sh\n");
    // Qt's permission flags take one hex digit each for owner, current user, group and others, so
    // 0x7755 is 0755 on disk.
    QFile::setPermissions(exe, QFile::Permissions(0x7755));
    // The target is relative and resolves next to the link, so the tree doesn't depend on where
    // home is.
    QFile::link(QStringLiteral("1.0.0"), root + QStringLiteral("/current"));
    return exe;
}

qv::AppUpdater::Config offlineConfig(const QString &executable, const QByteArray &releaseKey)
{
    // Provider, proxy and quit action keep their defaults; a test that needs its own sets them on
    // the result.
    qv::AppUpdater::Config c;
    c.owner = QStringLiteral("Quorvella");
    c.repo = QStringLiteral("QuorvellaApp");
    c.releasePrefix = QStringLiteral("Quorvella");
    // Has to match the version folder that installCopy creates.
    c.runningVersion = qv::SemanticVersion::parseLenient(QStringLiteral("1.0.0"));
    c.executablePath = executable;
    c.platformSuffix = QStringLiteral("-linux-x86_64");
    c.preferredChangelogLanguages = {QStringLiteral("en-US")};
    c.testing.releaseKey = releaseKey;
    return c;
}

} // namespace updatertest
