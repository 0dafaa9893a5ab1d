#pragma once

#include "updater/AppUpdater.h"
#include "updater/Release.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Keys, signatures, archives and feeds made at test time.
namespace updatertest {

struct KeyPair {
    QByteArray publicKey; // 32 bytes
    QByteArray secretKey; // 64 bytes (libsodium's seed and public key)
};
KeyPair makeKeyPair();
QByteArray sign(const QByteArray &message, const QByteArray &secretKey);

QByteArray readFile(const QString &path);
bool writeFile(const QString &path, const QByteArray &bytes);

// One entry of a hand-made archive.
struct Entry {
    enum class Type { file, dir, symlink, hardlink, fifo };
    QString name;
    Type type = Type::file;
    QByteArray data; // a file's content
    QString target;  // a link's target
    int mode = 0644;

    static Entry file(const QString &name, const QByteArray &data, int mode = 0644) { return {name, Type::file, data, {}, mode}; }
    static Entry dir(const QString &name, int mode = 0755) { return {name, Type::dir, {}, {}, mode}; }
    static Entry symlink(const QString &name, const QString &target) { return {name, Type::symlink, {}, target, 0777}; }
    static Entry hardlink(const QString &name, const QString &target) { return {name, Type::hardlink, {}, target, 0644}; }
    static Entry fifo(const QString &name) { return {name, Type::fifo, {}, {}, 0644}; }
};
// Writes a tar.xz archive (or a zip when zip is true) with exactly these entries, in order.
bool writeArchive(const QString &path, const QList<Entry> &entries, bool zip = false);

// A feed of one release with the given assets ("name" -> "address").
QByteArray feedJson(const QString &tag, const QList<QPair<QString, QString>> &assets, bool prerelease = false,
                    const QString &body = QStringLiteral("Notes"));

// An installed copy of 1.0.0 as scripts/install leaves it: <home>/.local/lib/quorvella
// with the version folder, its executable and "current" pointing at it. Returns the
// executable.
QString installCopy(const QString &home);

// An updater's settings for an offline run of the 1.0.0 copy at executable: the
// program's feed names, the Linux platform suffix, English notes and the test key.
qv::AppUpdater::Config offlineConfig(const QString &executable, const QByteArray &releaseKey);

} // namespace updatertest
