/*
 * Writes an item's image bytes to a private temporary folder and clears such files away again.
 * save finds the bytes, gets the folder from directory, purges old files and then writes a new
 * one. The first successful call of directory also registers removeAll, so the clean-up at exit is
 * in place before any file exists.
 */
#include "history/TemporaryImageFiles.h"

#include "history/ItemContents.h"
#include "history/PasteboardType.h"

#include "foundation/AULog.h"
#include "platform/AppPaths.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <mutex>

namespace qv {

namespace {

QString extensionFor(const QString &type, const QByteArray &bytes)
{
    // The bytes decide when they carry a known signature; the type otherwise.
    if (bytes.startsWith("\x89PNG"))
        return QStringLiteral("png");
    if (bytes.startsWith("\xff\xd8\xff"))
        return QStringLiteral("jpg");
    // The length is given because these signatures contain a zero byte, at which a plain C string
    // would end.
    if (bytes.startsWith(QByteArrayView("II*\0", 4)) || bytes.startsWith(QByteArrayView("MM\0*", 4)))
        return QStringLiteral("tiff");
    // Reached only without a known signature: PNG bytes labelled public.tiff have already returned
    // "png". Types not listed here end as "png" too.
    if (type == QLatin1String("public.jpeg"))
        return QStringLiteral("jpg");
    if (type == QLatin1String("public.tiff"))
        return QStringLiteral("tiff");
    return QStringLiteral("png");
}

} // namespace

std::optional<QString> TemporaryImageFiles::directory()
{
    const QString dir = AppPaths::temporary() + QStringLiteral("/images");
    if (!AppPaths::ensurePrivateDir(dir))
        return std::nullopt;
    static std::once_flag once;
    // Post routines run when the application object is destroyed. call_once keeps repeated saves
    // from registering the clean-up again.
    std::call_once(once, [] { qAddPostRoutine(&TemporaryImageFiles::removeAll); });
    return dir;
}

std::optional<QString> TemporaryImageFiles::save(const HistoryItem &item)
{
    HistoryItemContent *c =
        ItemContents::firstContent(item, PasteboardType::rawValues(PasteboardTypes::imagePasteboardTypes()));
    if (!c)
        return std::nullopt;
    const auto bytes = c->data();
    if (!bytes)
        return std::nullopt;
    const auto dir = directory();
    if (!dir)
        return std::nullopt;
    purge();
    const QString path = *dir + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                         + QLatin1Char('.') + extensionFor(c->type(), *bytes);
    QFile f(path);
    // NewOnly makes opening fail if the name exists, so no existing file is overwritten.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        AULOG(error, "Error saving image to temporary directory:", f.errorString());
        return std::nullopt;
    }
    // Set while the file is still empty, so the image bytes are not written under wider
    // permissions.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // QFile buffers its writes, so a full disk may show only at the flush. A partial file is
    // removed rather than handed out.
    if (f.write(*bytes) != bytes->size() || !f.flush()) {
        AULOG(error, "Error saving image to temporary directory:", f.errorString());
        f.close();
        QFile::remove(path);
        return std::nullopt;
    }
    f.close();
    return path;
}

int TemporaryImageFiles::purge(qint64 maxAgeSeconds)
{
    const QString dirPath = AppPaths::temporary() + QStringLiteral("/images");
    QDir dir(dirPath);
    if (!dir.exists())
        return 0;
    // With 86400 seconds at noon, the cutoff is noon yesterday, and a file of exactly that age
    // goes too. A negative age moves the cutoff into the future.
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-maxAgeSeconds);
    int removed = 0;
    for (const QFileInfo &fi : dir.entryInfoList(QDir::Files | QDir::Hidden)) {
        if (fi.lastModified().toUTC() <= cutoff && QFile::remove(fi.absoluteFilePath()))
            ++removed;
    }
    return removed;
}

// An age of -1 puts the cutoff one second ahead, so files written just now are included.
void TemporaryImageFiles::removeAll() { purge(-1); }

} // namespace qv
